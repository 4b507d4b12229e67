// The impact timeline and the values it feeds the shader, frame by frame, without GL.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effect/effect_fixture.h"
#include "effect/splinterix.h"
#include "plugin/colour.h"
#include "plugin/frame_context.h"

namespace splx::test {
namespace {

using fx::row::Break;
using fx::row::BreakTime;
using fx::row::HitOnBeat;
using fx::row::HitOnClipStart;
using fx::row::NewPatternOnHit;
using fx::row::Shake;

// Marks an expected value the row does not check. The values compared through it are zero or more
// wherever the table gives them, so -1 cannot be mistaken for one.
constexpr float kSkip = -1.0f;

// Inputs and expected results of one frame. A row names just the fields it cares about, but hit
// and counter have no skip value: leaving them out asserts no hit and a counter of 0.
struct Frame {
    int presses = 0;  // "Hit" presses before the frame
    bool clipStart = false;
    double beat = 0;
    float dt = 1.0f / 60.0f;
    float bass = 0;
    // Expected:
    bool hit = false;
    float progress = kSkip;
    float decay = kSkip;
    int counter = 0;
    float front = kSkip;  // uHit.w
    float shake = kSkip;  // uFx.y
};

// One run of frames on one effect. The settings are applied before the first frame, and each frame
// starts from the timeline the previous one left, so rows cannot be reordered.
struct Scenario {
    const char* name;
    std::vector<RowValue> settings;
    std::vector<Frame> frames;
};

// The expected progress is 1 - (1 - t)^2, with t the share of Break Time gone: at the 0.03 s
// floor, 0.015 s gives t = 0.5 and 0.75. Decay is exp(-4.5 * seconds), so 0.1 s leaves 0.63763.
// Shake 0.5 scales that to 0.31881, and bass 2.0, held to 1, adds 0.3. With 4 Beats the slot is
// floor(beat / 4): 3.5 to 4.0 moves from slot 0 to 1 and hits, and 8.0 back to 2.0 moves from 2 to
// 0 and hits too.
const Scenario kScenarios[] = {
    {"clip start hits, then the break eases out over Break Time",
     {},
     {{.clipStart = true, .dt = 0, .hit = true, .progress = 0, .decay = 1, .counter = 1, .front = 0},
      {.dt = 0.035f, .progress = 0.19f, .decay = 0.85428f, .counter = 1, .front = 0.35958f},
      {.dt = 0.315f, .progress = 1, .counter = 1, .front = 1.15f}}},
    {"clip start without Hit On Clip Start shows the full break, still",
     {{HitOnClipStart, 0}},
     {{.clipStart = true, .dt = 0, .progress = 1, .decay = 0, .front = 1.15f, .shake = 0}}},
    {"presses between two frames give one hit",
     {{HitOnClipStart, 0}},
     {{.presses = 3, .hit = true, .counter = 1}, {.counter = 1}, {.presses = 1, .hit = true, .counter = 2}}},
    {"4 Beats: the first frame records the slot; hits at 4, 8 and on a jump back",
     {{HitOnClipStart, 0}, {HitOnBeat, 3}},
     {{.beat = 0},
      {.beat = 2.0},
      {.beat = 3.5},
      {.beat = 4.0, .hit = true, .counter = 1},
      {.beat = 7.9, .counter = 1},
      {.beat = 8.0, .hit = true, .counter = 2},
      {.beat = 2.0, .hit = true, .counter = 3},
      {.beat = 2.5, .counter = 3}}},
    {"Break Time at its floor of 0.03 s",
     {{HitOnClipStart, 0}, {BreakTime, 0.03f}},
     {{.presses = 1, .hit = true, .progress = 0, .counter = 1},
      {.dt = 0.015f, .progress = 0.75f, .counter = 1},
      {.dt = 0.015f, .progress = 1, .counter = 1}}},
    {"Break 0: hits reset the timeline and shake, the front stays at 0; bass above 1 counts as 1",
     {{HitOnClipStart, 0}, {Break, 0}, {Shake, 0.5f}},
     {{.presses = 1, .hit = true, .progress = 0, .decay = 1, .counter = 1, .front = 0, .shake = 0.5f},
      {.dt = 0.1f, .decay = 0.63763f, .counter = 1, .front = 0, .shake = 0.31881f},
      {.dt = 0, .bass = 2.0f, .counter = 1, .front = 0, .shake = 0.61881f}}},
    {"New Pattern On Hit off keeps the pattern",
     {{HitOnClipStart, 0}, {NewPatternOnHit, 0}},
     {{.presses = 1, .hit = true, .counter = 0}, {.presses = 1, .hit = true, .counter = 0}}},
};

fx::FrameContext frameOf(const Frame& f) {
    fx::FrameContext frame;
    frame.inputTexture = 1;
    frame.viewportWidth = 64;
    frame.viewportHeight = 36;
    frame.clipStart = f.clipStart ? 1 : 0;
    frame.beat = f.beat;
    frame.deltaTime = f.dt;
    frame.bassLevel = f.bass;
    return frame;
}

TEST(Timeline, TableOfFrames) {
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        // A new library and effect for each scenario keep the counter, the beat slot and the
        // settings of one from reaching the next.
        CoreLibrary core;
        Splinterix effect(core.library(), core.state());
        for (const RowValue& s : scenario.settings) setRow(effect.params(), s.row, s.value);
        int index = 0;
        for (const Frame& f : scenario.frames) {
            SCOPED_TRACE(testing::Message() << "frame " << index++);
            // The presses all land before the one advanceTimeline call, so this is where three of
            // them have to merge into one hit.
            for (int i = 0; i < f.presses; ++i) press(effect.params(), fx::row::Hit);
            const fx::FrameContext frame = frameOf(f);
            // The step comes first: it moves the effect's timeline, and the uniforms are then
            // built from that moved timeline and the step's own result.
            const fx::TimelineFrame step = effect.advanceTimeline(frame);
            const fx::ShatterUniforms u =
                fx::shatterUniforms(effect.params(), effect.timeline(), step, frame);
            EXPECT_EQ(step.hit, f.hit);
            EXPECT_EQ(effect.timeline().patternCounter, f.counter);
            if (f.progress != kSkip) {
                EXPECT_NEAR(step.progress, f.progress, 1e-4);
            }
            if (f.decay != kSkip) {
                EXPECT_NEAR(step.decay, f.decay, 1e-4);
            }
            if (f.front != kSkip) {
                EXPECT_NEAR(u.hit[3], f.front, 1e-4);
            }
            if (f.shake != kSkip) {
                EXPECT_NEAR(u.fx[1], f.shake, 1e-4);
            }
        }
    }
}

// The pattern seed is 7 + 3.17 * counter: 10.17 after the first hit, 12988.15 after 4095. The
// 4096th hit takes the counter back to 0, so the seed is exactly 7 and can be compared with
// EXPECT_EQ.
TEST(Timeline, PatternCounterWrapsToTheBareSeedAfter4096Hits) {
    CoreLibrary core;
    Splinterix effect(core.library(), core.state());
    fx::FrameContext frame = frameOf({});
    for (int hit = 1; hit <= 4096; ++hit) {
        press(effect.params(), fx::row::Hit);
        const fx::TimelineFrame step = effect.advanceTimeline(frame);
        ASSERT_TRUE(step.hit);
        const float seed = fx::shatterUniforms(effect.params(), effect.timeline(), step, frame).hit[2];
        if (hit == 1) {
            EXPECT_FLOAT_EQ(seed, 7.0f + 3.17f);
        }
        if (hit == 4095) {
            EXPECT_FLOAT_EQ(seed, 7.0f + 4095.0f * 3.17f);
        }
        if (hit == 4096) {
            EXPECT_EQ(seed, 7.0f);
        }
    }
    EXPECT_EQ(effect.timeline().patternCounter, 0);
}

// For 0.5, 0.5, 0.8 the hue is cyan: green and blue take the full 0.8 and red drops to 0.8 * (1 -
// 0.5) = 0.4. Hue 1 wraps round to the red of hue 0, and with saturation 0 the hue has no effect.
TEST(Timeline, HsvToRgb) {
    struct Case {
        float h, s, v, r, g, b;
    };
    const Case cases[] = {
        {0, 1, 1, 1, 0, 0},        {1.0f / 3, 1, 1, 0, 1, 0},
        {2.0f / 3, 1, 1, 0, 0, 1}, {0.5f, 0.5f, 0.8f, 0.4f, 0.8f, 0.8f},
        {1, 1, 1, 1, 0, 0},        {0.25f, 0, 0.5f, 0.5f, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hsv " << c.h << " " << c.s << " " << c.v);
        const auto rgb = fx::rgbFromHsb(c.h, c.s, c.v);
        EXPECT_NEAR(rgb[0], c.r, 1e-6);
        EXPECT_NEAR(rgb[1], c.g, 1e-6);
        EXPECT_NEAR(rgb[2], c.b, 1e-6);
    }
    // The colour controls' defaults come back as the colours they were made from.
    for (std::uint32_t rgb : {0x1B1464u, 0xFFC8F0u}) {
        // 0x1B1464 is 27, 20, 100; the trip through HSB has to return these to within a thousandth
        // of a step.
        const auto hsb = fx::hsbFromRgb(rgb);
        const auto back = fx::rgbFromHsb(hsb[0], hsb[1], hsb[2]);
        EXPECT_NEAR(back[0] * 255.0f, float(rgb >> 16), 1e-3);
        EXPECT_NEAR(back[1] * 255.0f, float((rgb >> 8) & 0xFF), 1e-3);
        EXPECT_NEAR(back[2] * 255.0f, float(rgb & 0xFF), 1e-3);
    }
}

}  // namespace
}  // namespace splx::test
