/*
 * Asks Windows about the standard handles, looking each one up again at every call.
 */
#include "splinterix-render/platform/streams.h"

#include <windows.h>

namespace splx {

// GetConsoleMode fails on a handle that is no console, so error output sent to a file or pipe
// gives false.
bool standardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int standardErrorColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    // Both edges belong to the window: Left 0 and Right 119 make 120 columns.
    return int(info.srWindow.Right - info.srWindow.Left + 1);
}

bool standardOutputReaderGone() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!out || out == INVALID_HANDLE_VALUE || GetFileType(out) != FILE_TYPE_PIPE) return false;
    DWORD available = 0;
    return !PeekNamedPipe(out, nullptr, 0, nullptr, &available, nullptr) &&
           GetLastError() == ERROR_BROKEN_PIPE;
}

// A pipe whose writer ended reads as its end, as it does on Linux.
long readStandardInput(void* buffer, std::size_t bytes, bool& retry) {
    retry = false;
    // ReadFile takes a 32-bit count; this cap also keeps the result within Windows' 32-bit long.
    constexpr std::size_t kMaxRead = 1u << 30;
    DWORD got = 0;
    if (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, DWORD(bytes < kMaxRead ? bytes : kMaxRead), &got,
                 nullptr))
        return long(got);
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

}  // namespace splx
