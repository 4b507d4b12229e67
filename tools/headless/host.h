#pragma once
// A headless FFGL 2 host. It talks to a plug-in only through plugMain, either of a module loaded
// with dlopen or of the core linked into this process, and sends the calls in a host's order:
// 0, 34, the queries, 18 with a viewport, then per frame 38 and 37 before 17, and 19, 2 at the end.

#include <cstdint>
#include <string>
#include <vector>

#include <glad/gl.h>

#include "plugin/ffgl.h"

namespace splx {

using PlugMainFn = ffgl::FFMixed (*)(ffgl::FFUInt32, ffgl::FFMixed, void*);

// RGBA8 pixels, row 0 at the bottom (GL order).
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    const std::uint8_t* at(int x, int y) const { return &rgba[(std::size_t(y) * width + x) * 4]; }
    std::uint8_t* at(int x, int y) { return &rgba[(std::size_t(y) * width + x) * 4]; }
};

class PluginModule {
public:
    PluginModule() = default;
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    // The core linked into this process (its frame clock can then be supplied by the host).
    void useInProcess();
    // dlopen()s a module; false with a message when it cannot be loaded or has no plugMain.
    bool load(const std::string& path, std::string* error);
    void unload();
    bool loaded() const { return plugMain_ != nullptr; }

    ffgl::FFMixed call(ffgl::FFUInt32 code, ffgl::FFMixed input, void* instance) const;
    std::uint32_t callUInt(ffgl::FFUInt32 code, std::uint32_t input, void* instance = nullptr) const;
    std::uint32_t callPtr(ffgl::FFUInt32 code, const void* input, void* instance = nullptr) const;
    void setLogCallback(void (*callback)(const char*)) const;

private:
    void* handle_ = nullptr;
    PlugMainFn plugMain_ = nullptr;
    void (*setLog_)(void (*)(const char*)) = nullptr;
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

class HeadlessHost {
public:
    explicit HeadlessHost(const PluginModule& module) : module_(module) {}
    ~HeadlessHost();
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    // 0 and 34; false when the plug-in refuses or is not an FFGL 2 effect.
    bool initialise(std::string* error = nullptr);
    // Every per-parameter query a host makes; askRanges=false leaves out code 41.
    std::vector<ParamInfo> queryParameters(bool askRanges = true);
    int findParameter(const std::string& name);

    // Creates the output target and sends 18. Needs a current GL context.
    void* instantiate(int width, int height);
    bool deinstantiate(void* instance);
    void deinitialise();

    // The input picture, uploaded into a texture larger than the picture (hardware size padded
    // by `pad` pixels), so that its largest texture coordinates are below 1.
    void setInput(const Image& picture, int pad = 13);
    // Replaces the input's pixels in place when the picture has the size of the current input
    // (a new video frame); otherwise the same as setInput.
    void updateInput(const Image& picture, int pad = 13);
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
    void setSpectrum(std::vector<float> bins) { spectrum_ = std::move(bins); }

    // 38, 37, then 17 with the output framebuffer bound and the viewport set. Answers 17's result.
    std::uint32_t processFrame(void* instance);
    Image readOutput() const;
    // The GL state a plug-in must hand back; empty when clean, else one line per difference.
    std::vector<std::string> checkCleanState() const;

    GLuint outputFramebuffer() const { return fbo_; }
    GLuint inputTexture() const { return inputTexture_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    void releaseTarget();

    const PluginModule& module_;
    int width_ = 0, height_ = 0;
    GLuint fbo_ = 0, colour_ = 0;
    GLuint inputTexture_ = 0;
    ffgl::Texture inputRecord_{};
    float bpm_ = 120.0f, barPhase_ = 0.0f;
    std::vector<float> spectrum_;
};

}  // namespace splx
