#pragma once
// The host's log: the callback a host hands over with SetLogCallback, and the one way this system
// writes to it. A line is written only for a failure the user would otherwise not see.

#include <atomic>
#include <cstddef>
#include <string_view>

namespace fx {

// On Windows the host declares the callback __stdcall, which x64 ignores.
using LogCallback = void (*)(const char* message);

// Longest line handed to the host: a driver's compile log can run to kilobytes.
inline constexpr std::size_t kMaxLogLine = 480;

// The callback one library writes to; owned by the library (plugin/library.h).
class HostLog {
public:
    // Any thread; the callback stays in force for the life of the library. Null stops logging.
    void setCallback(LogCallback callback) { callback_.store(callback, std::memory_order_release); }
    // Writes "<source>: <message>" as one line (line breaks and control characters become
    // spaces; a longer message loses its middle, marked "...", and keeps its start and its end,
    // where a reason follows a path). Nothing when the host gave no callback.
    // Allocates nothing. The caller must hold no lock that another thread may wait on: the
    // host's callback may take its time.
    void write(std::string_view source, std::string_view message) const;

private:
    std::atomic<LogCallback> callback_{nullptr};
};

}  // namespace fx
