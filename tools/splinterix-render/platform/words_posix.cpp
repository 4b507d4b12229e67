/*
 * Supplies the POSIX wording of the help texts and advice that words.h declares: fixed strings,
 * and one function that works a file's mode into its sentence.
 */
#include "splinterix-render/platform/words.h"

#include <cstdio>

namespace splx {

const char* const kModuleHelp =
    "drive a built plug-in module (.so) instead of the linked-in core; its frames then run on the wall "
    "clock, so renders are not repeatable";
const char* const kGpuHelp =
    "list the machine's EGL devices (GPUs, the software renderer); draw on device N of that list "
    "(default: EGL's own choice)";
const char* const kInterruptHelp =
    "Ctrl-C, SIGTERM, SIGHUP and SIGPIPE end a render and leave what was there before.";
const char* const kGetFfmpeg = " (install the ffmpeg package: bash scripts/install-deps.sh demo)";

std::string readOnlyHelp(unsigned mode) {
    // Room for seven octal digits. Mode 0444 reads "444", and the padding makes mode 0 read "000".
    char octal[8];
    std::snprintf(octal, sizeof octal, "%03o", mode);
    return std::string(" (mode ") + octal + "); make it writable (chmod u+w)";
}

}  // namespace splx
