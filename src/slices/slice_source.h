#pragma once
// One source of the slice service: the host file behind one requested path. Its fields fall in
// three groups, one per way of reaching them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "slices/discovery.h"
#include "slices/slice_set.h"

namespace fx {

// What loading a source remembers from one load to the next. Only the load in progress touches it:
// a source has at most one load at a time (SourceShared::load), and the hand-over between the
// threads that run its loads goes through the service lock.
struct SourceLoadState {
    std::string loadedPath;         // the file behind the published set
    std::int64_t loadedStamp = -1;  // never a real stamp, so the first load reads
    DiscoveryMemo discovery;
    std::string failedPath;  // the last load that failed, and whether it has been said
    std::int64_t failedStamp = -1;
    bool failureSaid = false;
};

// Where a source stands with the service's readers.
enum class LoadPhase {
    idle,     // nothing pending
    queued,   // waiting for a reader
    loading,  // a reader is inside its load, which may wait on the file system for long
};

// Guarded by the service mutex.
struct SourceShared {
    SliceSetPtr current;  // never null
    bool loaded = false;  // a load has finished since the source was made
    bool reloadRequested = false;
    int holders = 0;  // handles on it
    std::chrono::steady_clock::time_point lastAsked;
    std::string problemText;
    LoadPhase load = LoadPhase::idle;
    std::chrono::steady_clock::time_point loadStarted;  // when the load in progress began
    bool stuckSaid = false;                             // the load in progress was said to hang
};

struct SliceSource {
    SliceSource(std::string_view requested, SliceSetPtr initial) : path(requested) {
        shared.current = std::move(initial);
    }

    const std::string path;  // empty: discovery through Documents

    // Lock-free, for the render threads. asked is set by a handle every frame it draws from the
    // source; the worker clears it and notes the time, so drawing a frame reads no clock.
    std::atomic<bool> asked{true};
    // Set under the service lock when the source is dropped; a handle on it then attaches again.
    std::atomic<bool> dropped{false};
    // The service-wide number of the last problem said about this source's file; 0 for none.
    std::atomic<std::uint64_t> problemId{0};

    SourceShared shared;   // the service mutex
    SourceLoadState load;  // the load in progress
};

}  // namespace fx
