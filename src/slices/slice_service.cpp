#include "slices/slice_service.h"

#include "slices/pin.h"
#include "slices/slice_source.h"

namespace fx {
namespace {

// stop() never blocks the unloading thread longer than this.
constexpr std::chrono::seconds kStopWait{3};
// How often the worker looks for changed files when nobody asks.
constexpr std::chrono::seconds kPollInterval{1};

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

SliceService::SliceService(const SliceEnvironment& environment)
    : env_(environment), empty_(std::make_shared<SliceSet>()) {
    sources_.reserve(kMaxSliceSources);
    serving_.reserve(kMaxSliceSources);
    dropped_.reserve(kMaxSliceSources);
}

SliceHandle SliceService::acquire() {
    SliceHandle handle;
    handle.service_ = this;
    handle.shown_ = empty_;
    return handle;
}

// Any thread; called every "Each Slice" frame, so the started path is one short lock.
void SliceService::start() {
    if (!env_.worker) return;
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
        // No worker: the sets simply never change until stop() and start() again.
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

std::size_t SliceService::sourceCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sources_.size();
}

// Render thread, only when the handle's path changed, its source was dropped, or it has none.
void SliceService::bind(SliceHandle& handle, std::string_view path) {
    std::shared_ptr<SliceSource> previous;  // released after the lock, with its memory
    std::shared_ptr<SliceSource> evicted;
    SliceSetPtr replaced;  // the set shown before, released after the lock too
    std::unique_lock<std::mutex> lock(mutex_);
    if (handle.source_) {
        --handle.source_->holders;
        previous = std::move(handle.source_);
    }
    for (const auto& s : sources_)
        if (s->path == path) {
            handle.source_ = s;
            break;
        }
    if (!handle.source_ && sources_.size() >= kMaxSliceSources) {
        // Room is made only from sources no handle is on: the least recently asked one goes.
        auto victim = sources_.end();
        for (auto it = sources_.begin(); it != sources_.end(); ++it)
            if ((*it)->holders == 0 && (victim == sources_.end() || (*it)->lastAsked < (*victim)->lastAsked))
                victim = it;
        if (victim != sources_.end()) {
            (*victim)->dropped.store(true, std::memory_order_release);
            (*victim)->loaded = false;
            evicted = std::move(*victim);
            sources_.erase(victim);
        }
    }
    if (!handle.source_ && sources_.size() < kMaxSliceSources) {
        auto source = std::make_shared<SliceSource>(path, empty_);
        source->lastAsked = env_.now();
        sources_.push_back(source);
        handle.source_ = std::move(source);
        workPending_ = true;  // a new source is served at once
        wake_.notify_all();
    }
    if (handle.source_) {
        ++handle.source_->holders;
        handle.unboundProblem_ = 0;
    } else {
        if (handle.unboundProblem_ == 0) handle.unboundProblem_ = ++lastProblem_;
        replaced = std::move(handle.shown_);
        handle.shown_ = empty_;  // the whole view, as when no slice is found
    }
}

void SliceService::unbind(SliceHandle& handle) {
    std::shared_ptr<SliceSource> previous;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!handle.source_) return;
    --handle.source_->holders;
    previous = std::move(handle.source_);
}

void SliceService::requestReload(SliceSource& source) {
    std::lock_guard<std::mutex> lock(mutex_);
    source.reloadRequested = true;
    workPending_ = true;
    wake_.notify_all();
}

void SliceService::serveOnce() {
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = workerId_;
    }
    runCycle(id, true);
}

void SliceService::workerLoop(std::uint64_t workerId) {
    runCycle(workerId, true);
    std::unique_lock<std::mutex> lock(mutex_);
    auto nextPoll = std::chrono::steady_clock::now() + kPollInterval;
    for (;;) {
        while (!stopRequested_ && workerId == workerId_ && !workPending_) {
            if (wake_.wait_until(lock, nextPoll) == std::cv_status::timeout) break;
        }
        if (stopRequested_ || workerId != workerId_) {
            // A replaced worker leaves running_ to the one that replaced it.
            if (workerId == workerId_) running_ = false;
            wake_.notify_all();
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        const bool poll = now >= nextPoll;
        if (poll) nextPoll = now + kPollInterval;
        lock.unlock();
        runCycle(workerId, poll);
        lock.lock();
    }
}

void SliceService::runCycle(std::uint64_t workerId, bool all) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // A worker that stop() detached may still be in its cycle, using the discovery state that
        // only one cycle at a time may touch: wait for it to finish.
        wake_.wait(lock, [&] { return !cycleActive_ || stopRequested_ || workerId != workerId_; });
        if (cycleActive_ || workerId != workerId_) return;
        cycleActive_ = true;
        workPending_ = false;
        const auto now = env_.now();
        for (auto it = sources_.begin(); it != sources_.end();) {
            SliceSource& s = **it;
            if (s.asked.exchange(false, std::memory_order_relaxed)) s.lastAsked = now;
            if (now - s.lastAsked >= env_.dropAge) {
                s.dropped.store(true, std::memory_order_release);
                s.loaded = false;
                dropped_.push_back(std::move(*it));  // freed below, outside the lock
                it = sources_.erase(it);
                continue;
            }
            if (all || s.reloadRequested || !s.loaded) serving_.push_back(*it);
            ++it;
        }
    }
    dropped_.clear();
    for (const auto& source : serving_) {
        try {
            reloadOnce(*source);
        } catch (...) {
            // Allocation failure on a huge file and the like: the set stays, next cycle retries.
        }
        std::lock_guard<std::mutex> lock(mutex_);
        source->loaded = true;
        // An unload need not wait for the remaining files: sources left unserved keep loaded
        // false and are served by the next cycle.
        if (stopRequested_ || workerId != workerId_) break;
    }
    serving_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    cycleActive_ = false;
    wake_.notify_all();
}

// Worker thread. Compares outside the lock so render threads never wait for a large comparison.
void SliceService::publish(SliceSource& source, std::shared_ptr<SliceSet> set, const std::string& target,
                           std::int64_t stamp) {
    // Only the worker writes current and cycles never overlap, so the set read here is still
    // current when the lock is taken again below.
    SliceSetPtr before;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        before = source.current;
    }
    const bool same = sameSlices(*set, *before);
    source.loadedPath = target;
    source.loadedStamp = stamp;
    if (same) return;
    SliceSetPtr previous;  // released after the lock, with its memory
    std::lock_guard<std::mutex> lock(mutex_);
    ++lastGeneration_;
    set->generation = lastGeneration_;
    previous = std::move(source.current);
    source.current = std::move(set);
}

void SliceService::noteProblem(SliceSource& source, const std::string& target, std::int64_t stamp,
                               const char* what, bool atOnce) {
    if (target != source.failedPath || stamp != source.failedStamp) {
        source.failedPath = target;
        source.failedStamp = stamp;
        source.failureSaid = false;
        if (!atOnce) return;
    }
    if (source.failureSaid) return;
    source.failureSaid = true;
    std::string text = target;
    text += ": ";
    text += what;
    std::lock_guard<std::mutex> lock(mutex_);
    source.problemText.swap(text);
    source.problemId.store(++lastProblem_, std::memory_order_release);
}

}  // namespace fx
