#pragma once
// The Windows side of an FFGL 2 host: the DLL loaded with LoadLibraryW and reached only through
// its exports, and the host sequence of a real host: 0, 34, the queries, 18 with a viewport, per
// frame 38 and 37 then 17 with the output framebuffer bound and the viewport set, then 19 and 2.
// Every call runs on the thread that has the WGL context current.

#include <windows.h>

#include <glad/gl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/ffgl.h"

namespace winhost {

// On x64 __stdcall is ignored; it is spelled out as hosts declare it.
using PlugMainFn = ffgl::FFMixed(__stdcall*)(ffgl::FFUInt32, ffgl::FFMixed, void*);
using LogFn = void(__stdcall*)(const char*);
using SetLogCallbackFn = void(__stdcall*)(LogFn);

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
    ~PluginModule() { unload(); }
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    // LoadLibraryW and the two exports; false with a message when the DLL or plugMain is missing.
    bool load(const std::wstring& path, std::string* error);
    // FreeLibrary; answers its result (true when nothing was loaded).
    bool unload();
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

private:
    HMODULE handle_ = nullptr;
    PlugMainFn plugMain_ = nullptr;
    SetLogCallbackFn setLog_ = nullptr;
};

// What a host reads of one parameter.
struct ParamInfo {
    std::string name;
    std::uint32_t type = 0;
    std::uint32_t usage = 0;
    std::uint32_t elementCount = 0;
    std::vector<std::string> elementNames;
    std::vector<std::string> extensions;
};

class Host {
public:
    explicit Host(const PluginModule& module) : module_(module) {}
    ~Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Every per-parameter query a host makes (5, 15, 6, 41, 32, 31, 35/36, 45, 50, 43/44).
    std::vector<ParamInfo> queryParameters();

    // The input texture, larger than the picture, so that its largest texture coordinates are
    // below 1. Needs a current context.
    void setInput(const Image& picture, int padX, int padY);
    // Creates the output framebuffer and sends 18; null when the plug-in refuses.
    void* instantiate(int width, int height);

    bool setFloat(void* instance, std::uint32_t hostIndex, float value) const;
    bool setText(void* instance, std::uint32_t hostIndex, const char* text) const;
    void setSpectrum(float level) { spectrum_ = level; }
    // 38, 37 for every spectrum element, then 17. Answers 17's result.
    std::uint32_t processFrame(void* instance);
    Image readOutput() const;
    // The GL state a plug-in must hand back; empty when clean, else one line per difference.
    std::vector<std::string> checkCleanState() const;
    // Deletes the host's textures and framebuffer; call it while the context is still current.
    void release();

private:
    const PluginModule& module_;
    int width_ = 0, height_ = 0;
    GLuint fbo_ = 0, colour_ = 0, input_ = 0;
    ffgl::Texture inputRecord_{};
    std::uint32_t spectrumIndex_ = ffgl::kFail;
    std::uint32_t spectrumSize_ = 0;
    float spectrum_ = 0;
};

}  // namespace winhost
