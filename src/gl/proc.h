#pragma once
// The platform's GL entry-point lookup. One implementation per platform (proc_linux.cpp,
// proc_macos.cpp, proc_win32.cpp). The first use is guarded, so any thread may be first.

#include <glad/gl.h>

namespace fx {

GLADapiproc lookupGLProc(const char* name);

}  // namespace fx
