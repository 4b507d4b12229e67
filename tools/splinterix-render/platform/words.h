#pragma once
// What the tool says in the platform's own terms: its help and the ways out its messages suggest,
// as a user of that platform takes them (words_posix.cpp, words_win32.cpp).

#include <string>

namespace splx {

// --module's --help text: the kind of file it loads.
extern const char* const kModuleHelp;
// --gpu's --help text: what it lists and what it chooses.
extern const char* const kGpuHelp;
// --help's line on what ends a render.
extern const char* const kInterruptHelp;
// Said after "ffmpeg not found ...": how to get it.
extern const char* const kGetFfmpeg;
// Said after "FILE is read-only": its mode where there is one, and how to make it writable.
std::string readOnlyHelp(unsigned mode);

}  // namespace splx
