// GL entry points on Windows: wglGetProcAddress for what the driver provides, opengl32.dll's own
// exports for the GL 1.1 core that wglGetProcAddress refuses.
#include <windows.h>

#include <cstdint>

#include "gl/proc.h"

namespace fx {

namespace {

using WglGetProcAddress = PROC(WINAPI*)(LPCSTR);

struct Win32GL {
    HMODULE library = nullptr;
    WglGetProcAddress wglGetProcAddress = nullptr;
};

const Win32GL& win32GL() {
    static const Win32GL gl = [] {
        Win32GL g;
        g.library = LoadLibraryA("opengl32.dll");
        if (g.library)
            g.wglGetProcAddress = reinterpret_cast<WglGetProcAddress>(
                reinterpret_cast<void*>(GetProcAddress(g.library, "wglGetProcAddress")));
        return g;
    }();
    return gl;
}

}  // namespace

GLADapiproc lookupGLProc(const char* name) {
    const Win32GL& gl = win32GL();
    if (!gl.library) return nullptr;
    if (gl.wglGetProcAddress) {
        PROC p = gl.wglGetProcAddress(name);
        const auto bits = reinterpret_cast<std::intptr_t>(p);
        if (bits != 0 && bits != 1 && bits != 2 && bits != 3 && bits != -1)
            return reinterpret_cast<GLADapiproc>(reinterpret_cast<void*>(p));
    }
    return reinterpret_cast<GLADapiproc>(reinterpret_cast<void*>(GetProcAddress(gl.library, name)));
}

}  // namespace fx
