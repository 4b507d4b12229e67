// GL entry points on macOS: the system OpenGL framework, opened at run time and never linked,
// exports every core entry point up to 4.1 under its own name.
#include "gl/gl_library_posix.h"
#include "gl/proc.h"

namespace fx {

namespace {
constexpr const char* kOpenGLFramework = "/System/Library/Frameworks/OpenGL.framework/OpenGL";
}  // namespace

GLADapiproc lookupGLProc(const char* name) {
    static const GLLibrary framework(kOpenGLFramework);
    return framework.find(name);
}

}  // namespace fx
