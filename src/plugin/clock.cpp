#include "plugin/clock.h"

#include <atomic>
#include <chrono>

namespace fx {

namespace {
std::atomic<FrameClock> gClock{nullptr};
std::atomic<void*> gClockUser{nullptr};
}  // namespace

double frameClockSeconds() {
    if (FrameClock clock = gClock.load(std::memory_order_acquire))
        return clock(gClockUser.load(std::memory_order_relaxed));
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void setFrameClock(FrameClock clock, void* user) {
    gClockUser.store(user, std::memory_order_relaxed);
    gClock.store(clock, std::memory_order_release);
}

}  // namespace fx
