#include "plugin/host_log.h"

#include <array>
#include <atomic>

namespace fx {

namespace {

constexpr std::string_view kCut = "...";

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// A long line loses its middle: its start says what failed and its end why (a path to a file
// comes before the reason), so both are kept. The cut falls between characters, not inside one.
void HostLog::write(std::string_view source, std::string_view message) const {
    const LogCallback callback = callback_.load(std::memory_order_acquire);
    if (!callback) return;
    std::array<char, kMaxLogLine + 1> line{};
    std::size_t n = 0;
    const auto append = [&](std::string_view text) {
        for (char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            line[n++] = byte < 0x20 || byte == 0x7F ? ' ' : c;
        }
    };
    constexpr std::string_view kSeparator = ": ";
    // The source is a plug-in's name; should it ever be long, it gives way first.
    if (source.size() > kMaxLogLine / 4) source = source.substr(0, kMaxLogLine / 4);
    append(source);
    append(kSeparator);
    const std::size_t room = kMaxLogLine - n;
    if (message.size() <= room) {
        append(message);
    } else {
        const std::size_t kept = room - kCut.size();
        std::size_t head = kept - kept / 2;
        while (head > 0 && continuationByte(message[head])) --head;
        std::size_t tailStart = message.size() - kept / 2;
        while (tailStart < message.size() && continuationByte(message[tailStart])) ++tailStart;
        append(message.substr(0, head));
        append(kCut);
        append(message.substr(tailStart));
    }
    line[n] = '\0';
    callback(line.data());
}

}  // namespace fx
