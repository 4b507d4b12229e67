/*
 * Runs one plug-in instance from context set-up through each frame to teardown. setupGL only loads
 * the entry points and resets flags; the first usable processFrame then builds the programs, and
 * later frames reuse them. Each frame takes its input from the host's record, advances clock and
 * tempo, reads the bass level and calls the effect's drawFrame, falling back to a plain copy of
 * the input when the effect is not ready or throws. Parameter calls pass straight to params_,
 * while beat info arrives through two atomics read once per frame.
 */
#include "plugin/fx_plugin.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "plugin/clock.h"
#include "plugin/ffgl.h"
#include "plugin/gl_state.h"
#include "plugin/library.h"

namespace fx {

namespace {

constexpr double kClipStartGap = 0.6;  // seconds without frames that count as a new clip
// Seconds. A stall moves effect time on by at most this much: a 0.3 s gap counts as 0.1 s.
constexpr double kMaxFrameStep = 0.1;
constexpr std::uint32_t kBassBins = 12;  // elements 1..11 of the spectrum make the bass level

}  // namespace

// params_ is built from library_, so library_ must stay declared before it in the class.
FxPlugin::FxPlugin(Library& library) : library_(library), params_(library_.registry, library_.hostChoices) {}

FxPlugin::~FxPlugin() = default;

// Succeeds even when the loader fails; processFrame then answers kFail for as long as glReady_ is
// false. Zeroing lastWallTime_ makes the next frame a clip start, while effectTime_ carries on
// from where it was.
std::uint32_t FxPlugin::setupGL(const ffgl::Viewport*) {
    glReady_ = library_.gl.load();
    glBuilt_ = false;
    effectReady_ = false;
    lastWallTime_ = 0;
    return ffgl::kSuccess;
}

std::uint32_t FxPlugin::teardownGL() {
    // Without loaded entry points no GL call may be made, and nothing can have been built.
    if (glReady_) {
        try {
            // Runs even if no frame was ever built, and again after a failed build has already
            // released, so an effect's releaseGL must cope with both. A throw must not keep the
            // framework's own objects from being released.
            releaseGL();
        } catch (...) {
        }
        release(passThrough_);
        releaseEmptyVertexArray(emptyVertexArray_);
        drainGLErrors();
    }
    glBuilt_ = false;
    effectReady_ = false;
    return ffgl::kSuccess;
}

const char* FxPlugin::displayText(std::uint32_t hostIndex) { return params_.displayText(hostIndex); }
std::uint32_t FxPlugin::setFloatValue(std::uint32_t hostIndex, float value) {
    return params_.setFloatValue(hostIndex, value);
}
std::uint32_t FxPlugin::setTextValue(std::uint32_t hostIndex, const char* text) {
    return params_.setTextValue(hostIndex, text);
}
float FxPlugin::floatValue(std::uint32_t hostIndex) { return params_.floatValue(hostIndex); }
const char* FxPlugin::textValue(std::uint32_t hostIndex) { return params_.textValue(hostIndex); }

// The first frame after set-up has step 0 and marks a clip start. After that a 0.016 s gap steps
// 0.016, and a gap of 1 s marks a clip start and steps 0.1. Time beyond the cap is dropped, not
// caught up later.
void FxPlugin::advanceClock(FrameContext& frame) {
    const double now = library_.frameClock.seconds();
    double step = 0;
    if (lastWallTime_ > 0) {
        const double gap = now - lastWallTime_;
        if (gap > kClipStartGap) {
            frame.clipStart = 1;
            step = kMaxFrameStep;
        } else {
            frame.clipStart = 0;
            // The lower bound keeps effect time from running backwards.
            step = std::clamp(gap, 0.0, kMaxFrameStep);
        }
    } else {
        frame.clipStart = 1;
    }
    lastWallTime_ = now;
    effectTime_ += step;
    frame.time = effectTime_;
    frame.deltaTime = static_cast<float>(step);
}

void FxPlugin::advanceTempo(FrameContext& frame) {
    const float hostTempo = tempo_.load(std::memory_order_relaxed);
    // NaN, infinity and tempos outside 1 to 1000 (both ends excluded) fall back to 120.
    const double tempo = std::isfinite(hostTempo) && hostTempo > 1 && hostTempo < 1000 ? hostTempo : 120.0;
    const float phase = barPhase_.load(std::memory_order_relaxed);
    // Only a changed phase counts as news from the host. One that stays at its initial 0 therefore
    // never sets hostPhaseSeen_, and the beat runs on tempo instead.
    if (std::isfinite(phase) && std::fabs(phase - lastBarPhase_) > 0.000001f) {
        // A drop of more than half a bar is a wrap: from 0.98 to 0.02 the first bar ends and the
        // beat goes from 3.92 to 4.08. A smaller step back stays in the same bar and moves the
        // beat back.
        if (phase < lastBarPhase_ - 0.5f) barCount_ += 1;
        hostPhaseSeen_ = true;
        lastBarPhase_ = phase;
        beatPosition_ = (double(phase) + barCount_) * 4.0;
    } else if (!hostPhaseSeen_) {
        // At 120 a 0.1 s step adds 0.2 beats. Once a host phase has been seen this branch is
        // closed, so an unchanged phase holds the beat still.
        beatPosition_ += tempo * frame.deltaTime / 60.0;
    }
    frame.beat = beatPosition_;
}

// Twice the mean magnitude of 11 elements, leaving out element 0: a mean of 0.25 gives 0.5, and
// 0.5 or more gives 1.
float FxPlugin::bassLevel() const {
    static_assert(kAudioFftElements >= kBassBins, "the spectrum holds every bass bin");
    double sum = 0;
    for (std::uint32_t k = 1; k < kBassBins; ++k) sum += std::fabs(double(params_.spectrum(k)));
    const float mean = static_cast<float>(sum / double(kBassBins - 1));
    const float level = 2.0f * mean;
    // An infinite level becomes 1; NaN fails the comparison and becomes 0.
    return std::isfinite(level) ? std::min(1.0f, level) : (level > 0 ? 1.0f : 0.0f);
}

void FxPlugin::logToHost(std::string_view message) { library_.hostLog.write(library_.config.name, message); }

void FxPlugin::reportBuildFailure(std::string_view message) {
    if (buildFailureReported_) return;
    buildFailureReported_ = true;
    logToHost(message);
}

bool FxPlugin::buildEffectProgram(ShaderProgram& program, const ProgramSource& source) {
    std::string error;
    if (buildProgram(program, kGlslPreamble, source.vertexBody, source.fragmentBody, &error)) return true;
    // The driver's text goes last because HostLog cuts long lines at the end, so the program's
    // name survives.
    std::string line = "the ";
    line.append(source.name).append(" program did not build, the input is shown unchanged: ");
    line += error;
    reportBuildFailure(line);
    return false;
}

void FxPlugin::buildFramework() {
    // Set before any work, so a failed build is not tried again on every frame; only setupGL or
    // teardownGL clears it.
    glBuilt_ = true;
    effectReady_ = false;
    std::string failure;
    try {
        createEmptyVertexArray(emptyVertexArray_);
        std::string error;
        // A program kept from an earlier set-up is reused along with its uniform locations.
        if (!passThrough_.name &&
            buildProgram(passThrough_, kGlslPreamble, kFullscreenVertexBody, kPassThroughBody, &error)) {
            passThroughAt_.tex = uniformLocation(passThrough_, "uTex");
            passThroughAt_.maxUV = uniformLocation(passThrough_, "uMaxUV");
            passThroughAt_.opacity = uniformLocation(passThrough_, "uOp");
        }
        if (!passThrough_.name)
            failure = "the pass-through program did not build, the output stays transparent: " + error;
        else if (!emptyVertexArray_)
            failure = "no vertex array could be made, the output stays transparent";
        else if (!(effectReady_ = buildGL()))
            failure = "the effect could not set up its GL objects, the input is shown unchanged";
    } catch (const std::exception& e) {
        effectReady_ = false;
        failure = std::string("the effect's GL set-up failed, the input is shown unchanged: ") + e.what();
    } catch (...) {
        effectReady_ = false;
        failure = "the effect's GL set-up failed, the input is shown unchanged";
    }
    if (effectReady_) return;
    try {
        // Also reached when buildGL failed halfway or was never called, so releaseGL must accept
        // partly made objects.
        releaseGL();
    } catch (...) {
    }
    // A no-op when the effect has already named what failed.
    reportBuildFailure(failure);
}

// Leaves its program and texture bound; the frame's GLState unbinds them when it closes.
void FxPlugin::blit(const FrameContext& frame, float opacity) {
    if (!frame.inputTexture || !passThrough_.name) return;
    glUseProgram(passThrough_.name);
    bindTexture(0, frame.inputTexture);
    glUniform1i(passThroughAt_.tex, 0);
    glUniform2f(passThroughAt_.maxUV, frame.maxU, frame.maxV);
    glUniform1f(passThroughAt_.opacity, opacity);
    drawFullscreen(emptyVertexArray_);
}

void FxPlugin::drawFallback(const FrameContext& frame) {
    // A draw that threw may have left any state behind; the copy must still show every channel.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (frame.inputTexture && passThrough_.name) {
        blit(frame, 1.0f);
    } else {
        // The colour mask applies to clears too, so it has to be opened before this.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
}

std::uint32_t FxPlugin::processFrame(const ffgl::ProcessOpenGL* record) {
    if (!record) return ffgl::kFail;
    FrameContext frame;
    if (record->numInputTextures != 0 && record->inputTextures && record->inputTextures[0]) {
        const ffgl::Texture& t = *record->inputTextures[0];
        frame.inputTexture = t.Handle;
        frame.maxU = t.HardwareWidth ? float(t.Width) / float(t.HardwareWidth) : 1.0f;
        frame.maxV = t.HardwareHeight ? float(t.Height) / float(t.HardwareHeight) : 1.0f;
    }
    // Tested before GLState exists, since its constructor already calls GL.
    if (!frame.inputTexture || !glReady_) return ffgl::kFail;

    // Errors the host left pending would otherwise be mistaken for this frame's.
    drainGLErrors();
    // From here on every return runs the guard's destructor, which hands back the clean state.
    GLState state(record->HostFBO);
    frame.hostFramebuffer = state.framebuffer();
    frame.viewportX = state.viewport()[0];
    frame.viewportY = state.viewport()[1];
    frame.viewportWidth = state.viewport()[2];
    frame.viewportHeight = state.viewport()[3];
    // Leaves before the clock moves, so a run of such frames longer than 0.6 s makes the next
    // drawn one a clip start.
    if (frame.viewportWidth < 1 || frame.viewportHeight < 1) return ffgl::kFail;

    advanceClock(frame);
    // Needs the deltaTime that advanceClock has just set.
    advanceTempo(frame);

    if (!glBuilt_) {
        buildFramework();
        state.rebindTarget();
    }
    frame.bassLevel = bassLevel();

    bool drawn = false;
    if (effectReady_) {
        try {
            drawFrame(frame);
            drawn = true;
        } catch (...) {
        }
        // The effect may have left its own framebuffer or a scissor box in force; both must go
        // before the fallback draws, or the copy would miss the host's target or be clipped.
        state.rebindTarget();
        glDisable(GL_SCISSOR_TEST);
    }
    if (!drawn) drawFallback(frame);
    return ffgl::kSuccess;
}

}  // namespace fx
