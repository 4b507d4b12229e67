// GL entry points on Linux. The module links neither libGL nor libEGL: when an EGL context is
// current the names come from eglGetProcAddress, otherwise from glXGetProcAddressARB.
#include <dlfcn.h>

#include <mutex>

#include "gl/proc.h"

namespace fx {

namespace {

using GetProc = GLADapiproc (*)(const char*);
using GetCurrentContext = void* (*)();

struct PosixGL {
    GetProc eglGetProcAddress = nullptr;
    GetCurrentContext eglGetCurrentContext = nullptr;
    GetProc glXGetProcAddressARB = nullptr;
};

const PosixGL& posixGL() {
    static const PosixGL gl = [] {
        PosixGL g;
        if (void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL)) {
            g.eglGetProcAddress = reinterpret_cast<GetProc>(dlsym(egl, "eglGetProcAddress"));
            g.eglGetCurrentContext =
                reinterpret_cast<GetCurrentContext>(dlsym(egl, "eglGetCurrentContext"));
        }
        void* glx = dlopen("libGLX.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!glx) glx = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
        if (glx)
            g.glXGetProcAddressARB = reinterpret_cast<GetProc>(dlsym(glx, "glXGetProcAddressARB"));
        return g;
    }();
    return gl;
}

}  // namespace

GLADapiproc lookupGLProc(const char* name) {
    const PosixGL& gl = posixGL();
    if (gl.eglGetCurrentContext && gl.eglGetProcAddress && gl.eglGetCurrentContext())
        return gl.eglGetProcAddress(name);
    if (gl.glXGetProcAddressARB) return gl.glXGetProcAddressARB(name);
    return nullptr;
}

}  // namespace fx
