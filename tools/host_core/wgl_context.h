#pragma once
// A hidden window with an OpenGL core context, made the way a Windows host makes one: a pixel
// format, a legacy context to reach wglCreateContextAttribsARB, then the core context. Shared by
// the DLL's Wine test host and splinterix-render.exe.

#include <windows.h>

#include <string>
#include <vector>

namespace splx {

class WglContext {
public:
    WglContext() = default;
    ~WglContext();
    WglContext(const WglContext&) = delete;
    WglContext& operator=(const WglContext&) = delete;

    // Creates the context at the given version (core profile), makes it current on this thread
    // and loads the host's own GL entry points.
    bool create(int major, int minor, std::string* error);
    void destroy();

    // The display adapters Windows offers, each named once as the system names it; WGL draws on
    // the one the desktop's window is on.
    static std::vector<std::string> adapters();

    int major() const { return major_; }
    int minor() const { return minor_; }
    std::string renderer() const { return renderer_; }

private:
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
    int major_ = 0, minor_ = 0;
    std::string renderer_;
};

}  // namespace splx
