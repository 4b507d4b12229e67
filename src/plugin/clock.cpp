/*
 * Answers the time in seconds from a supplied clock or, without one, the steady clock.
 */
#include "plugin/clock.h"

#include <chrono>

namespace fx {

double FrameClockSource::seconds() const {
    // Acquire pairs with the release in set, so a new clock is seen together with its user
    // pointer.
    if (FrameClock clock = clock_.load(std::memory_order_acquire))
        return clock(user_.load(std::memory_order_relaxed));
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace fx
