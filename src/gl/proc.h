#pragma once
// The platform's GL entry-point lookup. One implementation per platform (proc_linux.cpp,
// proc_macos.cpp, proc_win32.cpp). The first use is guarded, so any thread may be first.

#include <glad/gl.h>

namespace fx {

GLADapiproc lookupGLProc(const char* name);

#if !defined(_WIN32)
// A GL library opened at run time by path, its exports found with dlsym; nothing is linked. On
// macOS this is the whole lookup (the OpenGL framework exports every core entry point); on Linux
// it reaches libEGL and libGLX. The library stays open for the life of the process, since the
// entry points taken from it must outlive every caller.
class GLLibrary {
public:
    explicit GLLibrary(const char* path);
    bool isOpen() const { return handle_ != nullptr; }
    // Nothing for every name when the library did not open: never the process's global scope.
    GLADapiproc find(const char* name) const;

private:
    void* handle_ = nullptr;
};
#endif

}  // namespace fx
