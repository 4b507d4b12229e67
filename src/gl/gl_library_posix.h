#pragma once
// A GL library opened at run time by path, its exports found with dlsym; nothing is linked. On
// macOS this is the whole lookup (the OpenGL framework exports every core entry point); on Linux
// it reaches libEGL and libGLX. Not built on Windows.

#include <glad/gl.h>

namespace fx {

// The library stays open for the life of the process, since the entry points taken from it must
// outlive every caller.
class GLLibrary {
public:
    explicit GLLibrary(const char* path);
    bool isOpen() const { return handle_ != nullptr; }
    // Nothing for every name when the library did not open: never the process's global scope.
    GLADapiproc find(const char* name) const;

private:
    void* handle_ = nullptr;
};

}  // namespace fx
