#pragma once
// Where the Windows tool looks for the programs it runs (ffmpeg and ffprobe), and what it says when
// one is not there. Pure text over what the caller read from the system, so any platform tests it.

#include <functional>
#include <string>
#include <vector>

namespace splx {

// The environment variable that names a program's file: SPLX_FFMPEG for "ffmpeg".
std::string programVariable(const std::string& name);

// The folders of a Windows PATH value, in order: parted at ';', quotes around a folder removed,
// empty entries dropped.
std::vector<std::string> windowsPathFolders(const std::string& path);

struct ProgramSearch {
    std::string found;   // the file, empty when none was found
    std::string looked;  // where the search looked, for the message when nothing was found
};

// The file `name` runs: a name with a folder (a '\', '/' or ':') is taken as it is; otherwise the
// file in the variable programVariable(name), else NAME.exe in the tool's folder, else in each
// folder of PATH in order. The current folder is not searched: a clip folder's stray ffmpeg.exe
// does not run. `exists` answers whether a path is a file.
ProgramSearch searchProgram(const std::string& name, const std::string& variableValue,
                            const std::string& toolFolder, const std::string& pathValue,
                            const std::function<bool(const std::string&)>& exists);

// False when Windows would run the file through cmd.exe (.bat, .cmd) or as a script: only .exe and
// .com are started, so that no file name passed as an argument is ever read by a shell.
bool runsWithoutShell(const std::string& program);

}  // namespace splx
