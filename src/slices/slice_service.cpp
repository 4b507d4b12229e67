#include "slices/slice_service.h"

#include <algorithm>

#include "slices/pin.h"
#include "slices/slice_source.h"

namespace fx {
namespace {

// stop() never blocks the unloading thread longer than this.
constexpr std::chrono::seconds kStopWait{3};
// How often the worker looks for changed files when nobody asks.
constexpr std::chrono::seconds kPollInterval{1};

// Said about a source whose load has hung for kStuckLoadNotice.
static_assert(kStuckLoadNotice == std::chrono::seconds(3), "the text below names the time");
constexpr const char* kStuckText =
    "the file system has not answered for 3 seconds; the slices stay as they are until it does";

}  // namespace

SliceService::SliceService(const SliceEnvironment& environment)
    : env_(environment),
      empty_(std::make_shared<SliceSet>()) {
    sources_.reserve(kMaxSliceSources);
    queue_.reserve(kMaxSliceSources);
    readerThreads_.reserve(kMaxSliceSources);
}

SliceService::~SliceService() { stop(); }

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
    const std::uint64_t generation = ++generation_;
    try {
        worker_ = std::thread(&SliceService::workerLoop, this, generation);
        workerRunning_ = true;
    } catch (...) {
        // No worker: the sets simply never change until stop() and start() again.
        workerRunning_ = false;
    }
}

// The thread that unloads the plug-in. Waits at most kStopWait, then leaves busy threads alone.
void SliceService::stop() {
    Lock lock(mutex_);
    if (!started_) return;
    stopRequested_ = true;
    wake_.notify_all();
    work_.notify_all();
    const bool finished = wake_.wait_until(lock, std::chrono::steady_clock::now() + kStopWait,
                                           [this] { return !workerRunning_ && readers_ == 0; });
    std::thread worker = std::move(worker_);
    std::vector<std::thread> readers;
    readers.swap(readerThreads_);
    // Threads still inside a load belong to no generation from now on; their sources stay marked
    // loading until they return, so no later reader starts a second load of the same source.
    ++generation_;
    workerRunning_ = false;
    readers_ = 0;
    idleReaders_ = 0;
    for (const auto& source : queue_) source->shared.load = LoadPhase::idle;
    queue_.clear();
    lock.unlock();
    if (worker.joinable()) finished ? worker.join() : worker.detach();
    for (std::thread& reader : readers) finished ? reader.join() : reader.detach();
    lock.lock();
    readerThreads_.swap(readers);  // keeps the reserved room
    readerThreads_.clear();
    started_ = false;
}

std::size_t SliceService::sourceCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sources_.size();
}

std::size_t SliceService::readerCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return readers_;
}

// Render thread, only when the handle's path changed, its source was dropped, or it has none.
std::shared_ptr<SliceSource> SliceService::attach(std::string_view path,
                                                  std::shared_ptr<SliceSource> previous) {
    std::shared_ptr<SliceSource> evicted;  // released after the lock, with its memory
    std::shared_ptr<SliceSource> found;
    std::lock_guard<std::mutex> lock(mutex_);
    if (previous) --previous->shared.holders;
    for (const auto& s : sources_)
        if (s->path == path) {
            found = s;
            break;
        }
    if (!found && sources_.size() >= kMaxSliceSources) {
        // Room is made only from sources no handle is on and no reader holds: the least recently
        // asked one goes.
        auto victim = sources_.end();
        for (auto it = sources_.begin(); it != sources_.end(); ++it) {
            const SourceShared& s = (*it)->shared;
            if (s.holders == 0 && s.load == LoadPhase::idle &&
                (victim == sources_.end() || s.lastAsked < (*victim)->shared.lastAsked))
                victim = it;
        }
        if (victim != sources_.end()) {
            (*victim)->dropped.store(true, std::memory_order_release);
            evicted = std::move(*victim);
            sources_.erase(victim);
        }
    }
    if (!found && sources_.size() < kMaxSliceSources) {
        found = std::make_shared<SliceSource>(path, empty_);
        found->shared.lastAsked = env_.now();
        sources_.push_back(found);
        workPending_ = true;  // a new source is served at once
        wake_.notify_all();
    }
    if (found) ++found->shared.holders;
    return found;
}

void SliceService::detach(std::shared_ptr<SliceSource> source) {
    if (!source) return;
    std::lock_guard<std::mutex> lock(mutex_);
    --source->shared.holders;
}

void SliceService::requestReload(SliceSource& source) {
    std::lock_guard<std::mutex> lock(mutex_);
    source.shared.reloadRequested = true;
    workPending_ = true;
    wake_.notify_all();
}

SliceSetPtr SliceService::refreshShown(const SliceSource& source, SliceSetPtr& shown) {
    SliceSetPtr before;
    std::lock_guard<std::mutex> lock(mutex_);
    if (source.shared.loaded && shown != source.shared.current) {
        before = std::move(shown);
        shown = source.shared.current;
    }
    return before;
}

void SliceService::copyProblem(const SliceSource& source, std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (source.problemId.load(std::memory_order_relaxed) != 0) text = source.shared.problemText;
}

std::uint64_t SliceService::newProblemId() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ++lastProblem_;
}

void SliceService::serveOnce() {
    std::vector<std::shared_ptr<SliceSource>> released;
    Lock lock(mutex_);
    scheduleLocked(true, released);
    while (!queue_.empty()) loadNextLocked(lock);
    lock.unlock();
}

void SliceService::scheduleLocked(bool all, std::vector<std::shared_ptr<SliceSource>>& released) {
    workPending_ = false;
    const auto now = env_.now();
    for (auto it = sources_.begin(); it != sources_.end();) {
        SliceSource& source = **it;
        SourceShared& s = source.shared;
        if (source.asked.exchange(false, std::memory_order_relaxed)) s.lastAsked = now;
        if (s.load == LoadPhase::loading) {
            // Set aside until its call returns; said once when it hangs.
            if (!s.stuckSaid && now - s.loadStarted >= kStuckLoadNotice) {
                s.stuckSaid = true;
                s.problemText = source.path.empty() ? "the host's screen setup" : source.path;
                s.problemText += ": ";
                s.problemText += kStuckText;
                source.problemId.store(++lastProblem_, std::memory_order_release);
            }
        } else if (s.load == LoadPhase::idle && now - s.lastAsked >= env_.dropAge) {
            source.dropped.store(true, std::memory_order_release);
            released.push_back(std::move(*it));
            it = sources_.erase(it);
            continue;
        } else if (s.load == LoadPhase::idle && (all || s.reloadRequested || !s.loaded)) {
            s.load = LoadPhase::queued;
            queue_.push_back(*it);
        }
        ++it;
    }
    if (!queue_.empty()) work_.notify_one();
}

void SliceService::growReadersLocked() {
    if (queue_.empty() || idleReaders_ > 0 || readers_ >= kMaxSliceSources || stopRequested_) return;
    // Every reader is inside a load: a new one only when none of those loads is quick.
    const auto now = env_.now();
    std::size_t slow = 0;
    for (const auto& source : sources_)
        if (source->shared.load == LoadPhase::loading && now - source->shared.loadStarted >= kSlowLoad)
            ++slow;
    if (slow < readers_) return;
    try {
        readerThreads_.emplace_back(&SliceService::readerLoop, this, generation_);
        ++readers_;
    } catch (...) {
        // No new thread: the queued sources wait for a reader to come back.
    }
}

void SliceService::loadNextLocked(Lock& lock) {
    std::shared_ptr<SliceSource> source = std::move(queue_.front());
    queue_.erase(queue_.begin());
    source->shared.load = LoadPhase::loading;
    source->shared.loadStarted = env_.now();
    source->shared.stuckSaid = false;
    lock.unlock();
    try {
        load(*source);
    } catch (...) {
        // Allocation failure on a huge file and the like: the set stays, the next cycle retries.
    }
    lock.lock();
    source->shared.load = LoadPhase::idle;
    source->shared.loaded = true;
}

void SliceService::workerLoop(std::uint64_t generation) {
    std::vector<std::shared_ptr<SliceSource>> released;
    released.reserve(kMaxSliceSources);
    Lock lock(mutex_);
    auto nextPoll = std::chrono::steady_clock::now();
    for (;;) {
        if (stopRequested_ || generation != generation_) break;
        const auto now = std::chrono::steady_clock::now();
        const bool poll = now >= nextPoll;
        if (poll) nextPoll = now + kPollInterval;
        scheduleLocked(poll, released);
        growReadersLocked();
        if (!released.empty()) {
            lock.unlock();
            released.clear();  // the dropped sources' sets are freed outside the lock
            lock.lock();
            continue;
        }
        // While sources wait behind busy readers, look again soon: a load may turn slow.
        const auto until = queue_.empty() ? nextPoll : std::min(nextPoll, now + kSlowLoad);
        wake_.wait_until(lock, until,
                         [&] { return stopRequested_ || generation != generation_ || workPending_; });
    }
    // A thread of a stopped generation leaves the counters to the one that replaced it.
    if (generation == generation_) workerRunning_ = false;
    wake_.notify_all();
}

void SliceService::readerLoop(std::uint64_t generation) {
    Lock lock(mutex_);
    for (;;) {
        ++idleReaders_;
        work_.wait(lock, [&] { return stopRequested_ || generation != generation_ || !queue_.empty(); });
        if (generation != generation_) return;  // counted no more
        --idleReaders_;
        if (stopRequested_) break;
        loadNextLocked(lock);
        if (generation != generation_) return;
    }
    --readers_;
    wake_.notify_all();
}

// Runs without the lock. Compares outside it too, so render threads never wait for a large
// comparison.
void SliceService::publish(SliceSource& source, std::shared_ptr<SliceSet> set, const std::string& target,
                           std::int64_t stamp) {
    // Only the load in progress writes current, so the set read here is still current when the
    // lock is taken again below.
    SliceSetPtr before;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        before = source.shared.current;
    }
    const bool same = sameSlices(*set, *before);
    source.load.loadedPath = target;
    source.load.loadedStamp = stamp;
    if (same) return;
    SliceSetPtr previous;  // released after the lock, with its memory
    std::lock_guard<std::mutex> lock(mutex_);
    ++lastSetGeneration_;
    set->generation = lastSetGeneration_;
    previous = std::move(source.shared.current);
    source.shared.current = std::move(set);
}

void SliceService::noteProblem(SliceSource& source, const std::string& target, std::int64_t stamp,
                               const char* what, bool atOnce) {
    SourceLoadState& state = source.load;
    if (target != state.failedPath || stamp != state.failedStamp) {
        state.failedPath = target;
        state.failedStamp = stamp;
        state.failureSaid = false;
        if (!atOnce) return;
    }
    if (state.failureSaid) return;
    state.failureSaid = true;
    std::string text = target;
    text += ": ";
    text += what;
    std::lock_guard<std::mutex> lock(mutex_);
    source.shared.problemText.swap(text);
    source.problemId.store(++lastProblem_, std::memory_order_release);
}

}  // namespace fx
