// The effect as a host sees it: frames through plugMain in the headless host, read back, in both
// target modes.
#include <cmath>
#include <vector>

#include "effect/effect_fixture.h"
#include "support/gl_test.h"

namespace splx::test {
namespace {

class ShatterHost : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        if (!HasFatalFailure()) useRanges(*host_);
    }
    void set(int row, float value) {
        EXPECT_TRUE(host_->setFloat(instance_, firstHostIndex(row), value)) << row;
    }
    void setAll(std::initializer_list<RowValue> values) {
        for (const RowValue& v : values) set(v.row, v.value);
    }
    Image render(int frames = 1) {
        for (int i = 0; i < frames; ++i) EXPECT_EQ(frame(instance_), ffgl::kSuccess);
        return host_->readOutput();
    }
};

TEST_F(ShatterHost, IdentitySettingsGiveTheInputBackAwayFromTheImpact) {
    makeInstance(96, 54);
    setAll({{fx::row::Break, 0},
            {fx::row::Tone, 0},
            {fx::row::Contrast, 1},
            {fx::row::Grain, 0},
            {fx::row::Shake, 0},
            {fx::row::FxOpacity, 1}});
    const Image out = render(3);
    // The impact at "Impact X" 0.05, "Impact Y" 0.25 of the half size from the centre.
    const float impactX = 48.0f + 0.05f * 48.0f, impactY = 27.0f + 0.25f * 27.0f;
    int worst = 0, checked = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            if (std::hypot(x + 0.5f - impactX, y + 0.5f - impactY) < 2.0f) continue;
            worst = std::max(worst, channelDiff(out.at(x, y), picture_.at(x, y)));
            ++checked;
        }
    EXPECT_LE(worst, 1);
    EXPECT_GT(checked, 96 * 54 - 20);
}

// Only flying shards move here, so every pixel is either covered by a shard (opaque, as the
// picture is) or a gap, which must be exactly transparent black: picture and cracks both gone.
TEST_F(ShatterHost, ExplodeLeavesGapsOfTransparentBlack) {
    makeInstance(192, 108);
    setAll({{fx::row::HitOnClipStart, 0},
            {fx::row::Explode, 0.6f},
            {fx::row::Shift, 0},
            {fx::row::Rotate, 0},
            {fx::row::Zoom, 0},
            {fx::row::Chromatic, 0}});
    const Image out = render();
    int gaps = 0, opaque = 0, other = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const std::uint8_t* p = out.at(x, y);
            if (p[3] == 255) {
                ++opaque;
            } else if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) {
                ++gaps;
            } else {
                ++other;
            }
        }
    EXPECT_EQ(other, 0);
    EXPECT_GT(gaps, out.width * out.height / 20);
    EXPECT_GT(opaque, out.width * out.height / 4);
}

TEST_F(ShatterHost, MonoGivesOnlyGreys) {
    makeInstance(192, 108);
    setAll({{fx::row::Tone, 1}, {fx::row::Chromatic, 12}});
    for (const Image& out : {render(1), render(12)}) {  // the hit frame, then a running break
        int coloured = 0;
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                const std::uint8_t* p = out.at(x, y);
                if (p[0] != p[1] || p[1] != p[2]) ++coloured;
            }
        EXPECT_EQ(coloured, 0);
    }
}

TEST_F(ShatterHost, EachSliceLeavesEverythingOutsideTheBoxesAsItWas) {
    makeInstance(96, 54);
    // A 3 x 2 grid with a 6 px gap: cells of 24 x 18 px at x 6, 36, 66 and y (from the bottom) 6, 30.
    setAll({{fx::row::Target, 1},
            {fx::row::Slices, 1},
            {fx::row::GridColumns, 3},
            {fx::row::GridRows, 2},
            {fx::row::GridGap, 6}});
    const Image out = render(3);
    const auto inCell = [](float v, float first, float step, int count) {
        for (int i = 0; i < count; ++i)
            if (v > first + float(i) * step && v < first + float(i) * step + (step - 6.0f)) return true;
        return false;
    };
    int outsideChanged = 0, outside = 0;
    std::vector<int> changedPerCell(6, 0);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const float cx = x + 0.5f, cy = y + 0.5f;
            const bool changed = channelDiff(out.at(x, y), picture_.at(x, y)) != 0;
            if (inCell(cx, 6, 30, 3) && inCell(cy, 6, 24, 2)) {
                changedPerCell[(cy > 30 ? 0 : 3) + int((cx - 6) / 30)] += changed;
            } else {
                ++outside;
                outsideChanged += changed;
            }
        }
    EXPECT_GT(outside, 1000);
    EXPECT_EQ(outsideChanged, 0);
    for (int cell = 0; cell < 6; ++cell) EXPECT_GT(changedPerCell[cell], 24 * 18 / 4) << "cell " << cell;
}

// With no shake, no grain and no hit, frames do not depend on time, so one instance can show the
// same break at full and half opacity and in both target modes.
TEST_F(ShatterHost, FxOpacityFadesTheBreakInBothModes) {
    makeInstance(96, 54);
    setAll({{fx::row::HitOnClipStart, 0}, {fx::row::Shake, 0}, {fx::row::Grain, 0}});
    const Image full = render();
    set(fx::row::FxOpacity, 0.5f);
    const Image half = render();
    // "Each Slice" with the "Full Frame" source: the same single box, over the copied input.
    setAll({{fx::row::Target, 1}, {fx::row::Slices, 2}});
    const Image over = render();

    int worstHalf = 0, worstOver = 0;
    for (int y = 0; y < full.height; ++y)
        for (int x = 0; x < full.width; ++x) {
            const std::uint8_t* f = full.at(x, y);
            const std::uint8_t* in = picture_.at(x, y);
            const float keep = 1.0f - 0.5f * f[3] / 255.0f;
            for (int c = 0; c < 4; ++c) {
                worstHalf = std::max(worstHalf, int(std::lround(std::fabs(half.at(x, y)[c] - 0.5f * f[c]))));
                const float blended = 0.5f * f[c] + keep * in[c];
                worstOver = std::max(worstOver, int(std::lround(std::fabs(over.at(x, y)[c] - blended))));
            }
        }
    EXPECT_LE(worstHalf, 1);
    EXPECT_LE(worstOver, 2);
    // The break itself is there: the full-opacity frame is not the input.
    int differing = 0;
    for (int y = 0; y < full.height; ++y)
        for (int x = 0; x < full.width; ++x) differing += channelDiff(full.at(x, y), picture_.at(x, y)) > 8;
    EXPECT_GT(differing, full.width * full.height / 4);
}

}  // namespace
}  // namespace splx::test
