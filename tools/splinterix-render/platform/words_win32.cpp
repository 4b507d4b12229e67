/*
 * Supplies the Windows wording of what words.h declares, all of it fixed text.
 */
#include "splinterix-render/platform/words.h"

namespace splx {

const char* const kModuleHelp =
    "drive a built plug-in module (the .dll) instead of the linked-in core; its frames then run on the "
    "wall clock, so renders are not repeatable";
const char* const kGpuHelp =
    "list Windows' display adapters and the one OpenGL draws on; N is honoured only when it is that one "
    "(Windows, not the tool, gives a program its OpenGL adapter)";
const char* const kInterruptHelp =
    "Ctrl-C, Ctrl-Break and closing the console window end a render and leave what was there before.";
// The leading semicolon lets this follow straight on from the message it completes.
const char* const kGetFfmpeg =
    "; get it with \"winget install ffmpeg\" (then open a new console), or put ffmpeg.exe and ffprobe.exe "
    "on PATH or next to splinterix-render.exe";

// The mode is left unnamed because the advice is the same for every value; the parameter stays so
// that the signature matches words.h.
std::string readOnlyHelp(unsigned) {
    return "; clear its read-only attribute (attrib -r, or the file's Properties)";
}

}  // namespace splx
