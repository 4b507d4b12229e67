// What a host reads from the plug-in before any instance exists, and how the entry point treats
// calls it cannot serve.
#include <gtest/gtest.h>

#include <cstring>

#include "headless/core_library.h"
#include "headless/host.h"
#include "plugin/entry.h"
#include "plugin/library.h"

namespace splx::test {
namespace {

// One row of what the host must be told about an index. The type is kept as the raw number, so a
// changed constant in the plug-in shows up as a failure here.
struct Expected {
    const char* name;
    std::uint32_t type;
    float defaultValue;
    float minValue, maxValue;
    const char* group;
    // 1 for a plain value, the number of options for a choice, and 2048 for "Audio FFT".
    std::uint32_t elements;
};

// Every host index, in host order, as hosts have seen it so far: a parameter added later goes
// before "Audio FFT" and moves none of these.
const Expected kExpected[] = {
    {"Target", 11, 0, 0, 1, "Mode", 2},
    {"Slices", 11, 0, 0, 1, "Slices", 3},
    {"Screen", 11, 0, 0, 1, "Slices", 13},
    {"Slice From", 13, 0, 0, 512, "Slices", 1},
    {"Slice To", 13, 0, 0, 512, "Slices", 1},
    {"Name Filter", 100, 0, 0, 1, "Slices", 1},
    {"Grid Columns", 13, 4, 1, 64, "Slices", 1},
    {"Grid Rows", 13, 2, 1, 64, "Slices", 1},
    {"Grid Gap", 10, 0, 0, 200, "Slices", 1},
    {"Preset File", 14, 0, 0, 1, "Slices", 1},
    {"Reload Slices", 1, 0, 0, 1, "Slices", 1},
    {"Impact X", 10, 0.05f, -1, 1, "Impact", 1},
    {"Impact Y", 10, 0.25f, -1, 1, "Impact", 1},
    {"Seed", 13, 7, 0, 999, "Impact", 1},
    {"New Pattern On Hit", 0, 1, 0, 1, "Impact", 1},
    {"Break", 10, 1, 0, 1, "Break", 1},
    {"Hit", 1, 0, 0, 1, "Break", 1},
    {"Break Time", 10, 0.35f, 0.03f, 3, "Break", 1},
    {"Hit On Beat", 11, 0, 0, 1, "Break", 6},
    {"Hit On Clip Start", 0, 1, 0, 1, "Break", 1},
    {"Shake", 10, 0.5f, 0, 1, "Break", 1},
    {"Radial Cracks", 13, 18, 4, 48, "Cracks", 1},
    {"Ring Spacing", 10, 0.45f, 0, 1, "Cracks", 1},
    {"Ring Density", 10, 0.7f, 0, 1, "Cracks", 1},
    {"Irregularity", 10, 0.75f, 0, 1, "Cracks", 1},
    {"Crack Width", 10, 1.6f, 0.3f, 8, "Cracks", 1},
    {"Crack Brightness", 10, 1, 0, 2, "Cracks", 1},
    {"Center Size", 10, 0.06f, 0.01f, 0.3f, "Cracks", 1},
    {"Hairlines", 10, 0.5f, 0, 1, "Cracks", 1},
    {"Shift", 10, 26, 0, 200, "Shards", 1},
    {"Rotate", 10, 4, 0, 30, "Shards", 1},
    {"Zoom", 10, 0.06f, 0, 0.5f, "Shards", 1},
    {"Chromatic", 10, 2, 0, 16, "Shards", 1},
    {"Explode", 10, 0, 0, 1, "Shards", 1},
    {"Tone", 11, 0, 0, 1, "Tone", 8},
    {"Color A", 200, 109.0f / 160.0f, 0, 1, "Tone", 1},
    {"Color A_saturation", 201, 0.8f, 0, 1, "Tone", 1},
    {"Color A_brightness", 202, 100.0f / 255.0f, 0, 1, "Tone", 1},
    {"Color A_alpha", 203, 1, 0, 1, "Tone", 1},
    {"Color B", 200, 29.0f / 33.0f, 0, 1, "Tone", 1},
    {"Color B_saturation", 201, 55.0f / 255.0f, 0, 1, "Tone", 1},
    {"Color B_brightness", 202, 1, 0, 1, "Tone", 1},
    {"Color B_alpha", 203, 1, 0, 1, "Tone", 1},
    {"Contrast", 10, 1.15f, 0.5f, 2.5f, "Tone", 1},
    {"Grain", 10, 0.25f, 0, 1, "Tone", 1},
    {"FX Opacity", 10, 1, 0, 1, "Output", 1},
    {"Audio FFT", 12, 0, 0, 1, "", 2048},
};

const fx::ParamRegistry& registry() { return CoreLibrary::module().library().registry; }
// An unknown name gives -1, which the cast turns into 4294967295. The tests index vectors with the
// result, so the name must exist in the registry.
std::uint32_t hostIndex(const char* name) { return std::uint32_t(registry().hostIndex(name)); }

class RegistryTest : public ::testing::Test {
protected:
    // Calls go to the plug-in inside the test process, the same one whose registry the helpers
    // above read.
    void SetUp() override { module_.useInProcess(); }
    PluginModule module_;
};

// Walks the table by position and compares each row with what the host read, so a moved, renamed
// or retyped parameter fails under its own name.
TEST_F(RegistryTest, EveryHostIndexAnswersItsNameTypeDefaultRangeGroupAndElements) {
    HeadlessHost host(module_);
    ASSERT_TRUE(host.initialise());
    const auto params = host.queryParameters();
    // Only a lower bound, since parameters may be added. It is fatal because the loop reads params
    // at the table's indices.
    ASSERT_GE(params.size(), std::size(kExpected));
    ASSERT_EQ(params.size(), registry().count());
    for (std::size_t i = 0; i < std::size(kExpected); ++i) {
        SCOPED_TRACE(kExpected[i].name);
        // The last row is matched with the last parameter, wherever that is. The table has 47
        // rows, so i = 46 is compared with params[46] today, and with params[47] once one
        // parameter has been added before "Audio FFT".
        const bool last = i + 1 == std::size(kExpected);
        const ParamInfo& p = last ? params.back() : params[i];
        EXPECT_EQ(p.name, kExpected[i].name);
        EXPECT_EQ(p.type, kExpected[i].type);
        EXPECT_FLOAT_EQ(p.defaultValue, kExpected[i].defaultValue);
        EXPECT_FLOAT_EQ(p.minValue, kExpected[i].minValue);
        EXPECT_FLOAT_EQ(p.maxValue, kExpected[i].maxValue);
        EXPECT_EQ(p.group, kExpected[i].group);
        EXPECT_EQ(p.elementCount, kExpected[i].elements);
        EXPECT_EQ(p.visibility, 1u);
        EXPECT_EQ(p.usage, last ? 1u : 0u);
        EXPECT_EQ(p.extensions,
                  p.name == "Preset File" ? std::vector<std::string>{"xml"} : std::vector<std::string>{});
        // The two text types, which here are "Name Filter" and "Preset File". Their default is a
        // text, and it must be empty.
        if (p.type == 100 || p.type == 14) {
            EXPECT_EQ(p.defaultText, "");
        }
        // The value of an option is its position in the list, so the eight options of "Tone" carry
        // 0 to 7. A parameter without element values skips the loop.
        for (std::size_t e = 0; e < p.elementValues.size(); ++e) {
            EXPECT_EQ(p.elementValues[e], float(e));
        }
    }
    EXPECT_EQ(params[hostIndex("Tone")].elementNames,
              (std::vector<std::string>{"Original", "Mono", "Pink Blue", "Ice", "Blood", "Gold", "Toxic",
                                        "Custom Duotone"}));
    // "Screen" has 13 elements: "All" comes first and "12" last.
    EXPECT_EQ(params[hostIndex("Screen")].elementNames.front(), "All");
    EXPECT_EQ(params[hostIndex("Screen")].elementNames.back(), "12");
    EXPECT_EQ(params[hostIndex("Hit On Beat")].elementNames[5], "1 Beat");
}

TEST_F(RegistryTest, InformationRecordsAndCapabilities) {
    const auto* info = static_cast<const ffgl::PluginInfo*>(
        module_.call(ffgl::kGetInfo, ffgl::fromUInt(0), nullptr).PointerValue);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->APIMajorVersion, 2u);
    EXPECT_EQ(info->APIMinorVersion, 1u);
    // The ID and the name are compared by length with memcmp, because a field filled to its last
    // byte has no terminator for a string comparison to stop at.
    EXPECT_EQ(std::memcmp(info->PluginUniqueID, "vSpx", 4), 0);
    EXPECT_EQ(std::memcmp(info->PluginName, "VyrFX Splinterix", 16), 0);  // all 16, no terminator
    EXPECT_EQ(info->PluginType, 0u);

    const auto* ext = static_cast<const ffgl::ExtendedInfo*>(
        module_.call(ffgl::kGetExtendedInfo, ffgl::fromUInt(0), nullptr).PointerValue);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->PluginMajorVersion, 1u);
    EXPECT_EQ(ext->PluginMinorVersion, 0u);
    // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
    // rest of the description free.
    EXPECT_EQ(std::string(ext->Description)
                  .rfind("Shattered glass over the picture: cracks from an impact, shards that bend the "
                         "image, duotone looks. ",
                         0),
              0u);
    EXPECT_NE(std::string(ext->About).find(" - "), std::string::npos);
    EXPECT_EQ(ext->FreeFrameExtendedDataSize, 0u);

    // Each pair is a capability code and the answer wanted for it. Codes that are not supported
    // answer 0, even one as far out as 99.
    const std::pair<std::uint32_t, std::uint32_t> caps[] = {{5, 1}, {10, 1}, {11, 1}, {16, 0},
                                                            {0, 0}, {3, 0},  {99, 0}};
    for (auto [cap, want] : caps) EXPECT_EQ(module_.callUInt(ffgl::kGetPluginCaps, cap), want) << cap;
    // The count covers host indices, not table rows: each colour adds four, and "Audio FFT" is
    // included.
    EXPECT_EQ(module_.callUInt(ffgl::kGetNumParameters, 0), registry().count());
}

// Goes through the ways a call can be wrong: a code that is not served, an index past the end, a
// null record, a missing instance, and a buffer with no room.
TEST_F(RegistryTest, RetiredUnknownAndMalformedCallsFail) {
    for (std::uint32_t code : {1u, 3u, 11u, 12u, 14u, 24u, 30u, 42u, 48u, 52u, 60u, 1000u})
        EXPECT_EQ(module_.callUInt(code, 0), ffgl::kFail) << code;
    // Out-of-range host indices.
    const std::uint32_t beyond = registry().count();
    // The count itself is the first invalid index: with 47 parameters the last valid one is 46.
    // Calls that answer with a number report kFail, while the name, answered as a pointer, comes
    // back null.
    EXPECT_EQ(module_.callUInt(ffgl::kGetParameterType, beyond), ffgl::kFail);
    EXPECT_EQ(module_.callUInt(ffgl::kGetParameterDefault, beyond), ffgl::kFail);
    EXPECT_EQ(module_.call(ffgl::kGetParameterName, ffgl::fromUInt(beyond), nullptr).PointerValue, nullptr);
    EXPECT_EQ(module_.callUInt(ffgl::kGetParameterVisibility, 1000), ffgl::kFail);
    ffgl::GetRange range{beyond, {5, 5}};
    EXPECT_EQ(module_.callPtr(ffgl::kGetRange, &range), ffgl::kFail);
    // Null records.
    for (std::uint32_t code : {35u, 41u, 44u, 50u})
        EXPECT_TRUE(module_.callPtr(code, nullptr) == ffgl::kFail ||
                    module_.call(code, ffgl::fromPointer(nullptr), nullptr).PointerValue == nullptr)
            << code;
    // Instance calls without an instance.
    for (std::uint32_t code : {7u, 8u, 9u, 16u, 17u, 19u, 20u, 23u, 37u, 38u, 46u})
        EXPECT_EQ(module_.callUInt(code, 0, nullptr), ffgl::kFail) << code;
    // The group text is copied without a terminator and never beyond maxToWrite.
    char buf[8];
    // The filler makes every byte that the call leaves alone visible afterwards.
    std::memset(buf, '#', sizeof buf);
    // The group of "Impact X" is "Impact". With room for 3 characters the call writes "Imp" and
    // must leave the other five bytes as '#', which also shows that no terminator was added.
    ffgl::GetString gs{hostIndex("Impact X"), {buf, 3}};
    EXPECT_EQ(module_.callPtr(ffgl::kGetParamGroup, &gs), ffgl::kSuccess);
    // The length is given explicitly because the buffer holds no terminator.
    EXPECT_EQ(std::string(buf, 8), "Imp#####");
    // No room at all is a failure, not a success that wrote nothing.
    gs.stringBuffer.maxToWrite = 0;
    EXPECT_EQ(module_.callPtr(ffgl::kGetParamGroup, &gs), ffgl::kFail);
}

}  // namespace
}  // namespace splx::test
