#include "slices/slice_service.h"

#include <chrono>

#include "slices/pin.h"

namespace fx {
namespace {

// stop() never blocks the unloading thread longer than this.
constexpr std::chrono::seconds kStopWait{3};
// How often the worker looks for changed files when nobody asks.
constexpr std::chrono::seconds kPollInterval{1};

}  // namespace

namespace {

// Frees the service when the module is unloaded, or the process ends, before any worker started:
// then nothing can reach it any more, and a host that loads and unloads the plug-in without an
// "Each Slice" frame (a plug-in scan, "Whole Frame" layers only) would lose one service per load.
struct UnstartedServiceRelease {
    SliceService* service;
    ~UnstartedServiceRelease() {
        if (!service->everStarted()) delete service;
    }
};

}  // namespace

SliceService& SliceService::instance() {
    // Kept for good once a worker has started: a worker detached by stop() may still use it while
    // the process ends, and start() keeps the module loaded for it.
    static SliceService* const service = new SliceService();
    static const UnstartedServiceRelease release{service};
    return *service;
}

SliceService::SliceService() : current_(std::make_shared<SliceSet>()) {}

// Any thread; called every "Each Slice" frame, so the started path is one short lock.
void SliceService::start() {
    if (!modulePinned_.load(std::memory_order_acquire)) {
        // Outside our lock: pinning takes the platform loader's lock.
        pinModule();
        modulePinned_.store(true, std::memory_order_release);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_) return;
    stopRequested_ = false;
    started_ = true;
    if (worker_.joinable()) worker_.detach();
    const std::uint64_t id = ++workerId_;
    try {
        worker_ = std::thread(&SliceService::workerLoop, this, id);
        running_ = true;
    } catch (...) {
        // No worker: the current set simply never changes until stop() and start() again.
        running_ = false;
    }
}

// The thread that unloads the plug-in. Waits at most kStopWait, then leaves a busy worker alone.
void SliceService::stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!started_) return;
    stopRequested_ = true;
    wake_.notify_all();
    if (running_)
        wake_.wait_until(lock, std::chrono::steady_clock::now() + kStopWait, [this] { return !running_; });
    const bool finished = !running_;
    std::thread worker = std::move(worker_);
    lock.unlock();
    if (worker.joinable()) {
        if (finished)
            worker.join();
        else
            worker.detach();
    }
    lock.lock();
    started_ = false;
}

// Render thread, every frame: with an unchanged path this compares and returns, allocating nothing.
void SliceService::setPresetPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path == presetOverride_) return;
    presetOverride_ = path;
    reloadRequested_ = true;
    wake_.notify_all();
}

void SliceService::requestReload() {
    std::lock_guard<std::mutex> lock(mutex_);
    reloadRequested_ = true;
    wake_.notify_all();
}

SliceSetPtr SliceService::snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
}

void SliceService::workerLoop(std::uint64_t workerId) {
    runCycle(workerId);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        const auto deadline = std::chrono::steady_clock::now() + kPollInterval;
        while (!stopRequested_ && workerId == workerId_ && !reloadRequested_) {
            if (wake_.wait_until(lock, deadline) == std::cv_status::timeout) break;
        }
        if (stopRequested_ || workerId != workerId_) {
            // A replaced worker leaves running_ to the one that replaced it.
            if (workerId == workerId_) running_ = false;
            wake_.notify_all();
            return;
        }
        lock.unlock();
        runCycle(workerId);
        lock.lock();
    }
}

void SliceService::runCycle(std::uint64_t workerId) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // A worker that stop() detached may still be in its cycle, using the discovery cache that
        // only one cycle at a time may touch: wait for it to finish.
        wake_.wait(lock, [&] { return !cycleActive_ || stopRequested_ || workerId != workerId_; });
        if (cycleActive_ || workerId != workerId_) return;
        cycleActive_ = true;
    }
    try {
        reloadOnce();
    } catch (...) {
        // Allocation failure on a huge file and the like: the current set stays, next cycle retries.
    }
    std::lock_guard<std::mutex> lock(mutex_);
    cycleActive_ = false;
    wake_.notify_all();
}

// Worker thread. Compares outside the lock so render threads never wait for a large comparison.
void SliceService::publish(std::shared_ptr<SliceSet> set, const std::string& target, std::int64_t stamp) {
    const SliceSetPtr before = snapshot();
    bool same = sameSlices(*set, *before);
    SliceSetPtr previous;  // released after the lock, with its memory
    std::lock_guard<std::mutex> lock(mutex_);
    loadedPath_ = target;
    loadedStamp_ = stamp;
    if (current_ != before) same = sameSlices(*set, *current_);
    if (!same) {
        ++lastGeneration_;
        set->generation = static_cast<std::uint32_t>(lastGeneration_);
        previous = std::move(current_);
        current_ = std::move(set);
    }
    wake_.notify_all();
}

}  // namespace fx
