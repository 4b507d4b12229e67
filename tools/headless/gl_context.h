#pragma once
// The GL core context the headless host draws in, without a window of its own on screen. One file
// per platform: EGL's surfaceless platform or an EGL device (gl_context_posix.cpp, Mesa llvmpipe
// here); on Windows a hidden window's WGL context (gl_context_win32.cpp).

#include <string>
#include <vector>

namespace splx {

class GlContext {
public:
    GlContext() = default;
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // Creates the context, makes it current on this thread and loads the host's GL entry points.
    // device: one of devices() by its place; -1: the platform's own choice (EGL's surfaceless
    // platform). Windows gives a program no choice: a device other than the one OpenGL draws on
    // is refused, with what decides it.
    bool create(int major = 4, int minor = 1, std::string* error = nullptr, int device = -1);
    void destroy();
    bool valid() const { return context_ != nullptr; }

    // The devices `device` chooses among: the machine's EGL devices (GPUs and the software
    // renderer, each by its DRM node or "software renderer"), or Windows' display adapters with the
    // one OpenGL draws on marked. `note` gets what a listing should add: on Windows, what OpenGL
    // draws with and what chooses it; empty elsewhere. Empty when none can be listed.
    static std::vector<std::string> devices(std::string* note = nullptr);

private:
    void* display_ = nullptr;
    void* context_ = nullptr;
};

}  // namespace splx
