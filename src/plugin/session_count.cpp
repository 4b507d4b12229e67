/*
 * Counts initialises and live instances under one lock, so that a single call learns when a
 * requested end is due, once both counts are zero.
 */
#include "plugin/session_count.h"

namespace fx {

void SessionCount::initialised() {
    std::lock_guard<std::mutex> guard(lock_);
    ++initialised_;
}

void SessionCount::instanceMade() {
    std::lock_guard<std::mutex> guard(lock_);
    ++instances_;
}

bool SessionCount::deinitialised() {
    std::lock_guard<std::mutex> guard(lock_);
    if (initialised_ > 0) --initialised_;  // a deinitialise without its initialise ends no more
    endAsked_ = true;
    return endsNow();
}

bool SessionCount::instanceReleased() {
    std::lock_guard<std::mutex> guard(lock_);
    if (instances_ > 0) --instances_;
    return endsNow();
}

bool SessionCount::endsNow() {
    if (!endAsked_ || initialised_ > 0 || instances_ > 0) return false;
    // Without this reset, the next instance released to zero would end the session again unasked.
    endAsked_ = false;
    return true;
}

}  // namespace fx
