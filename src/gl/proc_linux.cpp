// GL entry points on Linux. The module links neither libGL nor libEGL: when an EGL context is
// current the names come from eglGetProcAddress, otherwise from glXGetProcAddressARB.
#include "gl/gl_library_posix.h"
#include "gl/proc.h"

namespace fx {

namespace {

using GetProc = GLADapiproc (*)(const char*);
using GetCurrentContext = void* (*)();

struct LinuxGL {
    GetProc eglGetProcAddress = nullptr;
    GetCurrentContext eglGetCurrentContext = nullptr;
    GetProc glXGetProcAddressARB = nullptr;
};

const LinuxGL& linuxGL() {
    static const LinuxGL gl = [] {
        LinuxGL g;
        const GLLibrary egl("libEGL.so.1");
        g.eglGetProcAddress = reinterpret_cast<GetProc>(egl.find("eglGetProcAddress"));
        g.eglGetCurrentContext = reinterpret_cast<GetCurrentContext>(egl.find("eglGetCurrentContext"));
        GLLibrary glx("libGLX.so.0");
        if (!glx.isOpen()) glx = GLLibrary("libGL.so.1");
        g.glXGetProcAddressARB = reinterpret_cast<GetProc>(glx.find("glXGetProcAddressARB"));
        return g;
    }();
    return gl;
}

}  // namespace

GLADapiproc lookupGLProc(const char* name) {
    const LinuxGL& gl = linuxGL();
    if (gl.eglGetCurrentContext && gl.eglGetProcAddress && gl.eglGetCurrentContext())
        return gl.eglGetProcAddress(name);
    if (gl.glXGetProcAddressARB) return gl.glXGetProcAddressARB(name);
    return nullptr;
}

}  // namespace fx
