#pragma once
// The process-wide holder of the current slice set and the background worker that keeps it
// current. Render threads call start/setPresetPath/requestReload/snapshot every frame; these are
// short critical sections that never wait for file access. The worker does all file work.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "slices/slice_set.h"

namespace fx {

class SliceService {
public:
    // Created on first use (thread-safe). Never destroyed once a worker has started, so a detached
    // worker can always reach it; freed at unload when none ever started.
    static SliceService& instance();

    // Makes sure the worker runs; the first call also pins the module, so that a worker left
    // running at unload keeps its code.
    void start();
    // Stops the worker, waiting at most 3 seconds; a worker still busy then is detached.
    void stop();
    void setPresetPath(const std::string& path);
    void requestReload();
    SliceSetPtr snapshot();

    // True once start() has run in this process (the module is then kept loaded for good).
    bool everStarted() const { return modulePinned_.load(std::memory_order_acquire); }

    // Runs one discovery-and-load cycle. Worker thread only (tests may call it on a service that
    // has no worker).
    void reloadOnce();

    SliceService();
    SliceService(const SliceService&) = delete;
    SliceService& operator=(const SliceService&) = delete;

private:
    // Thread body; workerId tells a worker that stop() detached from the one start() made later.
    void workerLoop(std::uint64_t workerId);
    // One reloadOnce, never overlapping another worker's; exceptions are swallowed.
    void runCycle(std::uint64_t workerId);
    // Picks the host file now in use and its stamp (empty and 0 when there is none).
    void discover(std::string& target, std::int64_t& stamp);
    void publish(std::shared_ptr<SliceSet> set, const std::string& target, std::int64_t stamp);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread worker_;
    bool running_ = false;
    bool stopRequested_ = false;
    bool started_ = false;
    SliceSetPtr current_;
    std::string presetOverride_;
    bool reloadRequested_ = false;
    std::int32_t lastGeneration_ = 1;
    std::string loadedPath_;
    std::int64_t loadedStamp_ = -1;
    // Discovery cache: touched only inside a cycle, and cycles never overlap; no lock.
    std::string indexPath_;
    std::int64_t indexStamp_ = -1;
    std::string indexChoice_;
    // Guarded by mutex_: the id of the worker start() made last, and whether any worker (maybe
    // a detached one) is inside a cycle.
    std::uint64_t workerId_ = 0;
    bool cycleActive_ = false;
    std::atomic<bool> modulePinned_{false};  // set once pinModule has run
};

}  // namespace fx
