#pragma once
// The holder of the host's slice setups and the threads that keep them current; the effect's
// library owns one, shared by all its instances. Each distinct requested path (empty: the host's
// own setup, found through Documents) is one source with its own load state, stamps and published
// set; an effect instance reaches its source through a SliceHandle.
//
// Threads: render threads make short critical sections that never wait for file access. The worker
// decides what to load and when, and never touches the file system itself. Readers (a pool that
// grows while every reader is inside a slow load) do the file work, one source at a time each, so
// a file that hangs holds up only its own source.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "slices/slice_environment.h"
#include "slices/slice_set.h"

namespace fx {

// More paths than this at once get the whole view instead of their own slices: it bounds the
// files and stamp queries per cycle, and the readers (one load per source at a time).
inline constexpr std::size_t kMaxSliceSources = 16;
// A load that has not returned after this long no longer keeps other sources waiting: the next
// one queued gets a new reader.
inline constexpr std::chrono::milliseconds kSlowLoad{250};
// A load that has not returned after this long is said once in the source's problems.
inline constexpr std::chrono::seconds kStuckLoadNotice{3};

struct SliceSource;
class SliceService;

// One effect instance's way to its slice source. Owned by the instance and used only from the
// thread that draws it (the host's render thread); released with the instance. Uses only the
// service's public calls.
class SliceHandle {
public:
    SliceHandle() = default;
    explicit SliceHandle(SliceService& service);
    ~SliceHandle();
    SliceHandle(SliceHandle&& other) noexcept;
    SliceHandle& operator=(SliceHandle&& other) = delete;
    SliceHandle(const SliceHandle&) = delete;
    SliceHandle& operator=(const SliceHandle&) = delete;

    // Every frame that draws the host's slices: keeps the worker running and this handle on the
    // source of path (already trimmed; empty = discovery); reload makes that source, and only it,
    // load on the next cycle. With an unchanged path it allocates nothing.
    void use(std::string_view path, bool reload);
    // The set to draw: the source's current set once it has finished its first load (until then
    // the set shown before, so a path change does not flash the whole view); the empty set when
    // no source could be had. Null only for a handle not made by acquire().
    SliceSetPtr snapshot();

    // Problems with the file this handle asked for ("cannot be read", "not a regular file", "not a
    // screen setup", a load that hangs, too many setups in use), each said once per file version.
    // problemId is one atomic load: a non-zero value the caller has not seen yet is a new problem,
    // whose text copyProblem then gives (it takes the service lock briefly and may allocate). For
    // example, per frame:
    //     if (const auto id = slices.problemId(); id != seen) {
    //         seen = id;
    //         if (id) { slices.copyProblem(text); log(text); }
    //     }
    std::uint64_t problemId() const;
    void copyProblem(std::string& text) const;

    // True while the handle is on a source (false before the first use and when the service
    // already holds kMaxSliceSources other paths).
    bool bound() const { return source_ != nullptr; }

private:
    SliceService* service_ = nullptr;
    std::shared_ptr<SliceSource> source_;
    SliceSetPtr shown_;
    std::uint64_t unboundProblem_ = 0;  // the "too many setups" problem of this handle
};

class SliceService {
public:
    explicit SliceService(const SliceEnvironment& environment = SliceEnvironment());
    // Stops the threads first. A service whose stop() had to detach a thread must not be destroyed.
    ~SliceService();
    SliceService(const SliceService&) = delete;
    SliceService& operator=(const SliceService&) = delete;

    // A handle on no source yet; any thread, no lock.
    SliceHandle acquire() { return SliceHandle(*this); }

    // Makes sure the worker runs; the first call also pins the module, so that threads left
    // running at unload keep their code. SliceHandle::use calls it.
    void start();
    // Stops the worker and the readers, waiting at most 3 seconds in all; a thread still busy then
    // (a reader inside a hanging load) is detached. Sources and their sets survive a stop.
    void stop();

    // True once start() has run in this process (the module is then kept loaded for good).
    bool everStarted() const { return modulePinned_.load(std::memory_order_acquire); }

    // One cycle over every source, dropping those asked for by nobody for the drop age, with the
    // loads run on the calling thread. Tests and benchmarks call it on a service without a worker.
    void serveOnce();
    // Sources alive now.
    std::size_t sourceCount();
    // Reader threads of the running worker (not those detached by stop()).
    std::size_t readerCount();

    // The calls a SliceHandle makes; render thread, each one short critical section.

    // The source of path, made when there is room, with previous (the handle's source until now,
    // may be null) given up; null when all kMaxSliceSources are held by other paths.
    std::shared_ptr<SliceSource> attach(std::string_view path, std::shared_ptr<SliceSource> previous);
    // Gives up a handle's source.
    void detach(std::shared_ptr<SliceSource> source);
    // Makes the source load on the next cycle even when its file looks unchanged.
    void requestReload(SliceSource& source);
    // Puts the source's current set into shown when the source has loaded and shown differs,
    // handing back the set shown before (for the caller to release after the lock); else null.
    SliceSetPtr refreshShown(const SliceSource& source, SliceSetPtr& shown);
    // The text of the source's last problem; empty when none was said.
    void copyProblem(const SliceSource& source, std::string& text);
    // A service-wide problem number for a problem that is not a source's.
    std::uint64_t newProblemId();
    // The set of generation 0: no slices, the whole view.
    const SliceSetPtr& emptySet() const { return empty_; }

private:
    using Lock = std::unique_lock<std::mutex>;

    // Thread bodies; generation tells a thread that stop() gave up on from those start() made later.
    void workerLoop(std::uint64_t generation);
    void readerLoop(std::uint64_t generation);
    // Under the lock: drops sources unasked for the drop age, says loads that hang, and queues the
    // sources to load (all of them when all is set, otherwise the new ones and those with a reload
    // request). Dropped sources go to released, to be freed after the lock.
    void scheduleLocked(bool all, std::vector<std::shared_ptr<SliceSource>>& released);
    // Under the lock: a new reader when sources wait and every reader is inside a slow load.
    void growReadersLocked();
    // Takes the first queued source and loads it, the lock released meanwhile.
    void loadNextLocked(Lock& lock);

    // One load of a source: find the file, read it when it changed, publish the result. Runs
    // without the lock and may wait on the file system.
    void load(SliceSource& source);
    void publish(SliceSource& source, std::shared_ptr<SliceSet> set, const std::string& target,
                 std::int64_t stamp);
    // Says a failed load once per file version; a failure is said only when it repeats with the
    // same stamp (a file caught mid-save has a new one by then) unless atOnce.
    void noteProblem(SliceSource& source, const std::string& target, std::int64_t stamp, const char* what,
                     bool atOnce);

    const SliceEnvironment env_;
    const SliceSetPtr empty_;

    std::mutex mutex_;
    std::condition_variable wake_;  // the worker's, and stop()'s
    std::condition_variable work_;  // the readers'

    // Guarded by mutex_.
    bool started_ = false;
    bool stopRequested_ = false;
    bool workerRunning_ = false;
    bool workPending_ = false;  // a source is new or has a reload request
    // Counts start() and the stops that gave up on threads; a thread whose generation is no longer
    // this one leaves as soon as it can and touches no counter below.
    std::uint64_t generation_ = 0;
    std::vector<std::shared_ptr<SliceSource>> sources_;
    std::vector<std::shared_ptr<SliceSource>> queue_;  // sources waiting for a reader, oldest first
    std::size_t readers_ = 0;                          // readers of this generation alive
    std::size_t idleReaders_ = 0;                      // of them, those waiting for work
    std::thread worker_;
    std::vector<std::thread> readerThreads_;
    // One counter for all sources, so two sets never share a generation and a geometry that moves
    // from one source to another always sees the change.
    std::uint32_t lastSetGeneration_ = 1;
    std::uint64_t lastProblem_ = 0;

    std::atomic<bool> modulePinned_{false};  // set once pinModule has run
};

}  // namespace fx
