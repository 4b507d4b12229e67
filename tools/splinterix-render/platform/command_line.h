#pragma once
// The one command-line string a Windows program receives in place of an argument vector, written
// so that the C runtime's parser (and CommandLineToArgvW) gives every argument back byte for byte:
// spaces, quotes, backslashes before quotes and empty arguments included. Pure text, any platform;
// subprocess_win32.cpp converts it to UTF-16 at the call.

#include <string>
#include <vector>

namespace splx {

// argv[0] is the program's path: quoted whole, as Windows reads a program name (no escapes; a
// path holds no '"'). Every other argument is quoted when it is empty or holds a space, tab,
// newline or '"', with the backslashes before a '"' (and before the closing quote) doubled.
std::string windowsCommandLine(const std::vector<std::string>& argv);

}  // namespace splx
