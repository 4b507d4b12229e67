/*
 * Polls standard output without waiting and looks for an error or hang-up.
 */
#include "splinterix-render/platform/console.h"

#include <poll.h>
#include <unistd.h>

namespace splx {

bool outputReaderGone() {
    pollfd out{STDOUT_FILENO, 0, 0};
    return poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP)) != 0;
}

}  // namespace splx
