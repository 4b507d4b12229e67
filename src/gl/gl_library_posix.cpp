// GL libraries opened by path with dlopen, shared by the Linux and macOS lookups.
#include <dlfcn.h>

#include "gl/gl_library_posix.h"

namespace fx {

GLLibrary::GLLibrary(const char* path) : handle_(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}

GLADapiproc GLLibrary::find(const char* name) const {
    // dlsym with a null handle would search the global scope (RTLD_DEFAULT on some systems).
    if (!handle_ || !name) return nullptr;
    return reinterpret_cast<GLADapiproc>(::dlsym(handle_, name));
}

}  // namespace fx
