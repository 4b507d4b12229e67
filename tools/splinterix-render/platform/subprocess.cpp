// What every platform's child process shares: its end, and the last lines of its error output.
#include "splinterix-render/platform/subprocess.h"

#include <cstring>

namespace splx {

// Ending a running child also joins its reader thread; destroying a std::thread that is still
// joinable would terminate the tool.
Subprocess::~Subprocess() {
    if (pid_ > 0) kill();
    closeFd(stdinFd_);
    closeFd(stdoutFd_);
}

void Subprocess::closeStdin() { closeFd(stdinFd_); }

// With no child started the status is still -1, so the answer is false; a repeated call gives the
// first answer again.
bool Subprocess::finish() {
    reap(false);
    return exitStatus_ == 0;
}

void Subprocess::kill() { reap(true); }

std::string Subprocess::lastErrorLine() const {
    std::size_t end = stderrText_.size();
    while (end > 0 && std::strchr("\r\n \t", stderrText_[end - 1])) --end;
    // For "a\nb\n\n" `end` has moved back to 3, the newline before it is at 1, and "b" is
    // returned.
    const std::size_t newline = end > 0 ? stderrText_.rfind('\n', end - 1) : std::string::npos;
    const std::size_t from = newline == std::string::npos ? 0 : newline + 1;
    return stderrText_.substr(from, end - from);
}

std::vector<std::string> Subprocess::lastErrorLines(int count) const {
    std::vector<std::string> lines;
    std::size_t end = stderrText_.size();
    // Walks backwards and inserts at the front, which leaves the oldest line first; blank lines do
    // not use up `count`.
    while (end > 0 && int(lines.size()) < count) {
        const std::size_t newline = stderrText_.rfind('\n', end - 1);
        const std::size_t from = newline == std::string::npos ? 0 : newline + 1;
        std::string line = stderrText_.substr(from, end - from);
        while (!line.empty() && std::strchr("\r \t", line.back())) line.pop_back();
        if (!line.empty()) lines.insert(lines.begin(), std::move(line));
        end = newline == std::string::npos ? 0 : newline;
    }
    return lines;
}

}  // namespace splx
