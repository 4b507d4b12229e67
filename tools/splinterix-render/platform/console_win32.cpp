/*
 * Peeks at standard output without consuming data; anything but a pipe, or a failure other than a
 * broken pipe, answers false.
 */
#include "splinterix-render/platform/console.h"

#include <windows.h>

namespace splx {

bool outputReaderGone() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!out || out == INVALID_HANDLE_VALUE || GetFileType(out) != FILE_TYPE_PIPE) return false;
    DWORD available = 0;
    return !PeekNamedPipe(out, nullptr, 0, nullptr, &available, nullptr) &&
           GetLastError() == ERROR_BROKEN_PIPE;
}

}  // namespace splx
