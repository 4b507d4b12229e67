#pragma once
// The portable side of an FFGL 2 test host, compiled into both test hosts (the headless Linux host
// and the Windows host). It talks to a plug-in only through plugMain and sends the calls in a real
// host's order: 0, 34, the queries, 18 with a viewport, per frame 38 and 37 before 17 with the
// output framebuffer bound and the viewport set, and 19, 2 at the end. It links none of the
// plug-in's code: only the record layouts of plugin/ffgl.h and the GL loader. Loading the module
// and making the GL context are the per-platform files' business. Every call runs on the thread
// that has the GL context current.

#include <cstdint>
#include <string>
#include <vector>

#include <glad/gl.h>

#include "plugin/ffgl.h"

#if defined(_WIN32)
#define SPLX_HOST_CALL __stdcall  // as hosts declare the exports; x64 ignores it
#else
#define SPLX_HOST_CALL
#endif

namespace splx {

using PlugMainFn = ffgl::FFMixed(SPLX_HOST_CALL*)(ffgl::FFUInt32, ffgl::FFMixed, void*);
using LogFn = void(SPLX_HOST_CALL*)(const char*);
using SetLogCallbackFn = void(SPLX_HOST_CALL*)(LogFn);

// RGBA8 pixels, row 0 at the bottom (GL order).
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    const std::uint8_t* at(int x, int y) const { return &rgba[(std::size_t(y) * width + x) * 4]; }
    std::uint8_t* at(int x, int y) { return &rgba[(std::size_t(y) * width + x) * 4]; }
};

// Largest difference of any channel between two RGBA8 pixels.
inline int channelDiff(const std::uint8_t* a, const std::uint8_t* b) {
    int d = 0;
    for (int c = 0; c < 4; ++c) {
        const int e = a[c] > b[c] ? a[c] - b[c] : b[c] - a[c];
        if (e > d) d = e;
    }
    return d;
}

// The plug-in's two entry points, however the platform file found them.
class PluginEntry {
public:
    bool loaded() const { return plugMain_ != nullptr; }
    bool hasLogCallback() const { return setLog_ != nullptr; }
    void setLogCallback(LogFn callback) const {
        if (setLog_) setLog_(callback);
    }

    ffgl::FFMixed call(ffgl::FFUInt32 code, ffgl::FFMixed input, void* instance = nullptr) const {
        return plugMain_(code, input, instance);
    }
    std::uint32_t callUInt(ffgl::FFUInt32 code, std::uint32_t input, void* instance = nullptr) const {
        return call(code, ffgl::fromUInt(input), instance).UIntValue;
    }
    std::uint32_t callPtr(ffgl::FFUInt32 code, const void* input, void* instance = nullptr) const {
        return call(code, ffgl::fromPointer(input), instance).UIntValue;
    }

protected:
    // Takes the exports the platform file looked up (either may be null); false with a message
    // when there is no plugMain.
    bool bindExports(void* plugMain, void* setLogCallback, std::string* error);
    void clearExports() {
        plugMain_ = nullptr;
        setLog_ = nullptr;
    }

    PlugMainFn plugMain_ = nullptr;
    SetLogCallbackFn setLog_ = nullptr;
};

// What a host reads of one parameter.
struct ParamInfo {
    std::string name;
    std::uint32_t type = 0;
    float defaultValue = 0;
    std::string defaultText;
    float minValue = 0, maxValue = 1;
    std::string group;
    std::vector<std::string> elementNames;
    std::vector<float> elementValues;
    std::uint32_t elementCount = 0;
    std::uint32_t usage = 0;
    std::vector<std::string> extensions;
    std::uint32_t visibility = 0;
};

// The GL state a plug-in must hand back after each call, with `framebuffer` bound and a viewport
// of (0, 0, width, height): empty when clean, else one line per difference.
std::vector<std::string> checkCleanState(GLuint framebuffer, int width, int height);

// A new RGBA8 colour texture of width x height and a framebuffer drawing into it, left bound with
// the viewport set to the whole of it.
void makeOutputTarget(int width, int height, GLuint& framebuffer, GLuint& colour);
// `picture` into the input texture that `record` describes: its pixels replaced in place when the
// picture has the record's size, else a new texture pad pixels larger each way (the old one
// deleted), so that its largest texture coordinates are below 1; with no padding, of exactly the
// picture's size. `wrap` is the new texture's wrap mode. No texture is left bound.
void uploadInput(const Image& picture, int padX, int padY, ffgl::Texture& record,
                 GLint wrap = GL_CLAMP_TO_EDGE);
// The RGBA8 pixels of framebuffer's (0, 0, width, height) into `into`, row 0 at the bottom; the
// caller's read framebuffer stays bound.
void readFramebuffer(GLuint framebuffer, int width, int height, Image& into);

class FfglHost {
public:
    explicit FfglHost(const PluginEntry& plugin) : plugin_(plugin) {}
    // Releases the host's textures and framebuffer: the GL context must still be current.
    ~FfglHost();
    FfglHost(const FfglHost&) = delete;
    FfglHost& operator=(const FfglHost&) = delete;

    // 0 and 34; false when the plug-in refuses or is not an FFGL 2 effect.
    bool initialise(std::string* error = nullptr);
    // Every per-parameter query a host makes (5, 15, 6, 41, 32, 31, 35/36, 45, 50, 43/44);
    // askRanges=false leaves out code 41.
    std::vector<ParamInfo> queryParameters(bool askRanges = true);
    int findParameter(const std::string& name);

    // Creates the output target and sends 18; null when the plug-in refuses.
    void* instantiate(int width, int height);
    bool deinstantiate(void* instance);
    void deinitialise();

    // The input picture, uploaded into a texture larger than the picture (hardware size padded),
    // so that its largest texture coordinates are below 1. Hosts differ: some pad, some hand over
    // a texture of exactly the frame's size (no padding), some leave it repeating (GL_REPEAT).
    void setInput(const Image& picture, int padX = 13, int padY = 13, GLint wrap = GL_CLAMP_TO_EDGE);
    // Replaces the input's pixels in place when the picture has the size of the current input
    // (a new video frame); otherwise the same as setInput.
    void updateInput(const Image& picture);
    void clearInput();

    bool setFloat(void* instance, std::uint32_t hostIndex, float value);
    bool setText(void* instance, std::uint32_t hostIndex, const char* text);
    float getFloat(void* instance, std::uint32_t hostIndex);
    std::string getText(void* instance, std::uint32_t hostIndex);
    std::string display(void* instance, std::uint32_t hostIndex);
    // A button press as hosts send it: 1 then 0.
    void press(void* instance, std::uint32_t hostIndex);

    void setBeat(float bpm, float barPhase) { bpm_ = bpm, barPhase_ = barPhase; }
    // The audio spectrum sent with code 37 before each frame (empty: none sent).
    void setSpectrum(const std::vector<float>& bins) { spectrum_ = bins; }

    // 38, 37, then 17 with the output framebuffer bound and the viewport set. Answers 17's result.
    std::uint32_t processFrame(void* instance);
    // The same with `framebuffer` bound and named in the record instead of the host's target (0:
    // the default framebuffer, as a host drawing into its window sends).
    std::uint32_t processFrameInto(void* instance, GLuint framebuffer);
    // The viewport of the next frames, in the output's corner: a host may draw a layer smaller than
    // its target. 0 x 0: the whole output (the default).
    void setViewport(int width, int height) { viewWidth_ = width, viewHeight_ = height; }
    Image readOutput() const;
    // The same into `into`, whose storage is reused while the output's size stays the same.
    void readOutput(Image& into) const;
    // The framebuffer the plug-in draws into (0 before instantiate).
    GLuint outputFramebuffer() const { return fbo_; }
    // The GL state a plug-in must hand back, for this host's target.
    std::vector<std::string> checkCleanState() const { return splx::checkCleanState(fbo_, width_, height_); }
    // Deletes the host's textures and framebuffer; call it while the context is still current.
    void release();

private:
    void releaseTarget();
    std::uint32_t spectrumIndex();

    const PluginEntry& plugin_;
    int width_ = 0, height_ = 0;
    int viewWidth_ = 0, viewHeight_ = 0;
    GLuint fbo_ = 0, colour_ = 0;
    GLuint inputTexture_ = 0;
    ffgl::Texture inputRecord_{};
    float bpm_ = 120.0f, barPhase_ = 0.0f;
    std::vector<float> spectrum_;
    std::uint32_t spectrumIndex_ = ffgl::kFail;  // the audio spectrum buffer, once found
};

}  // namespace splx
