// The frame processing with a recording effect in place of the real one: clock, tempo, bass
// level, the first-frame build, the fallback paths and the GL state handed back.
#include <memory>
#include <stdexcept>
#include <vector>

#include "headless/core_library.h"
#include "headless/offscreen_target.h"
#include "plugin/clock.h"
#include "plugin/ffgl.h"
#include "plugin/fx_plugin.h"
#include "support/gl_test.h"

namespace splx::test {
namespace {

// The time in seconds that the frame processing sees. It moves just when a test moves it, so the
// steps are known exactly.
double gNow = 0;
double testClock(void*) { return gNow; }

// Stands in for the effect: it keeps the contexts it is given, and its flags make the build fail
// or the build or draw throw. Builds and frames are recorded before the throw, so failed calls
// show up too.
class Recorder : public fx::FxPlugin {
public:
    explicit Recorder(fx::Library& library) : FxPlugin(library) {}
    bool buildGL() override {
        ++builds;
        if (throwOnBuild) throw std::runtime_error("build");
        return buildResult;
    }
    void releaseGL() override { ++releases; }
    void drawFrame(const fx::FrameContext& frame) override {
        frames.push_back(frame);
        // Leave as much dirty state as an effect could.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glBlendEquation(GL_FUNC_SUBTRACT);
        glEnable(GL_SCISSOR_TEST);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glViewport(1, 2, 3, 4);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        fx::bindTexture(5, frame.inputTexture);
        fx::bindTexture(2, frame.inputTexture);
        glUseProgram(0);
        // Throws with all of the state above still dirty, so the fallback has to undo it before it
        // can show the input.
        if (throwOnDraw) throw std::runtime_error("draw");
        // glClear obeys the colour mask and the scissor test, so both are put back first;
        // otherwise red would miss channels or pixels.
        glClearColor(1, 0, 0, 1);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_FRAMEBUFFER, frame.hostFramebuffer);
        glViewport(frame.viewportX, frame.viewportY, frame.viewportWidth, frame.viewportHeight);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    std::vector<fx::FrameContext> frames;
    bool buildResult = true, throwOnBuild = false, throwOnDraw = false;
    int builds = 0, releases = 0;
};

class FrameClockTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(gl_.load());
        // With a start far from 0, a first frame that took the clock's absolute time for a step
        // would show.
        gNow = 500.0;
        core_.setFrameClock(&testClock, nullptr);
        target_ = std::make_unique<OffscreenTarget>(16, 8, 13);  // hardware size 29 x 21
        fx_.setupGL(nullptr);
    }
    void TearDown() override {
        fx_.teardownGL();
        target_.reset();
    }
    // Plays the host: binds its framebuffer and viewport, runs one frame at gNow and moves the
    // clock afterwards. step is thus the gap before the next frame, not before this one.
    std::uint32_t frame(double step = 0.016, std::uint32_t viewW = 16, std::uint32_t viewH = 8) {
        glBindFramebuffer(GL_FRAMEBUFFER, target_->framebuffer());
        glViewport(0, 0, GLsizei(viewW), GLsizei(viewH));
        const std::uint32_t r = fx_.processFrame(&target_->record());
        gNow += step;
        return r;
    }
    void expectClean() {
        glViewport(0, 0, 16, 8);  // the test itself set an unusual viewport in some cases
        for (const auto& d : target_->checkCleanState()) ADD_FAILURE() << d;
    }
    std::unique_ptr<OffscreenTarget> target_;
    CoreLibrary core_;
    Recorder fx_{core_.library()};
};

TEST_F(FrameClockTest, ClockStepsAndClipStarts) {
    struct Step {
        double gapBefore;
        float delta;
        int clipStart;
    };
    // The first frame after setupGL starts a clip with no step; gaps are clamped to 0.1 s and a gap
    // above 0.6 s starts a new clip.
    const Step steps[] = {{0, 0, 1}, {0.016, 0.016f, 0}, {0.3, 0.1f, 0}, {0.7, 0.1f, 1}, {0.016, 0.016f, 0}};
    double expectedTime = 0;
    for (const Step& s : steps) {
        gNow += s.gapBefore;
        ASSERT_EQ(frame(0), ffgl::kSuccess);
        // The effect time adds up the clamped steps: 0 + 0.016 + 0.1 + 0.1 + 0.016 = 0.232, though
        // the clock moved 1.032 s.
        expectedTime += s.delta;
        const fx::FrameContext& f = fx_.frames.back();
        EXPECT_NEAR(f.deltaTime, s.delta, 1e-6);
        EXPECT_EQ(f.clipStart, s.clipStart);
        EXPECT_NEAR(f.time, expectedTime, 1e-6);
    }
    // A new GL setup starts a clip again without moving the effect time.
    fx_.teardownGL();
    fx_.setupGL(nullptr);
    // Far below the 0.6 s gap, so the clip start seen next can come from the new setup alone.
    gNow += 0.016;
    ASSERT_EQ(frame(), ffgl::kSuccess);
    EXPECT_EQ(fx_.frames.back().clipStart, 1);
    EXPECT_NEAR(fx_.frames.back().time, expectedTime, 1e-6);
    EXPECT_EQ(fx_.builds, 2);
}

TEST_F(FrameClockTest, TempoFollowsHostPhaseOrRunsOnItsOwn) {
    // No phase from the host: 120 beats a minute from the frame steps, whatever junk tempo it sends.
    for (float bpm : {0.0f, 1.0f, 1000.0f, std::numeric_limits<float>::quiet_NaN()}) {
        fx_.setBeatInfo(bpm, 0.0f);
        const double before = fx_.frames.empty() ? 0 : fx_.frames.back().beat;
        frame(0.05);
        frame(0.05);
        // At 120 a minute, 0.05 s is 0.1 beat. The first pass holds the first frame after setup,
        // which has no step, so its two frames move the beat by 0.1; later passes move it by 0.2.
        EXPECT_NEAR(fx_.frames.back().beat - before, fx_.frames.size() == 2 ? 0.1 : 0.2, 1e-6) << bpm;
    }
    fx_.setBeatInfo(999.0f, 0.0f);
    double before = fx_.frames.back().beat;
    frame(0.05);
    EXPECT_NEAR(fx_.frames.back().beat - before, 999.0 * 0.05 / 60.0, 1e-6);

    // Once the host moves its bar phase, the beat follows it, counting bar wraps.
    const std::pair<float, double> phases[] = {{0.25f, 1.0}, {0.5f, 2.0}, {0.75f, 3.0}, {0.1f, 4.4}};
    // The expected beat is 4 * (wraps + phase): 0.25 gives 1.0, and the drop from 0.75 to 0.1
    // counts as a wrap, giving 4 * 1.1 = 4.4. The beat jumps to the host's value and drops what
    // its own tempo had gathered.
    for (auto [phase, beat] : phases) {
        fx_.setBeatInfo(120.0f, phase);
        frame();
        EXPECT_NEAR(fx_.frames.back().beat, beat, 1e-5) << phase;
    }
    // A frozen host phase freezes the beat.
    frame(0.5);
    // Its own tempo would have added 0.016 s * 2 = 0.032 beats, far outside the tolerance.
    EXPECT_NEAR(fx_.frames.back().beat, 4.4, 1e-5);
}

TEST_F(FrameClockTest, BassLevelFromTheFirstElevenBins) {
    struct Case {
        float bins;
        float element0;
        float level;
    };
    // Bins 1 to 11 at 0.1 give 0.2, and -0.1 gives the same, so the sign is dropped. Bin 0 is left
    // out: 5.0 there still gives 0.
    const Case cases[] = {{0.5f, 0, 1.0f}, {0.1f, 0, 0.2f}, {-0.1f, 0, 0.2f}, {0, 5.0f, 0}};
    for (const Case& c : cases) {
        fx_.params().setSpectrumElement(0, c.element0);
        for (std::uint32_t k = 1; k < 12; ++k) fx_.params().setSpectrumElement(k, c.bins);
        fx_.params().setSpectrumElement(12, 1.0f);  // beyond the bass band
        frame();
        EXPECT_NEAR(fx_.frames.back().bassLevel, c.level, 1e-6) << c.bins;
    }
}

TEST_F(FrameClockTest, FrameContextAndStateAfterEveryFrame) {
    ASSERT_EQ(frame(), ffgl::kSuccess);
    const fx::FrameContext& f = fx_.frames.back();
    EXPECT_EQ(f.inputTexture, target_->input());
    // The picture covers 16 of the texture's 29 columns and 8 of its 21 rows, so the usable
    // coordinates end below 1.
    EXPECT_FLOAT_EQ(f.maxU, 16.0f / 29.0f);
    EXPECT_FLOAT_EQ(f.maxV, 8.0f / 21.0f);
    EXPECT_EQ(f.viewportWidth, 16);
    EXPECT_EQ(f.viewportHeight, 8);
    EXPECT_EQ(f.hostFramebuffer, target_->framebuffer());
    expectClean();
    // The effect drew red over the target.
    const Image out = target_->readImage();
    EXPECT_EQ(out.at(3, 3)[0], 255);
    EXPECT_EQ(out.at(3, 3)[1], 0);
}

TEST_F(FrameClockTest, BadFramesFailWithoutTouchingState) {
    EXPECT_EQ(fx_.processFrame(nullptr), ffgl::kFail);
    ffgl::ProcessOpenGL noInput{0, nullptr, target_->framebuffer()};
    EXPECT_EQ(fx_.processFrame(&noInput), ffgl::kFail);
    ffgl::Texture* nullEntry[1] = {nullptr};
    ffgl::ProcessOpenGL nullTexture{1, nullEntry, target_->framebuffer()};
    EXPECT_EQ(fx_.processFrame(&nullTexture), ffgl::kFail);
    EXPECT_TRUE(fx_.frames.empty());
    // A 0 x 0 viewport fails after restoring the state.
    glEnable(GL_BLEND);
    EXPECT_EQ(frame(0.016, 0, 0), ffgl::kFail);
    // Blend was on when the frame began, so finding it off shows that the state was reset even
    // though the frame failed.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    expectClean();
    EXPECT_TRUE(fx_.frames.empty());
}

TEST_F(FrameClockTest, FailedOrThrowingBuildShowsTheInputUntilTheNextSetup) {
    for (bool throws : {false, true}) {
        fx_.teardownGL();
        fx_.setupGL(nullptr);
        fx_.buildResult = false;
        fx_.throwOnBuild = throws;
        // Read after teardownGL, which releases as well. The single release expected below leaves
        // no room for a failing build and a release on each of the three frames.
        const int releasesBefore = fx_.releases;
        for (int i = 0; i < 3; ++i) ASSERT_EQ(frame(), ffgl::kSuccess);
        EXPECT_EQ(fx_.releases, releasesBefore + 1) << "released once after the failed build";
        EXPECT_TRUE(fx_.frames.empty());
        expectClean();
        const Image out = target_->readImage();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) ASSERT_EQ(channelDiff(out.at(x, y), target_->picture().at(x, y)), 0);
    }
}

TEST_F(FrameClockTest, TeardownReleasesTheEffectEvenWithoutAFrame) {
    fx_.teardownGL();
    // No frame has run, so nothing was built, yet the effect is still told to release.
    EXPECT_EQ(fx_.releases, 1);
    EXPECT_EQ(fx_.builds, 0);
    EXPECT_EQ(fx_.teardownGL(), ffgl::kSuccess);
    EXPECT_FALSE(fx_.glBuilt());
}

TEST_F(FrameClockTest, ThrowingDrawFallsBackForThatFrameOnly) {
    fx_.throwOnDraw = true;
    ASSERT_EQ(frame(), ffgl::kSuccess);
    expectClean();
    Image out = target_->readImage();
    EXPECT_EQ(channelDiff(out.at(5, 5), target_->picture().at(5, 5)), 0);
    fx_.throwOnDraw = false;
    ASSERT_EQ(frame(), ffgl::kSuccess);
    out = target_->readImage();
    EXPECT_EQ(out.at(5, 5)[0], 255);
    // The throwing draw was recorded as well, so both frames count.
    EXPECT_EQ(fx_.frames.size(), 2u);
}

}  // namespace
}  // namespace splx::test
