/*
 * Builds an OpenGL core context on a window that is never shown, and lists display adapter names.
 * Creation first clears what an earlier call left, then goes through window, device context, pixel
 * format and a temporary legacy context to the core one; last it loads the GL entry points and
 * checks what the driver gave. Handles go into members as they are obtained, so after a failure
 * part way the destructor still finds and frees them.
 */
#include "host_core/wgl_context.h"

#include <glad/gl.h>

#include <cstdint>

namespace splx {

namespace {

constexpr wchar_t kWindowClass[] = L"SplinterixGlWindow";

// WGL_ARB_create_context and WGL_ARB_create_context_profile.
constexpr int kContextMajorVersion = 0x2091;
constexpr int kContextMinorVersion = 0x2092;
constexpr int kContextProfileMask = 0x9126;
constexpr int kContextCoreProfileBit = 0x0001;
using CreateContextAttribs = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

// The host's own lookup: what the driver gives, else opengl32.dll's exports (the GL 1.1 core).
GLADapiproc lookup(const char* name) {
    // wglGetProcAddress needs a current context and does not return the GL 1.1 functions. Some
    // drivers signal failure with 1, 2, 3 or -1 instead of null, so those values lead to the
    // opengl32.dll export too.
    PROC p = wglGetProcAddress(name);
    const auto bits = reinterpret_cast<std::intptr_t>(p);
    if (bits == 0 || bits == 1 || bits == 2 || bits == 3 || bits == -1) {
        HMODULE gl = GetModuleHandleW(L"opengl32.dll");
        p = gl ? GetProcAddress(gl, name) : nullptr;
    }
    return reinterpret_cast<GLADapiproc>(reinterpret_cast<void*>(p));
}

bool fail(std::string* error, const char* what) {
    if (error) *error = what + std::string(" (error ") + std::to_string(GetLastError()) + ")";
    return false;
}

}  // namespace

WglContext::~WglContext() { destroy(); }

bool WglContext::create(int major, int minor, std::string* error) {
    destroy();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = kWindowClass;
    // The class stays registered after destroy, so a second create in the same process meets
    // ERROR_CLASS_ALREADY_EXISTS and carries on with it.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail(error, "RegisterClassExW failed");
    // Never shown: the host renders into its own framebuffers only.
    window_ = CreateWindowExW(0, kWindowClass, L"splinterix", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr,
                              nullptr, instance, nullptr);
    if (!window_) return fail(error, "CreateWindowExW failed");
    dc_ = GetDC(window_);
    if (!dc_) return fail(error, "GetDC failed");

    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cAlphaBits = 8;
    pfd.cDepthBits = 24;
    pfd.cStencilBits = 8;
    pfd.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(dc_, &pfd);
    if (format == 0) return fail(error, "ChoosePixelFormat found no format");
    // A window's pixel format can be set only once, so a repeated create needs the new window made
    // above.
    if (!SetPixelFormat(dc_, format, &pfd)) return fail(error, "SetPixelFormat failed");

    HGLRC legacy = wglCreateContext(dc_);
    if (!legacy) return fail(error, "wglCreateContext failed");
    if (!wglMakeCurrent(dc_, legacy)) {
        wglDeleteContext(legacy);
        return fail(error, "wglMakeCurrent of the legacy context failed");
    }
    // The lookup works only while the legacy context is current, so it comes before that context
    // is released and deleted.
    auto createAttribs = reinterpret_cast<CreateContextAttribs>(
        reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
    // Name and value pairs, ended by the 0.
    const int attribs[] = {kContextMajorVersion,   major, kContextMinorVersion, minor, kContextProfileMask,
                           kContextCoreProfileBit, 0};
    HGLRC core = createAttribs ? createAttribs(dc_, nullptr, attribs) : nullptr;
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    if (!createAttribs) return fail(error, "no wglCreateContextAttribsARB");
    if (!core) return fail(error, "wglCreateContextAttribsARB refused a core context");
    // Stored before it is made current, so that destroy deletes it if the next call fails.
    context_ = core;
    if (!wglMakeCurrent(dc_, context_)) return fail(error, "wglMakeCurrent of the core context failed");

    if (!gladLoadGL(&lookup)) {
        if (error) *error = "the GL entry points could not be loaded";
        return false;
    }
    glGetIntegerv(GL_MAJOR_VERSION, &major_);
    glGetIntegerv(GL_MINOR_VERSION, &minor_);
    if (auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) renderer_ = r;
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    // The driver may give a newer version than asked: for 4.1, a 4.6 core context passes (46
    // against 41) and a 3.3 one fails (33 against 41).
    if (major_ * 10 + minor_ < major * 10 + minor || !(profile & GL_CONTEXT_CORE_PROFILE_BIT)) {
        if (error)
            *error = "the context is not a " + std::to_string(major) + "." + std::to_string(minor) +
                     " core context";
        return false;
    }
    return true;
}

std::vector<std::string> WglContext::adapters() {
    std::vector<std::string> names;
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &device, 0); ++i) {
        const std::wstring wide = device.DeviceString;
        // The first call measures and the second fills; passing the length explicitly keeps the
        // terminator out of the string.
        std::string name(std::size_t(WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), int(wide.size()), nullptr,
                                                         0, nullptr, nullptr)),
                         '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), int(wide.size()), name.data(), int(name.size()),
                            nullptr, nullptr);
        // An empty name counts as seen, so it is not added.
        bool seen = name.empty();
        for (const std::string& had : names) seen = seen || had == name;
        if (!seen) names.push_back(name);
        device = DISPLAY_DEVICEW{};
        device.cb = sizeof device;
    }
    return names;
}

// The context goes first, then the device context, then the window it belongs to. Nulling the
// handles lets create and the destructor call this again, or before anything was made, with
// nothing to free.
void WglContext::destroy() {
    if (context_) {
        if (wglGetCurrentContext() == context_) wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(context_);
    }
    if (dc_) ReleaseDC(window_, dc_);
    if (window_) DestroyWindow(window_);
    context_ = nullptr;
    dc_ = nullptr;
    window_ = nullptr;
}

}  // namespace splx
