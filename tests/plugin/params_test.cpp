// Setting, reading and displaying values through plugMain. Whether the host has asked for ranges
// belongs to the host's session: each test initialises the plug-in and deinitialises it again.
#include <cmath>
#include <limits>
#include <string>

#include "effect/splinterix_params.h"
#include "headless/core_library.h"
#include "plugin/ffgl.h"
#include "plugin/library.h"
#include "support/gl_test.h"

namespace splx::test {
namespace {

// Host indices by name, as the plug-in lays them out.
const fx::ParamRegistry& registry() { return CoreLibrary::module().library().registry; }
std::uint32_t at(const char* name) {
    const int i = registry().hostIndex(name);
    EXPECT_GE(i, 0) << name;
    return std::uint32_t(i);
}
const std::uint32_t kShift = at("Shift"), kGridColumns = at("Grid Columns"), kSeed = at("Seed"),
                    kTone = at("Tone"), kColorA = at("Color A"), kColorBAlpha = at("Color B") + 3,
                    kHit = at("Hit"), kBoolean = at("New Pattern On Hit"), kNameFilter = at("Name Filter"),
                    kPresetFile = at("Preset File"), kSpectrum = registry().spectrumHostIndex,
                    kBeyond = kSpectrum + 1;

class ParamsTest : public HostTest {
protected:
    void askRanges() { host_->queryParameters(true); }
};

// The host layout: rows in table order, a colour's four components, "Audio FFT" last.
TEST(ParamLayout, RowsColoursAndTheSpectrumTakeTheirHostIndices) {
    const fx::ParamRegistry& reg = registry();
    std::uint32_t expected = 0;
    for (std::uint32_t r = 0; r < reg.rows; ++r) {
        EXPECT_EQ(reg.firstHostIndex[r], int(expected)) << reg.table[r].name;
        EXPECT_EQ(reg.params[expected].name, reg.table[r].name);
        expected += fx::hostIndexCount(reg.table[r].kind);
    }
    EXPECT_EQ(reg.spectrumHostIndex, expected);
    EXPECT_EQ(reg.params[reg.spectrumHostIndex].name, "Audio FFT");
    EXPECT_EQ(reg.count(), expected + 1);
    EXPECT_EQ(reg.hostIndex("No Such Parameter"), -1);
}

// A second session starts as a freshly loaded module does: the last host's ranges are forgotten.
TEST_F(ParamsTest, DeinitialiseForgetsTheHostsRangeChoice) {
    askRanges();
    void* fx = makeInstance();
    EXPECT_FLOAT_EQ(host_->getFloat(fx, kShift), 26.0f);
    host_->deinstantiate(fx);
    instance_ = nullptr;
    host_->deinitialise();
    std::string error;
    ASSERT_TRUE(host_->initialise(&error)) << error;
    fx = makeInstance();
    EXPECT_NEAR(host_->getFloat(fx, kShift), 0.13f, 1e-6);
}

TEST_F(ParamsTest, FreshInstanceHoldsTableDefaultsWhetherRangesWereAskedBeforeOrAfter) {
    // Ranges not asked yet: an instance made now must not read its defaults as fractions.
    void* fx = makeInstance();
    ASSERT_NE(fx, nullptr);
    EXPECT_NEAR(host_->getFloat(fx, kShift), 0.13f, 1e-6);  // 26 of 0..200
    EXPECT_EQ(host_->display(fx, kShift), "26.00");
    EXPECT_EQ(host_->display(fx, kSeed), "7");
    EXPECT_EQ(host_->display(fx, kColorA), "0.68");
    askRanges();
    EXPECT_FLOAT_EQ(host_->getFloat(fx, kShift), 26.0f);
    void* second = host_->instantiate(32, 32);
    ASSERT_NE(second, nullptr);
    EXPECT_FLOAT_EQ(host_->getFloat(second, kShift), 26.0f);
    EXPECT_FLOAT_EQ(host_->getFloat(second, kGridColumns), 4.0f);
    EXPECT_TRUE(host_->deinstantiate(second));
}

TEST_F(ParamsTest, WithoutRangesValuesTravelAsFractions) {
    void* fx = makeInstance();
    struct Case {
        std::uint32_t index;
        float sent;
        const char* display;
        float readBack;
    };
    const Case cases[] = {
        {kShift, 0.5f, "100.00", 0.5f},  {kGridColumns, 0.5f, "33", 32.0f / 63.0f},  // 32.5 rounds to 33
        {kGridColumns, 0.0f, "1", 0.0f}, {kGridColumns, -4.0f, "1", 0.0f},
        {kTone, 6.4f, "6", 6.0f},        {kTone, 7.6f, "7", 7.0f},  // "Tone" has 8 options: 7 is the last
        {kTone, 1e9f, "7", 7.0f},        {kTone, -3.0f, "0", 0.0f},
        {kBoolean, 0.5f, "0", 0.0f},     {kBoolean, 0.51f, "1", 1.0f},
        {kColorA, 1.7f, "1.00", 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_TRUE(host_->setFloat(fx, c.index, c.sent));
        EXPECT_EQ(host_->display(fx, c.index), c.display);
        EXPECT_NEAR(host_->getFloat(fx, c.index), c.readBack, 1e-6);
    }
}

TEST_F(ParamsTest, WithRangesValuesTravelInTheirOwnUnits) {
    askRanges();
    void* fx = makeInstance();
    EXPECT_FLOAT_EQ(host_->getFloat(fx, kShift), 26.0f);
    EXPECT_TRUE(host_->setFloat(fx, kShift, 250.0f));
    EXPECT_FLOAT_EQ(host_->getFloat(fx, kShift), 200.0f);
    EXPECT_TRUE(host_->setFloat(fx, kGridColumns, 7.4f));
    EXPECT_FLOAT_EQ(host_->getFloat(fx, kGridColumns), 7.0f);
    EXPECT_EQ(host_->display(fx, kGridColumns), "7");
}

TEST_F(ParamsTest, BadValuesIndicesAndTextsAreRefusedOrCut) {
    void* fx = makeInstance();
    const float before = host_->getFloat(fx, kShift);
    EXPECT_FALSE(host_->setFloat(fx, kShift, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(host_->setFloat(fx, kShift, std::numeric_limits<float>::infinity()));
    EXPECT_EQ(host_->getFloat(fx, kShift), before);
    EXPECT_FALSE(host_->setFloat(fx, kBeyond, 0.5f));
    EXPECT_EQ(host_->getFloat(fx, kBeyond), 0.0f);
    EXPECT_EQ(host_->display(fx, kBeyond), "");
    // "Audio FFT" takes float sets without storing anything.
    EXPECT_TRUE(host_->setFloat(fx, kSpectrum, 0.7f));
    EXPECT_EQ(host_->getFloat(fx, kSpectrum), 0.0f);
    EXPECT_EQ(host_->display(fx, kSpectrum), "");
    // Texts: null is empty, over-long ones are cut to 4096 bytes, a float set on a text fails.
    EXPECT_TRUE(host_->setText(fx, kNameFilter, nullptr));
    EXPECT_EQ(host_->getText(fx, kNameFilter), "");
    const std::string longText(5000, 'x');
    EXPECT_TRUE(host_->setText(fx, kPresetFile, longText.c_str()));
    EXPECT_EQ(host_->getText(fx, kPresetFile).size(), 4096u);
    ffgl::SetParameter sp{kBeyond, ffgl::fromPointer("x")};
    EXPECT_EQ(module_.callPtr(ffgl::kSetParameter, &sp, fx), ffgl::kFail);
    EXPECT_EQ(module_.callPtr(ffgl::kSetParameter, nullptr, fx), ffgl::kFail);
}

TEST(ParamStoreTest, EventsCountRisingEdgesAndAreConsumedOnce) {
    fx::HostChoices host;
    fx::ParamStore store(registry(), host);
    for (float v : {0.0f, 1.0f, 1.0f, 0.0f, 1.0f}) store.setFloatValue(kHit, v);
    EXPECT_TRUE(store.consumeEvent(fx::row::Hit));
    EXPECT_FALSE(store.consumeEvent(fx::row::Hit));
    EXPECT_FALSE(store.consumeEvent(fx::row::ReloadSlices));
    // A float aimed at a text row is refused (plugMain routes those by type and never sends one).
    EXPECT_EQ(store.setFloatValue(kPresetFile, 1.0f), ffgl::kFail);
}

TEST(ParamStoreTest, ColourDefaultsAndComponentNames) {
    fx::HostChoices host;
    fx::ParamStore store(registry(), host);
    const auto a = store.colour(fx::row::ColorA);
    EXPECT_FLOAT_EQ(a[0], 109.0f / 160.0f);
    EXPECT_FLOAT_EQ(a[1], 0.8f);
    EXPECT_FLOAT_EQ(a[2], 100.0f / 255.0f);
    EXPECT_FLOAT_EQ(a[3], 1.0f);
    EXPECT_EQ(store.firstHostIndex(fx::row::Contrast), store.firstHostIndex(fx::row::ColorB) + 4);
    EXPECT_EQ(registry().params[kColorBAlpha].name, "Color B_alpha");
    EXPECT_EQ(registry().params[kColorBAlpha - 2].name, "Color B_saturation");
}

// The host reads a text after the call returns; a set from another thread in the meantime must not
// change the characters under it.
TEST(ParamStoreTest, TextAnswersAreCopiesThatALaterSetLeavesAlone) {
    fx::HostChoices host;
    fx::ParamStore store(registry(), host);
    const std::uint32_t nameFilter = std::uint32_t(store.firstHostIndex(fx::row::NameFilter));
    const std::string first(3000, 'a'), second(3000, 'b');
    ASSERT_EQ(store.setTextValue(nameFilter, first.c_str()), ffgl::kSuccess);
    const char* value = store.textValue(nameFilter);
    ASSERT_EQ(store.setTextValue(nameFilter, second.c_str()), ffgl::kSuccess);
    EXPECT_EQ(std::string(value), first);
    const char* shown = store.displayText(nameFilter);
    ASSERT_EQ(store.setTextValue(nameFilter, first.c_str()), ffgl::kSuccess);
    EXPECT_EQ(std::string(shown), second);
}

TEST(ParamStoreTest, WholeNumbersRoundHalfAwayFromZero) {
    const std::pair<float, int> cases[] = {{2.5f, 3}, {1.49f, 1}, {-0.5f, -1}, {-1.5f, -2}, {0.0f, 0}};
    for (auto [v, want] : cases) EXPECT_EQ(fx::roundHalfAway(v), want) << v;
}

}  // namespace
}  // namespace splx::test
