#pragma once
// The framework class of a plug-in instance: parameters, frame clock and tempo, the first-frame
// GL build, the pass-through fallback and the clean GL state handed back to the host.

#include <atomic>
#include <cstdint>
#include <string>

#include "gl/gl.h"
#include "plugin/frame_context.h"
#include "plugin/params.h"

namespace ffgl {
struct ProcessOpenGL;
struct Viewport;
}  // namespace ffgl

namespace fx {

struct PluginConfig {
    const ParamDescriptor* table;
    std::uint32_t rowCount;
};

class FxPlugin {
public:
    explicit FxPlugin(const PluginConfig& config);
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

    // What the host tells every instance (stored; the frame reads tempo and bar phase).
    void setHostTime(double seconds) { hostTime_.store(seconds, std::memory_order_relaxed); }
    void setBeatInfo(float bpm, float barPhase) {
        tempo_.store(bpm, std::memory_order_relaxed);
        barPhase_.store(barPhase, std::memory_order_relaxed);
    }
    void setHostInfo(const char* name, const char* version);
    void setSampleRate(std::uint32_t rate) { sampleRate_.store(rate, std::memory_order_relaxed); }
    void resize(std::uint32_t width, std::uint32_t height) {
        resizedWidth_ = width;
        resizedHeight_ = height;
    }
    bool connected() const { return connected_; }
    void setConnected(bool on) { connected_ = on; }

    ParamStore& params() { return params_; }
    const ParamStore& params() const { return params_; }
    bool glReady() const { return glReady_; }
    bool glBuilt() const { return glBuilt_; }
    bool effectReady() const { return effectReady_; }

protected:
    // The effect's three operations; see processFrame for when each is called.
    virtual bool buildGL() = 0;
    virtual void releaseGL() = 0;
    virtual void drawFrame(const FrameContext& frame) = 0;

    // Draws the input over the whole bound target at the given opacity (blending as the caller
    // set it). Nothing when there is no input or no pass-through program.
    void blit(const FrameContext& frame, float opacity);

private:
    void advanceClock(FrameContext& frame);
    void advanceTempo(FrameContext& frame);
    float bassLevel() const;
    void buildFramework();
    void drawFallback(const FrameContext& frame);

    ParamStore params_;

    bool glReady_ = false;
    bool glBuilt_ = false;
    bool effectReady_ = false;
    bool connected_ = false;

    ShaderProgram passThrough_;
    GLuint emptyVertexArray_ = 0;

    // Clock and tempo: render thread only.
    double lastWallTime_ = 0;
    double effectTime_ = 0;
    double beatPosition_ = 0;
    float lastBarPhase_ = 0;
    double barCount_ = 0;
    bool hostPhaseSeen_ = false;

    // Host-provided values, possibly set from other host threads.
    std::atomic<double> hostTime_{0};
    std::atomic<float> tempo_{120.0f};
    std::atomic<float> barPhase_{0.0f};
    std::atomic<std::uint32_t> sampleRate_{0};
    std::string hostName_, hostVersion_;
    std::uint32_t resizedWidth_ = 0, resizedHeight_ = 0;
};

// Creates the effect instance (defined by the effect). Never makes a GL call.
FxPlugin* createEffectInstance();

}  // namespace fx
