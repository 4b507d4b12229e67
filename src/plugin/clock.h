#pragma once
// The monotonic clock the frame processing reads. An in-process host (the tools, the tests) may
// supply its own frame clock through the library it holds, so that renders are deterministic; the
// module's exported interface stays plugMain and SetLogCallback.

#include <atomic>

namespace fx {

using FrameClock = double (*)(void* user);

// The clock one library's instances read; owned by the library (plugin/library.h).
class FrameClockSource {
public:
    double seconds() const;
    // nullptr restores the steady clock. Call before frames are processed, not during.
    void set(FrameClock clock, void* user) {
        user_.store(user, std::memory_order_relaxed);
        clock_.store(clock, std::memory_order_release);
    }

private:
    std::atomic<FrameClock> clock_{nullptr};
    std::atomic<void*> user_{nullptr};
};

}  // namespace fx
