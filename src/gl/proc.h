#pragma once
// The platform's GL entry-point lookup. One implementation per platform (proc_posix.cpp,
// proc_win32.cpp). The first use is guarded, so any thread may be first.

#include <glad/gl.h>

namespace fx {

GLADapiproc lookupGLProc(const char* name);

}  // namespace fx
