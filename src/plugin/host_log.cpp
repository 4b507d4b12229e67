/*
 * Builds one bounded line on the stack and hands it to the host's callback, loaded once so a
 * concurrent change cannot null it midway.
 */
#include "plugin/host_log.h"

#include <array>
#include <atomic>

namespace fx {

namespace {
constexpr std::string_view kCut = "...";
}  // namespace

void HostLog::write(std::string_view source, std::string_view message) const {
    const LogCallback callback = callback_.load(std::memory_order_acquire);
    if (!callback) return;
    std::array<char, kMaxLogLine + 1> line{};
    std::size_t n = 0;
    bool cut = false;
    const auto append = [&](std::string_view text) {
        for (char c : text) {
            if (n == kMaxLogLine) {
                cut = true;
                return;
            }
            // Unsigned, so bytes from 0x80 up, as in UTF-8 text, are not taken for control
            // characters.
            const auto byte = static_cast<unsigned char>(c);
            line[n++] = byte < 0x20 || byte == 0x7F ? ' ' : c;
        }
    };
    append(source);
    append(": ");
    append(message);
    if (cut) {
        // Overwrites from index 477; exactly 480 characters pass uncut.
        n = kMaxLogLine - kCut.size();
        for (char c : kCut) line[n++] = c;
    }
    line[n] = '\0';
    callback(line.data());
}

}  // namespace fx
