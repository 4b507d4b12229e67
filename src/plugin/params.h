#pragma once
// The parameter model: how a plug-in describes its parameters (a table of ParamDescriptor rows),
// the host-facing registry built from a table, and the per-instance value store.
//
// Two numberings: a row (descriptorIndex) is how the code addresses a parameter; a host index is
// what the host sees. Rows take consecutive host indices, a Colour row takes four, and "Audio FFT"
// comes last and belongs to no row.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace fx {

enum class ParamKind : std::uint32_t {
    Standard = 0,
    Integer = 1,
    Boolean = 2,
    Option = 3,
    Event = 4,
    Text = 5,
    Colour = 6,
    File = 7,
};

// Host indices a row of this kind takes: a Colour row shows as hue, saturation, brightness and
// alpha, every other row as one.
constexpr std::uint32_t hostIndexCount(ParamKind kind) { return kind == ParamKind::Colour ? 4 : 1; }

// What a value measures, where that matters beyond its range: a length in pixels of the frame
// looks different at another frame size (a preview scales it).
enum class ParamUnit : std::uint8_t { None, Pixels };

struct ParamDescriptor {
    const char* name;
    ParamKind kind;
    float defaultValue;
    float minValue;
    float maxValue;
    const char* group;
    const char* text;             // Option: names joined by '|'; Text: default text; File: extension
    std::uint32_t defaultColour;  // 0xRRGGBB
    const char* note = "";        // what it does, as the user's documentation says it
    ParamUnit unit = ParamUnit::None;
};

inline constexpr char kOptionSeparator = '|';
inline constexpr std::uint32_t kAudioFftElements = 2048;
inline constexpr std::size_t kMaxTextBytes = 4096;
inline constexpr std::size_t kDisplayBufferSize = 32;

// Whole-number reading of a value: half away from zero, truncated to 32 bits.
int roundHalfAway(float v);

// What the host is told about one host index (names, types, defaults, ranges, elements).
struct HostParam {
    std::string name;
    std::uint32_t type = 0;  // FFGL parameter type
    float defaultValue = 0;
    std::string defaultText;
    float minValue = 0;
    float maxValue = 1;
    std::string group;
    std::vector<std::string> elementNames;  // option names; option element j is valued j
    std::uint32_t elementCount = 1;         // options: their count; the spectrum: 2048
    std::uint32_t usage = 0;
    std::vector<std::string> extensions;
};

// Which row and component a host index stands for; row -1 is "Audio FFT".
struct HostSlot {
    int row;
    int component;
};

// A row's starting value in its own units: the one place a default is rounded and clamped.
struct RowDefault {
    float value = 0;                // Standard, Integer, Boolean, Option (Event: 0)
    std::array<float, 4> colour{};  // Colour: hue, saturation, brightness, alpha
    const char* text = "";          // Text: its default; File: empty
};

// Everything derived from a parameter table, once per library: the host layout (rows take
// consecutive host indices, a Colour row four, "Audio FFT" last), the defaults and what the host
// is told about each host index (FFGL codes 4, 5, 6, 15, 31, 32, 35, 36, 41, 43, 44, 45, 50).
// Immutable once built, so any thread may read it.
struct ParamRegistry {
    const ParamDescriptor* table = nullptr;
    std::uint32_t rows = 0;
    std::vector<HostParam> params;     // by host index
    std::vector<HostSlot> slots;       // by host index
    std::vector<int> firstHostIndex;   // by row
    std::vector<RowDefault> defaults;  // by row
    std::uint32_t spectrumHostIndex = 0;

    std::uint32_t count() const { return static_cast<std::uint32_t>(params.size()); }
    const HostParam* find(std::uint32_t hostIndex) const {
        return hostIndex < params.size() ? &params[hostIndex] : nullptr;
    }
    const HostSlot* slot(std::uint32_t hostIndex) const {
        return hostIndex < slots.size() ? &slots[hostIndex] : nullptr;
    }
    // The first host index of the row named so (exact name), -1 when there is none.
    int hostIndex(std::string_view rowName) const;
};

ParamRegistry buildRegistry(const ParamDescriptor* table, std::uint32_t rows);

// The host's choices for one library: once the host has asked for any range, ranged values cross
// the host interface in their own units; before that, Standard and Integer values travel as 0..1
// fractions. Owned by the library; any thread.
class HostChoices {
public:
    bool usesRanges() const { return usesRanges_.load(std::memory_order_relaxed); }
    void noteUsesRanges() { usesRanges_.store(true, std::memory_order_relaxed); }
    // A new host session (deinitialise) starts without the previous host's choices.
    void forget() { usesRanges_.store(false, std::memory_order_relaxed); }

private:
    std::atomic<bool> usesRanges_{false};
};

// Per-instance values. Host setters and getters may run on any host thread; the readers
// (value, colour, consumeEvent) run on the render thread. Texts are guarded by textLock, event
// counters are atomic, floats are plain 32-bit stores.
class ParamStore {
public:
    // Every value starts at its default. Both must outlive the store.
    ParamStore(const ParamRegistry& registry, const HostChoices& host);
    ParamStore(const ParamStore&) = delete;
    ParamStore& operator=(const ParamStore&) = delete;

    int firstHostIndex(int row) const { return registry_.firstHostIndex[std::size_t(row)]; }
    const ParamRegistry& registry() const { return registry_; }
    const HostChoices& hostChoices() const { return host_; }

    // Host side (host indices). Result codes: 0 success, 0xFFFFFFFF failure.
    std::uint32_t setFloatValue(std::uint32_t hostIndex, float x);
    std::uint32_t setTextValue(std::uint32_t hostIndex, const char* text);
    float floatValue(std::uint32_t hostIndex) const;
    // Both answer a per-instance copy: a text set from another host thread never changes the
    // characters the host is reading. The copy stays valid until the next textValue or
    // displayText call on this instance.
    const char* textValue(std::uint32_t hostIndex);
    const char* displayText(std::uint32_t hostIndex);

    // Internal readers (rows).
    float value(int row) const { return values_[row].load(std::memory_order_relaxed); }
    // An Option row's choice: its index, never past its last option.
    int choice(int row) const;
    std::array<float, 4> colour(int row) const;
    void copyText(int row, std::string& out) const;  // reuses out's storage
    bool consumeEvent(int row);

    // "Audio FFT" elements (FFGL code 37).
    std::uint32_t setSpectrumElement(std::uint32_t element, float v);
    float spectrum(std::uint32_t element) const { return spectrum_[element].load(std::memory_order_relaxed); }

private:
    const HostSlot* slot(std::uint32_t hostIndex) const { return registry_.slot(hostIndex); }
    void storeValue(int row, float v) { values_[row].store(v, std::memory_order_relaxed); }

    const ParamRegistry& registry_;
    const ParamDescriptor* table_;
    const HostChoices& host_;
    std::vector<std::atomic<float>> values_;
    std::vector<std::array<std::atomic<float>, 4>> colours_;
    std::vector<std::string> texts_;
    std::vector<std::atomic<std::uint32_t>> eventCount_;
    std::vector<std::uint32_t> eventSeen_;
    mutable std::mutex textLock_;
    std::array<char, kDisplayBufferSize> displayBuffer_{};
    std::array<char, kMaxTextBytes + 1> textAnswer_{};  // what textValue last handed the host
    std::vector<std::atomic<float>> spectrum_;
};

}  // namespace fx
