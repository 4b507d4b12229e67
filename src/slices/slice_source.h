#pragma once
// One source of the slice service: the host file behind one requested path. Internal to the
// service; effect instances reach it through SliceHandle.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "slices/slice_set.h"

namespace fx {

struct SliceSource {
    SliceSource(std::string_view requested, SliceSetPtr initial) : path(requested), current(std::move(initial)) {}

    const std::string path;  // empty: discovery through Documents

    // Set by a handle every frame it draws from this source; the worker clears it and notes the
    // time, so drawing a frame reads no clock (only making a source does).
    std::atomic<bool> asked{true};
    // Set under the service lock when the source is dropped; a handle on it then binds again.
    std::atomic<bool> dropped{false};
    // The service-wide number of the last problem said about this source's file; 0 for none.
    std::atomic<std::uint64_t> problemId{0};

    // Guarded by the service mutex.
    SliceSetPtr current;            // never null
    bool loaded = false;            // its first cycle has run
    bool reloadRequested = false;
    int holders = 0;                // handles bound to it
    std::chrono::steady_clock::time_point lastAsked;
    std::string problemText;

    // Worker only (cycles never overlap).
    std::string loadedPath;         // the file behind current
    std::int64_t loadedStamp = -1;  // never a real stamp, so the first cycle loads
    std::string indexPath;
    std::int64_t indexStamp = -1;
    std::string indexChoice;
    std::string failedPath;  // the last load that failed, and whether it has been said
    std::int64_t failedStamp = -1;
    bool failureSaid = false;
};

}  // namespace fx
