/*
 * Asks the system about the standard streams directly, one call for each question.
 */
#include "splinterix-render/platform/streams.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace splx {

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int standardErrorColumns() {
    winsize ws{};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 ? int(ws.ws_col) : 0;
}

bool standardOutputReaderGone() {
    // No events are requested because poll reports POLLERR and POLLHUP regardless; the zero
    // timeout keeps it from waiting.
    pollfd out{STDOUT_FILENO, 0, 0};
    return ::poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP)) != 0;
}

long readStandardInput(void* buffer, std::size_t bytes, bool& retry) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, bytes);
    retry = n < 0 && errno == EINTR;
    return long(n);
}

}  // namespace splx
