// The effect program driven directly in a real GL context: the uniforms the feed sets, the
// equivalence of the programs with and without flying shards, and a frame without input.
#include <algorithm>
#include <memory>
#include <vector>

#include "effect/effect_fixture.h"
#include "effect/splinterix.h"
#include "headless/offscreen_target.h"
#include "support/gl_test.h"

namespace splx::test {
namespace {

// Draws with and feeds the effect's two shader programs directly, without the plugin entry point,
// and checks what reaches GL. The fixture supplies an offscreen target and a frame context that
// tests adjust before use. Each test builds its effect's GL objects first; the uniform and pixel
// comparisons then advance the timeline once and feed both programs from that one state. That
// order lets a single set of expectations, or a byte comparison, cover both programs. The last
// test goes through a whole frame instead, with no input texture.
constexpr int kWidth = 192;
constexpr int kHeight = 108;

// Fixture with a target of fixed size and a frame at 2.5 s, one sixtieth of a second after the
// last. A fresh fixture is made for each test, so changes to the frame carry over between the
// cases of one test but not between tests.
class ShatterProgram : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // A fatal failure in the base set-up only returns from that function, so without this
        // check the target would be created even though set-up had failed.
        if (HasFatalFailure()) return;
        target_ = std::make_unique<OffscreenTarget>(kWidth, kHeight);
        frame_ = target_->frameContext();
        frame_.time = 2.5;
        frame_.deltaTime = 1.0f / 60.0f;
    }
    // After an early return from SetUp the pointer is still null, and resetting it does nothing.
    void TearDown() override { target_.reset(); }

    std::vector<std::uint8_t> readTarget() const { return target_->read(); }

    // Clears the target and draws the boxes with one of the effect's programs, blended as the
    // effect's own frames are.
    std::vector<std::uint8_t> drawWith(Splinterix& effect, bool withExplode, fx::SliceGeom& geometry) {
        // Starting from transparent black makes the bytes depend on this draw alone, so two calls
        // can be compared.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        // The source factor of one means the shader's colour is taken as already multiplied by its
        // alpha.
        glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        fx::ShaderProgram& program = effect.program(withExplode);
        glUseProgram(program.name);
        effect.feedUniforms(program, frame_);
        geometry.drawBoxes(effect.uniformsOf(program).box, 0.0f);
        glDisable(GL_BLEND);
        return readTarget();
    }

    // Outlives the effects, which are locals of the test bodies built on its library and state.
    CoreLibrary core_;
    std::unique_ptr<OffscreenTarget> target_;
    fx::FrameContext frame_;
};

// Compares as many leading components as are expected, at most the four that got can hold. A
// uniform that is missing or inactive has location -1 and ends this function, though not the
// calling test.
void expectUniform(GLuint program, const char* name, std::initializer_list<float> expected) {
    SCOPED_TRACE(name);
    const GLint location = glGetUniformLocation(program, name);
    ASSERT_GE(location, 0);
    float got[4] = {};
    glGetUniformfv(program, location, got);
    int i = 0;
    // The index has already moved on when the message is built, hence the i - 1.
    for (float e : expected) EXPECT_NEAR(got[i++], e, 1e-5) << "component " << i - 1;
}

TEST_F(ShatterProgram, FeedSetsEveryUniformOfBothPrograms) {
    Splinterix effect(core_.library(), core_.state());
    fx::ParamStore& params = effect.params();
    const RowValue settings[] = {
        {fx::row::ImpactX, -0.4f},    {fx::row::ImpactY, 0.6f},
        {fx::row::Seed, 12},          {fx::row::Shake, 0.5f},
        {fx::row::RadialCracks, 10},  {fx::row::RingSpacing, 0.5f},
        {fx::row::RingDensity, 0.3f}, {fx::row::Irregularity, 0.9f},
        {fx::row::CrackWidth, 2.5f},  {fx::row::CrackBrightness, 1.5f},
        {fx::row::CenterSize, 0.1f},  {fx::row::Hairlines, 0.25f},
        {fx::row::Shift, 50},         {fx::row::Rotate, 10},
        {fx::row::Zoom, 0.2f},        {fx::row::Chromatic, 4},
        {fx::row::Explode, 0.4f},     {fx::row::Tone, 3},  // "Ice"
        {fx::row::Contrast, 1.5f},    {fx::row::Grain, 0.1f},
        {fx::row::FxOpacity, 0.8f},
    };
    for (const RowValue& s : settings) setRow(params, s.row, s.value);
    params.setFloatValue(firstHostIndex(fx::row::ColorA) + 3, 0.25f);  // colour A's alpha
    ASSERT_TRUE(effect.buildGL());

    frame_.maxU = 0.75f;
    frame_.maxV = 0.5f;
    frame_.viewportWidth = 320;
    frame_.viewportHeight = 180;
    frame_.time = 4100.5;  // wraps to 4.5 s
    frame_.clipStart = 1;  // a hit: break front 0, full shake
    frame_.bassLevel = 0.5f;
    effect.advanceTimeline(frame_);

    for (bool withExplode : {false, true}) {
        SCOPED_TRACE(withExplode ? "with explode" : "without explode");
        fx::ShaderProgram& program = effect.program(withExplode);
        glUseProgram(program.name);
        effect.feedUniforms(program, frame_);
        GLint unit = -1, bound = 0, active = 0;
        glGetUniformiv(program.name, glGetUniformLocation(program.name, "uSrc"), &unit);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(unit, 0);
        EXPECT_EQ(active, GL_TEXTURE0);
        EXPECT_EQ(GLuint(bound), target_->input());
        expectUniform(program.name, "uView", {320, 180});
        expectUniform(program.name, "uSrcP", {0.75f, 0.5f, 0.8f, 4.5f});
        expectUniform(program.name, "uHit", {-0.4f, 0.6f, 12 + 3.17f, 0});
        expectUniform(program.name, "uCrack", {10, 2.05f, 0.1f, 2.5f});
        expectUniform(program.name, "uCrack2", {0.3f, 0.9f, 1.5f, 0.25f});
        expectUniform(program.name, "uShard", {50, 0.1745329f, 0.2f, 4});
        expectUniform(program.name, "uFx", {0.4f, 0.5f + 0.6f * 0.5f * 0.5f, 0, 0});
        expectUniform(program.name, "uTone", {1, 1.5f, 0.1f, 0});
        expectUniform(program.name, "uColA", {0x04 / 255.0f, 0x12 / 255.0f, 0x3A / 255.0f, 0.25f});
        expectUniform(program.name, "uColB", {0xD9 / 255.0f, 0xF6 / 255.0f, 0xFF / 255.0f, 1});
    }
    // The programs that read the pattern table take the input's texture coordinates per render
    // pixel instead of dividing by the render size in every pixel.
    for (bool withExplode : {false, true}) {
        fx::ShaderProgram& program = effect.tableProgram(withExplode);
        glUseProgram(program.name);
        effect.feedUniforms(program, frame_);
        expectUniform(program.name, "uToUv", {0.75f / 320, 0.5f / 180});
    }

    // "Custom Duotone" uses the colour controls as set; "Original" turns the two colours off.
    fx::ShaderProgram& program = effect.program(false);
    glUseProgram(program.name);
    setRow(params, fx::row::Tone, 7);
    params.setFloatValue(firstHostIndex(fx::row::ColorA), 0.5f);      // hue: cyan
    params.setFloatValue(firstHostIndex(fx::row::ColorA) + 1, 1.0f);  // saturation
    params.setFloatValue(firstHostIndex(fx::row::ColorA) + 2, 1.0f);  // brightness
    effect.feedUniforms(program, frame_);
    expectUniform(program.name, "uColA", {0, 1, 1, 0.25f});
    expectUniform(program.name, "uColB", {1, 200 / 255.0f, 240 / 255.0f, 1});
    setRow(params, fx::row::Tone, 0);
    effect.feedUniforms(program, frame_);
    expectUniform(program.name, "uTone", {0, 1.5f, 0.1f, 0});
    effect.releaseGL();
}

// The program without the explode code stands in for the full one whenever no shard can move;
// then the two must agree on every byte. Several boxes, so that box index and seed vary.
TEST_F(ShatterProgram, ProgramWithoutExplodeDrawsTheSamePixelsWhenNothingCanMove) {
    struct Case {
        const char* name;
        std::vector<RowValue> settings;
        bool clipStart;
        bool canMove;  // what decides the program in a frame
        bool same;     // whether both programs must draw the same bytes
    };
    // With no hit the break counts as fully run, while on the hit frame its front is still at 0.
    // The 0.0004 case has canMove and same both true: the decision may pick the full program
    // although nothing visibly flies. The control shows that the comparison can tell the programs
    // apart.
    const Case cases[] = {
        {"Explode 0, break fully run", {{fx::row::HitOnClipStart, 0}}, false, false, true},
        {"Explode 0.6, Break 0",
         {{fx::row::HitOnClipStart, 0}, {fx::row::Explode, 0.6f}, {fx::row::Break, 0}},
         false,
         false,
         true},
        {"Explode 0.6 on the hit frame",
         {{fx::row::Explode, 0.6f}, {fx::row::Chromatic, 12}},
         true,
         false,
         true},
        // Flying distances of at most 0.01 px count as none, in the full program too.
        {"Explode 0.0004, below the smallest flight",
         {{fx::row::HitOnClipStart, 0}, {fx::row::Explode, 0.0004f}},
         false,
         true,
         true},
        {"Explode 0.6, break fully run (control)",
         {{fx::row::HitOnClipStart, 0}, {fx::row::Explode, 0.6f}},
         false,
         true,
         false},
    };
    // Built once and shared by all cases: 3 columns by 2 rows give the six boxes asserted below.
    fx::SliceGeom geometry;
    geometry.initGpu();
    fx::SliceRequest grid;
    grid.target = fx::Grid;
    grid.gridColumns = 3;
    grid.gridRows = 2;
    grid.gridGap = 4;
    grid.viewWidth = kWidth;
    grid.viewHeight = kHeight;
    geometry.build(grid, nullptr);
    ASSERT_EQ(geometry.boxes().size(), 6u);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new effect for each case keeps settings and timeline state from reaching the next one.
        Splinterix effect(core_.library(), core_.state());
        for (const RowValue& s : c.settings) setRow(effect.params(), s.row, s.value);
        ASSERT_TRUE(effect.buildGL());
        // Written in both directions, because frame_ would otherwise keep the clip start of an
        // earlier case.
        frame_.clipStart = c.clipStart ? 1 : 0;
        const fx::TimelineFrame step = effect.advanceTimeline(frame_);
        EXPECT_EQ(fx::explodeCanMove(fx::shatterUniforms(effect.params(), effect.timeline(), step, frame_)),
                  c.canMove);
        const auto without = drawWith(effect, false, geometry);
        const auto with = drawWith(effect, true, geometry);
        if (c.same) {
            EXPECT_TRUE(without == with);
        } else {
            EXPECT_NE(without, with);
        }
        effect.releaseGL();
    }
    geometry.releaseGpu();
}

// Two hits are on offer, a button press and a clip start, and a frame without input must take
// neither.
TEST_F(ShatterProgram, FrameWithoutInputIsTransparentAndLeavesTheTimelineAlone) {
    Splinterix effect(core_.library(), core_.state());
    ASSERT_TRUE(effect.buildGL());
    // The target is filled with a colour first, so the zeros found later must have been written by
    // drawFrame.
    glClearColor(1, 0.5f, 0.25f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    press(effect.params(), fx::row::Hit);
    frame_.inputTexture = 0;
    frame_.clipStart = 1;
    effect.drawFrame(frame_);
    const auto pixels = readTarget();
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t v) { return v == 0; }));
    // The elapsed time still at its limit and the pattern counter at 0 show that no hit was
    // started.
    EXPECT_EQ(effect.timeline().hitElapsed, fx::kHitElapsedLimit);
    EXPECT_EQ(effect.timeline().patternCounter, 0);
    EXPECT_TRUE(effect.params().consumeEvent(fx::row::Hit));  // still waiting for a drawn frame
    effect.releaseGL();
}

}  // namespace
}  // namespace splx::test
