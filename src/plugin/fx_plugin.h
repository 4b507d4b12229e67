#pragma once
// The framework class of a plug-in instance: parameters, frame clock and tempo, the first-frame
// GL build, the pass-through fallback and the clean GL state handed back to the host.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "gl/gl.h"
#include "plugin/frame_context.h"
#include "plugin/params.h"
#include "plugin/plugin_config.h"

namespace ffgl {
struct ProcessOpenGL;
struct Viewport;
}  // namespace ffgl

namespace fx {

class Library;

class FxPlugin {
public:
    // An instance of `library`'s plug-in, which it reaches for its registry, host choices, clock,
    // log and GL loader; the library outlives it.
    explicit FxPlugin(Library& library);
    virtual ~FxPlugin();
    FxPlugin(const FxPlugin&) = delete;
    FxPlugin& operator=(const FxPlugin&) = delete;

    // Render thread, host context current.
    virtual std::uint32_t setupGL(const ffgl::Viewport* viewport);
    virtual std::uint32_t teardownGL();
    // Any host thread.
    virtual const char* displayText(std::uint32_t hostIndex);
    virtual std::uint32_t setFloatValue(std::uint32_t hostIndex, float value);
    virtual std::uint32_t setTextValue(std::uint32_t hostIndex, const char* text);
    virtual float floatValue(std::uint32_t hostIndex);
    virtual const char* textValue(std::uint32_t hostIndex);
    // Render thread, host context current, host framebuffer bound.
    virtual std::uint32_t processFrame(const ffgl::ProcessOpenGL* record);

    // The host's tempo and bar phase (code 38), read by the next frame. Any host thread.
    void setBeatInfo(float bpm, float barPhase) {
        tempo_.store(bpm, std::memory_order_relaxed);
        barPhase_.store(barPhase, std::memory_order_relaxed);
    }
    // Codes 21 and 22, and the connection code 17 makes on an instance's first frame. Any host
    // thread: a host may connect from its control thread while another thread renders.
    bool connected() const { return connected_.load(std::memory_order_acquire); }
    void setConnected(bool on) { connected_.store(on, std::memory_order_release); }

    Library& library() { return library_; }
    ParamStore& params() { return params_; }
    const ParamStore& params() const { return params_; }
    bool glBuilt() const { return glBuilt_; }

protected:
    // The effect's three operations; see processFrame for when each is called.
    virtual bool buildGL() = 0;
    virtual void releaseGL() = 0;
    virtual void drawFrame(const FrameContext& frame) = 0;

    // Draws the input over the whole bound target at the given opacity (blending as the caller
    // set it). Nothing when there is no input or no pass-through program.
    void blit(const FrameContext& frame, float opacity);

    // Writes one line to the host's log, headed by the plug-in's name; nothing when the host gave
    // no callback. For a failure the user would otherwise not see: call it once per failure, never
    // per frame. Render thread, holding no lock.
    void logToHost(std::string_view message);
    // buildProgram for buildGL, with the framework's preamble: when the program does not build,
    // the host's log gets a line naming it, the stage that failed and the driver's log (unless
    // this instance has already said why it cannot draw), and the answer is false.
    bool buildEffectProgram(ShaderProgram& program, const ProgramSource& source);

private:
    void advanceClock(FrameContext& frame);
    void advanceTempo(FrameContext& frame);
    float bassLevel() const;
    void buildFramework();
    void drawFallback(const FrameContext& frame);
    // The one line per instance that says why the effect is not drawn: a host that sets the
    // context up again hears the same failure once, not once per setup.
    void reportBuildFailure(std::string_view message);

    Library& library_;
    ParamStore params_;

    bool glReady_ = false;
    bool glBuilt_ = false;
    bool effectReady_ = false;
    bool buildFailureReported_ = false;
    std::atomic<bool> connected_{false};

    ShaderProgram passThrough_;
    struct {
        GLint tex = -1, maxUV = -1, opacity = -1;
    } passThroughAt_;  // located when the program is built
    GLuint emptyVertexArray_ = 0;

    // Clock and tempo: render thread only.
    double lastWallTime_ = 0;
    double effectTime_ = 0;
    double beatPosition_ = 0;
    float lastBarPhase_ = 0;
    double barCount_ = 0;
    bool hostPhaseSeen_ = false;

    // The host's beat info, possibly set from other host threads.
    std::atomic<float> tempo_{120.0f};
    std::atomic<float> barPhase_{0.0f};
};

}  // namespace fx
