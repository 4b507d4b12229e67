/*
 * Fixes the shapes that cross the plug-in boundary: a function code picks the operation, and an
 * FFMixed carries either a number or a pointer to one of the records below. Numeric values, member
 * order and padding are all part of the contract, so the static_asserts pin sizes and offsets for
 * a build with 8-byte pointers. The small helpers at the end pack and unpack FFMixed, floats
 * travelling as raw bits in its 32-bit member.
 */
#pragma once
// Records and constants of the FFGL 2 binary interface, exactly as hosts lay them out.
// In the core only plugin/ includes this header: the effect and the slice code never see a host
// record. The test hosts and tests use it to talk to a plug-in as a host does.

#include <cstddef>
#include <cstdint>

namespace ffgl {

using FFUInt32 = std::uint32_t;
using FFResult = std::uint32_t;

// Nothing in the value says which member is in force; both sides know it from the function code. A
// number fills only four of the eight bytes.
union FFMixed {
    FFUInt32 UIntValue;
    void* PointerValue;
};

inline constexpr FFResult kSuccess = 0;
// All bits set, so an answer that is a count or a number must be told apart from failure by its
// code.
inline constexpr FFResult kFail = 0xFFFFFFFFu;

// These numbers are the wire format: gaps stay gaps, and an entry is never renumbered to close
// one.
enum FunctionCode : FFUInt32 {
    kGetInfo = 0,
    kDeinitialise = 2,
    kGetNumParameters = 4,
    kGetParameterName = 5,
    kGetParameterDefault = 6,
    kGetParameterDisplay = 7,
    kSetParameter = 8,
    kGetParameter = 9,
    kGetPluginCaps = 10,
    kGetExtendedInfo = 13,
    kGetParameterType = 15,
    kGetInputStatus = 16,
    kProcessOpenGL = 17,
    kInstantiateGL = 18,
    kDeinstantiateGL = 19,
    kSetTime = 20,
    kConnect = 21,
    kDisconnect = 22,
    kResize = 23,
    kGetNumParameterElements = 31,
    kGetParameterUsage = 32,
    kGetPluginShortName = 33,
    kInitialiseV2 = 34,
    kGetParameterElementName = 35,
    kGetParameterElementValue = 36,
    kSetParameterElementValue = 37,
    kSetBeatInfo = 38,
    kSetHostInfo = 39,
    kSetSampleRate = 40,
    kGetRange = 41,
    kGetThumbnail = 42,
    kGetNumFileParameterExtensions = 43,
    kGetFileParameterExtension = 44,
    kGetParameterVisibility = 45,
    kGetParameterEvents = 46,
    kGetNumElementSeparators = 47,
    kGetSeparatorElementIndex = 48,
    kEnablePluginCap = 49,
    kGetParamGroup = 50,
    kGetParamDisplayName = 51,
};

enum ParameterType : FFUInt32 {
    kTypeBoolean = 0,
    kTypeEvent = 1,
    kTypeStandard = 10,
    kTypeOption = 11,
    kTypeBuffer = 12,
    kTypeInteger = 13,
    kTypeFile = 14,
    kTypeText = 100,
    kTypeHue = 200,
    kTypeSaturation = 201,
    kTypeBrightness = 202,
    kTypeAlpha = 203,
};

// Sparse identifiers, not bit flags: they cannot be combined with a bitwise or.
enum Capability : FFUInt32 {
    kCapSetTime = 5,
    kCapMinimumInputFrames = 10,
    kCapMaximumInputFrames = 11,
    kCapTopLeftTextureOrientation = 16,
};

inline constexpr FFUInt32 kUsageStandard = 0;
inline constexpr FFUInt32 kUsageFFT = 1;
inline constexpr FFUInt32 kEffect = 0;

// Both char arrays are fixed fields, not C strings. Library's makeInfo copies up to 4 and 16
// characters into a zeroed record, so a 16-character name fills PluginName with no terminator, and
// a reader must stop at the field's length.
struct PluginInfo {
    FFUInt32 APIMajorVersion;
    FFUInt32 APIMinorVersion;
    char PluginUniqueID[4];
    char PluginName[16];
    FFUInt32 PluginType;
};

// The text members are bare pointers: Library stores the config's own pointers here, so those
// strings must live as long as the record is readable. Four bytes of padding follow the data size
// and bring the block pointer to offset 32.
struct ExtendedInfo {
    FFUInt32 PluginMajorVersion;
    FFUInt32 PluginMinorVersion;
    const char* Description;
    const char* About;
    FFUInt32 FreeFrameExtendedDataSize;
    void* FreeFrameExtendedDataBlock;
};

// The union's 8-byte alignment puts four bytes of padding after the number, so the value sits at
// offset 8, not 4.
struct SetParameter {
    FFUInt32 ParameterNumber;
    FFMixed NewParameterValue;
};

struct Range {
    float min;
    float max;
};

struct GetRange {
    FFUInt32 parameterNumber;
    Range range;
};

struct BeatInfo {
    float bpm;
    float barPhase;
};

struct ElementQuery {
    FFUInt32 ParameterNumber;
    FFUInt32 ElementNumber;
};

struct SetElementValue {
    FFUInt32 ParameterNumber;
    FFUInt32 ElementNumber;
    FFMixed NewParameterValue;
};

struct HostInfo {
    const char* name;
    const char* version;
};

// Takes 16 bytes, four of them tail padding after maxToWrite. Inside GetString it starts at offset
// 8, which makes that record 24 bytes.
struct StringBuffer {
    char* address;
    FFUInt32 maxToWrite;
};

struct GetString {
    FFUInt32 parameterNumber;
    StringBuffer stringBuffer;
};

struct Thumbnail {
    FFUInt32 width;
    FFUInt32 height;
    void* rgbaPixelBuffer;
};

struct Viewport {
    FFUInt32 x;
    FFUInt32 y;
    FFUInt32 width;
    FFUInt32 height;
};

// The image may cover only part of its allocation. FxPlugin::processFrame divides the two sizes to
// get the largest texture coordinate: 1920 of 2048 hardware pixels gives 0.9375.
struct Texture {
    FFUInt32 Width;
    FFUInt32 Height;
    FFUInt32 HardwareWidth;
    FFUInt32 HardwareHeight;
    FFUInt32 Handle;
};

// inputTextures points to an array of pointers, so the count, the array and the entry each need a
// check before a texture is read.
struct ProcessOpenGL {
    FFUInt32 numInputTextures;
    Texture** inputTextures;
    FFUInt32 HostFBO;
};

// The 64-bit flags force 8-byte alignment, hence four padding bytes after the number and a 16-byte
// stride in the GetEvents array.
struct ParamEvent {
    FFUInt32 ParameterNumber;
    std::uint64_t eventFlags;
};

struct GetEvents {
    FFUInt32 numEvents;
    ParamEvent* events;
};

// Hosts read these records with their own compilers: the layout is the interface.
static_assert(sizeof(FFMixed) == 8 && alignof(FFMixed) == 8);
static_assert(sizeof(PluginInfo) == 32 && offsetof(PluginInfo, PluginUniqueID) == 8 &&
              offsetof(PluginInfo, PluginName) == 12 && offsetof(PluginInfo, PluginType) == 28);
static_assert(sizeof(ExtendedInfo) == 40 && offsetof(ExtendedInfo, Description) == 8 &&
              offsetof(ExtendedInfo, About) == 16 &&
              offsetof(ExtendedInfo, FreeFrameExtendedDataSize) == 24 &&
              offsetof(ExtendedInfo, FreeFrameExtendedDataBlock) == 32);
static_assert(sizeof(SetParameter) == 16 && offsetof(SetParameter, NewParameterValue) == 8);
static_assert(sizeof(GetRange) == 12 && offsetof(GetRange, range) == 4);
static_assert(sizeof(BeatInfo) == 8 && offsetof(BeatInfo, barPhase) == 4);
static_assert(sizeof(ElementQuery) == 8 && offsetof(ElementQuery, ElementNumber) == 4);
static_assert(sizeof(SetElementValue) == 16 && offsetof(SetElementValue, NewParameterValue) == 8);
static_assert(sizeof(HostInfo) == 16 && offsetof(HostInfo, version) == 8);
static_assert(sizeof(GetString) == 24 && offsetof(GetString, stringBuffer) == 8 &&
              offsetof(GetString, stringBuffer.maxToWrite) == 16);
static_assert(sizeof(Thumbnail) == 16 && offsetof(Thumbnail, rgbaPixelBuffer) == 8);
static_assert(sizeof(Viewport) == 16 && offsetof(Viewport, height) == 12);
static_assert(sizeof(Texture) == 20 && offsetof(Texture, Handle) == 16);
static_assert(sizeof(ProcessOpenGL) == 24 && offsetof(ProcessOpenGL, inputTextures) == 8 &&
              offsetof(ProcessOpenGL, HostFBO) == 16);
static_assert(sizeof(ParamEvent) == 16 && offsetof(ParamEvent, eventFlags) == 8);
static_assert(sizeof(GetEvents) == 16 && offsetof(GetEvents, events) == 8);

// Clearing through the pointer member keeps indeterminate bytes out of the upper half, which a
// receiver reading all eight bytes would otherwise see.
inline FFMixed fromUInt(FFUInt32 v) {
    FFMixed m;
    m.PointerValue = nullptr;  // zero all 8 bytes before setting the low half
    m.UIntValue = v;
    return m;
}
// The union has no const pointer member, so const is dropped here; the pointed-to data may still
// be read-only.
inline FFMixed fromPointer(const void* p) {
    FFMixed m;
    m.PointerValue = const_cast<void*>(p);
    return m;
}
// Copies the bit pattern and converts nothing: 1.0f becomes 0x3F800000, not the integer 1.
inline FFMixed fromFloat(float f) {
    FFUInt32 bits;
    static_assert(sizeof bits == sizeof f);
    __builtin_memcpy(&bits, &f, sizeof bits);
    return fromUInt(bits);
}
// Reads only the four number bytes, so whatever the other four hold does not matter.
inline float toFloat(FFMixed m) {
    float f;
    __builtin_memcpy(&f, &m.UIntValue, sizeof f);
    return f;
}
// The pointer answer of a failed instantiation: FF_FAIL widened to a pointer.
inline FFMixed failPointer() { return fromPointer(reinterpret_cast<void*>(std::uintptr_t{kFail})); }

}  // namespace ffgl
