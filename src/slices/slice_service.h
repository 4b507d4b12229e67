#pragma once
// The process-wide holder of the host's slice setups and the background worker that keeps them
// current. Each distinct requested path (empty: the host's own setup, found through Documents) is
// one source with its own discovery state, stamps and published set; an effect instance reaches
// its source through a SliceHandle. Render threads make short critical sections that never wait
// for file access; the worker does all file work.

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

#include "slices/fs.h"
#include "slices/slice_set.h"

namespace fx {

// More paths than this at once get the whole view instead of their own slices: it bounds the
// worker's files and stamp queries per cycle.
inline constexpr std::size_t kMaxSliceSources = 16;
// A source nobody drew from for this long is dropped, with its set and its discovery state.
inline constexpr std::chrono::seconds kSourceDropAge{10};

// Everything the worker reaches outside the process. Tests and benchmarks put counting ones in.
struct SliceEnvironment {
    std::string (*documents)() = &documentsFolder;
    std::int64_t (*stamp)(const std::string& path) = &fileStamp;
    bool (*read)(const std::string& path, std::string& out, std::size_t limit) = &readWholeFile;
    std::vector<std::string> (*list)(const std::string& folder, std::string_view suffix) = &listFilesWithSuffix;
    // The clock behind source ages (not behind the worker's waits).
    std::chrono::steady_clock::time_point (*now)() = [] { return std::chrono::steady_clock::now(); };
    std::chrono::steady_clock::duration dropAge = kSourceDropAge;
    // False: no worker thread; cycles run only when serveOnce is called (tests, benchmarks).
    bool worker = true;
};

struct SliceSource;
class SliceService;

// One effect instance's way to its slice source. Owned by the instance and used only from the
// thread that draws it (the host's render thread); released with the instance.
class SliceHandle {
public:
    SliceHandle() = default;
    ~SliceHandle();
    SliceHandle(SliceHandle&& other) noexcept;
    SliceHandle& operator=(SliceHandle&& other) = delete;
    SliceHandle(const SliceHandle&) = delete;
    SliceHandle& operator=(const SliceHandle&) = delete;

    // Every frame that draws the host's slices: keeps the worker running and this handle on the
    // source of path (already trimmed; empty = discovery); reload makes that source, and only it,
    // load on the next cycle. With an unchanged path it allocates nothing.
    void use(std::string_view path, bool reload);
    // The set to draw: the source's current set once it has finished its first cycle (until then
    // the set shown before, so a path change does not flash the whole view); the empty set when
    // no source could be had. Null only for a handle not made by acquire().
    SliceSetPtr snapshot();

    // Problems with the file this handle asked for ("cannot be read", "not a screen setup", too
    // many setups in use), each said once per file version. problemId is one atomic load: a
    // non-zero value the caller has not seen yet is a new problem, whose text copyProblem then
    // gives (it takes the service lock briefly and may allocate). For example, per frame:
    //     if (const auto id = slices.problemId(); id != seen) { seen = id; if (id) { slices.copyProblem(text); log(text); } }
    std::uint64_t problemId() const;
    void copyProblem(std::string& text) const;

    // True while the handle is on a source (false before the first use and when the service
    // already holds kMaxSliceSources other paths).
    bool bound() const { return source_ != nullptr; }

private:
    friend class SliceService;
    SliceService* service_ = nullptr;
    std::shared_ptr<SliceSource> source_;
    SliceSetPtr shown_;
    std::uint64_t unboundProblem_ = 0;  // the "too many setups" problem of this handle
};

class SliceService {
public:
    // Created on first use (thread-safe). Never destroyed once a worker has started, so a detached
    // worker can always reach it; freed at unload when none ever started.
    static SliceService& instance();

    explicit SliceService(const SliceEnvironment& environment = SliceEnvironment());
    SliceService(const SliceService&) = delete;
    SliceService& operator=(const SliceService&) = delete;

    // A handle on no source yet; any thread, no lock.
    SliceHandle acquire();

    // Makes sure the worker runs; the first call also pins the module, so that a worker left
    // running at unload keeps its code. SliceHandle::use calls it.
    void start();
    // Stops the worker, waiting at most 3 seconds; a worker still busy then is detached. Sources
    // and their sets survive a stop.
    void stop();

    // True once start() has run in this process (the module is then kept loaded for good).
    bool everStarted() const { return modulePinned_.load(std::memory_order_acquire); }

    // One worker cycle over every source, dropping those asked for by nobody for the drop age.
    // Tests and benchmarks call it on a service that has no worker.
    void serveOnce();
    // Sources alive now.
    std::size_t sourceCount();

private:
    friend class SliceHandle;

    // Render thread: puts handle on the source of path, making the source when there is room.
    void bind(SliceHandle& handle, std::string_view path);
    void unbind(SliceHandle& handle);
    void requestReload(SliceSource& source);

    // Thread body; workerId tells a worker that stop() detached from the one start() made later.
    void workerLoop(std::uint64_t workerId);
    // One cycle, never overlapping another worker's: every source when all is set, otherwise only
    // the new ones and those with a reload request. Exceptions are swallowed per source.
    void runCycle(std::uint64_t workerId, bool all);
    // One discovery-and-load step of a source.
    void reloadOnce(SliceSource& source);
    // Picks the host file now in use and its stamp (empty and 0 when there is none).
    void discover(SliceSource& source, std::string& target, std::int64_t& stamp);
    void publish(SliceSource& source, std::shared_ptr<SliceSet> set, const std::string& target, std::int64_t stamp);
    // Says a failed load once per file version; a failure is said only when it repeats with the
    // same stamp (a file caught mid-save has a new one by then) unless atOnce.
    void noteProblem(SliceSource& source, const std::string& target, std::int64_t stamp, const char* what,
                     bool atOnce);

    const SliceEnvironment env_;
    const SliceSetPtr empty_;  // the set of generation 0 every source starts with

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread worker_;
    bool running_ = false;
    bool stopRequested_ = false;
    bool started_ = false;
    bool workPending_ = false;  // a source is new or has a reload request
    std::vector<std::shared_ptr<SliceSource>> sources_;
    // One counter for all sources, so two sets never share a generation and a geometry that moves
    // from one source to another always sees the change.
    std::uint32_t lastGeneration_ = 1;
    std::uint64_t lastProblem_ = 0;
    // Guarded by mutex_: the id of the worker start() made last, and whether any worker (maybe
    // a detached one) is inside a cycle.
    std::uint64_t workerId_ = 0;
    bool cycleActive_ = false;
    // Used only by the cycle in progress (cycles never overlap): no lock.
    std::vector<std::shared_ptr<SliceSource>> serving_;
    std::vector<std::shared_ptr<SliceSource>> dropped_;
    std::atomic<bool> modulePinned_{false};  // set once pinModule has run
};

}  // namespace fx
