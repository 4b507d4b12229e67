// The slice service: its worker thread, one source per requested path, and the handles instances
// reach their sources through.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "slice_test_support.h"
#include "slices/slice_service.h"

namespace {

using namespace std::chrono_literals;
using splx_test::rectSlice;
using splx_test::setupWithLayers;
using splx_test::TempDir;
using splx_test::waitFor;
using splx_test::writeFile;

// Threads of this process, as the kernel counts them. Call baseThreadCount first: a sanitizer may
// add a helper thread of its own when the first thread is made.
int threadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

int baseThreadCount() {
    std::thread([] {}).join();
    return threadCount();
}

// The file-system layer with every whole-file read counted per path, and a clock tests move.
std::mutex gReadsLock;
std::map<std::string, int> gReads;
std::atomic<std::int64_t> gClockShift{0};  // nanoseconds added to the steady clock

int readsOf(const std::string& path) {
    std::lock_guard<std::mutex> lock(gReadsLock);
    return gReads[path];
}

fx::SliceEnvironment counting(bool worker) {
    fx::SliceEnvironment env;
    env.read = [](const std::string& path, std::string& out, std::size_t limit) {
        {
            std::lock_guard<std::mutex> lock(gReadsLock);
            ++gReads[path];
        }
        return fx::readWholeFile(path, out, limit);
    };
    env.now = [] { return std::chrono::steady_clock::now() + std::chrono::nanoseconds(gClockShift.load()); };
    env.worker = worker;
    return env;
}

std::string firstName(fx::SliceHandle& handle) {
    const fx::SliceSetPtr set = handle.snapshot();
    return set->slices.empty() ? std::string() : set->slices[0].name;
}

TEST(SliceService, OneWorkerHoweverManyStarts) {
    TempDir home;
    splx_test::useHome(home.path());
    fx::SliceService service;
    fx::SliceHandle handle = service.acquire();
    EXPECT_EQ(handle.snapshot()->generation, 0u);  // before any cycle: the initial empty set
    EXPECT_TRUE(handle.snapshot()->slices.empty());
    service.stop();  // without a start: nothing

    const int before = baseThreadCount();
    std::vector<std::thread> frames;
    for (int i = 0; i < 8; ++i)
        frames.emplace_back([&] {
            for (int k = 0; k < 200; ++k) service.start();
        });
    for (std::thread& t : frames) t.join();
    EXPECT_EQ(threadCount(), before + 1);
    service.stop();
    EXPECT_EQ(threadCount(), before);  // joined

    handle.use("", false);  // stop then start: a new worker, and a reader for the new source
    ASSERT_TRUE(waitFor([&] { return handle.snapshot()->generation != 0 || service.readerCount() == 1; }));
    EXPECT_EQ(service.readerCount(), 1u);
    EXPECT_EQ(threadCount(), before + 2);
    service.stop();
    EXPECT_EQ(threadCount(), before);
}

TEST(SliceService, ReloadRequestAndNewPathRunACycle) {
    TempDir dir;
    splx_test::useHome(dir.path());
    const std::string path = dir / "preset.xml";
    writeFile(path, setupWithLayers(rectSlice("A", 0, 0)), 1000);
    fx::SliceService service;
    fx::SliceHandle handle = service.acquire();
    handle.use(path, false);
    ASSERT_TRUE(waitFor([&] { return handle.snapshot()->generation == 2; }));
    const fx::SliceSetPtr first = handle.snapshot();
    EXPECT_EQ(first->sourcePath, path);
    EXPECT_EQ(first->slices.at(0).name, "A");

    // Same stamp: only a forced load can see the new content.
    writeFile(path, setupWithLayers(rectSlice("B", 0, 0)), 1000);
    handle.use(path, false);  // unchanged: no reload
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(handle.snapshot(), first);
    handle.use(path, true);
    ASSERT_TRUE(waitFor([&] { return handle.snapshot()->generation == 3; }));
    EXPECT_EQ(firstName(handle), "B");

    // stop then start keeps the sets; the new worker's first cycle finds nothing changed.
    service.stop();
    handle.use(path, false);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(handle.snapshot()->generation, 3u);
    // A new path is acted on without waiting for a poll; until it has loaded, the old set shows.
    const std::string other = dir / "other.xml";
    writeFile(other, setupWithLayers(rectSlice("C", 0, 0)), 1000);
    handle.use(other, false);
    EXPECT_NE(firstName(handle), "");
    ASSERT_TRUE(waitFor([&] { return firstName(handle) == "C"; }));
    EXPECT_EQ(handle.snapshot()->generation, 4u);
    service.stop();
    EXPECT_EQ(firstName(handle), "C");  // held snapshots stay valid
}

// A read that hangs (a share gone away, a stick that stalls) on one path, as the file-system layer
// sees it: it returns only when the test lets it, or after 30 s.
std::mutex gHangLock;
std::condition_variable gHangRelease;
bool gHangReleased = false;
std::string gHangPath;

fx::SliceEnvironment hangingOnOnePath() {
    fx::SliceEnvironment env = counting(true);
    env.read = [](const std::string& path, std::string& out, std::size_t limit) {
        {
            std::lock_guard<std::mutex> lock(gReadsLock);
            ++gReads[path];
        }
        std::unique_lock<std::mutex> lock(gHangLock);
        if (path == gHangPath) gHangRelease.wait_for(lock, 30s, [] { return gHangReleased; });
        lock.unlock();
        return fx::readWholeFile(path, out, limit);
    };
    return env;
}

void releaseHang() {
    std::lock_guard<std::mutex> lock(gHangLock);
    gHangReleased = true;
    gHangRelease.notify_all();
}

// One source whose read hangs while another's file changes: the other is read again as promptly as
// with nothing stuck; the hang is said once after a few seconds (by the service's clock); a stop
// leaves the hanging reader behind within its bound; the hanging source loads once the read returns.
TEST(SliceService, AHangingReadHoldsUpOnlyItsOwnSource) {
    TempDir dir;
    splx_test::useHome(dir.path());
    const std::string stuckPath = dir / "share.xml", a = dir / "a.xml";
    writeFile(stuckPath, setupWithLayers(rectSlice("Share", 0, 0)), 1000);
    writeFile(a, setupWithLayers(rectSlice("A1", 0, 0)), 1000);
    gHangPath = stuckPath;
    struct Release {
        ~Release() { releaseHang(); }  // whatever fails below, no read stays stuck
    } release;
    // Outlives the reader detached below: a service is never destroyed while one may run.
    static fx::SliceService* const service = new fx::SliceService(hangingOnOnePath());
    const int before = baseThreadCount();
    fx::SliceHandle stuck = service->acquire(), other = service->acquire();
    // Both instances draw a frame: the sources stay asked for, whatever the clock says.
    const auto shows = [&](const std::string& name) {
        stuck.use(stuckPath, false);
        other.use(a, false);
        return firstName(other) == name;
    };
    ASSERT_TRUE(waitFor([&] { return shows("A1"); }));
    EXPECT_EQ(stuck.snapshot()->generation, 0u);  // still in its read: the whole view meanwhile

    // A's rewrite is seen by the next poll, and again and again.
    for (int save = 2; save <= 3; ++save) {
        const std::string name = "A" + std::to_string(save);
        writeFile(a, setupWithLayers(rectSlice(name, 0, 0)), 1000 + save);
        stuck.use(stuckPath, save == 3);  // a reload press does not start a second read
        EXPECT_TRUE(waitFor([&] { return shows(name); })) << name;
    }
    EXPECT_EQ(readsOf(stuckPath), 1);
    EXPECT_EQ(stuck.problemId(), 0u);

    // Three seconds on the service's clock: said once.
    gClockShift += std::chrono::nanoseconds(4s).count();
    ASSERT_TRUE(waitFor([&] { return shows("A3") && stuck.problemId() != 0; }));
    const std::uint64_t said = stuck.problemId();
    std::string text;
    stuck.copyProblem(text);
    EXPECT_EQ(text, stuckPath +
                        ": the file system has not answered for 3 seconds; the slices stay as they are "
                        "until it does");
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(stuck.problemId(), said);
    EXPECT_EQ(other.problemId(), 0u);

    // An unload waits its bound for the hanging reader, then leaves it.
    const auto t0 = std::chrono::steady_clock::now();
    service->stop();
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, 2900ms);
    EXPECT_LT(waited, 4000ms);
    EXPECT_EQ(threadCount(), before + 1);  // the hanging reader alone

    // A new worker serves the other source while the old reader still hangs.
    writeFile(a, setupWithLayers(rectSlice("A4", 0, 0)), 1004);
    EXPECT_TRUE(waitFor([&] { return shows("A4"); }));
    EXPECT_EQ(readsOf(stuckPath), 1);

    // The read returns: the old reader publishes what it read and leaves.
    releaseHang();
    EXPECT_TRUE(waitFor([&] { return shows("A4") && firstName(stuck) == "Share"; }));
    // Only the new worker and its readers are left. The reader count is read on both sides of the
    // thread count, so a reader started in between cannot stand in for the old one.
    EXPECT_TRUE(waitFor([&] {
        const std::size_t readers = service->readerCount();
        const int threads = threadCount();
        return service->readerCount() == readers && threads == before + 1 + static_cast<int>(readers);
    }));
    service->stop();
    EXPECT_EQ(threadCount(), before);
}

// Two instances, two files: a path change and reload presses in one never read the other's file.
TEST(SliceService, APathChangeLeavesOtherSourcesUnread) {
    TempDir dir;
    splx_test::useHome(dir.path());
    const std::string a = dir / "a.xml", b = dir / "b.xml", c = dir / "c.xml";
    writeFile(a, setupWithLayers(rectSlice("A", 0, 0)), 1000);
    writeFile(b, setupWithLayers(rectSlice("B", 0, 0)), 1000);
    writeFile(c, setupWithLayers(rectSlice("C", 0, 0)), 1000);
    fx::SliceService service(counting(true));
    fx::SliceHandle first = service.acquire(), second = service.acquire();
    first.use(a, false);
    second.use(b, false);
    ASSERT_TRUE(waitFor([&] { return firstName(first) == "A" && firstName(second) == "B"; }));
    EXPECT_EQ(readsOf(a), 1);

    for (int frame = 0; frame < 60; ++frame) {  // about 1.2 s: a poll falls in
        first.use(a, false);
        second.use(frame % 2 ? b : c, frame % 7 == 0);
        EXPECT_EQ(firstName(first), "A");
        std::this_thread::sleep_for(20ms);
    }
    second.use(c, true);
    ASSERT_TRUE(waitFor([&] { return firstName(second) == "C"; }));
    EXPECT_EQ(readsOf(a), 1);
    EXPECT_GE(readsOf(b), 2);  // the presses reloaded the other instance's own source
    EXPECT_EQ(service.sourceCount(), 3u);
    service.stop();
}

// A source nobody asks for goes after the drop age and comes back, read again, when asked.
TEST(SliceService, UnusedSourceIsDroppedAndComesBack) {
    TempDir dir;
    splx_test::useHome(dir.path());
    const std::string path = dir / "wall.xml";
    writeFile(path, setupWithLayers(rectSlice("Wall", 0, 0)), 1000);
    fx::SliceService service(counting(false));
    fx::SliceHandle handle = service.acquire();
    handle.use(path, false);
    service.serveOnce();
    ASSERT_EQ(firstName(handle), "Wall");
    const std::uint32_t generation = handle.snapshot()->generation;

    for (int second = 0; second < 30; second += 5) {  // asked every 5 s: kept
        gClockShift += std::chrono::nanoseconds(5s).count();
        handle.use(path, false);
        service.serveOnce();
    }
    EXPECT_EQ(service.sourceCount(), 1u);
    EXPECT_EQ(readsOf(path), 1);

    gClockShift += std::chrono::nanoseconds(9s).count();
    service.serveOnce();
    EXPECT_EQ(service.sourceCount(), 1u);
    gClockShift += std::chrono::nanoseconds(1s).count();
    service.serveOnce();
    EXPECT_EQ(service.sourceCount(), 0u);  // 10 s unasked
    EXPECT_EQ(firstName(handle), "Wall");  // what was drawn stays until the source is back

    handle.use(path, false);
    EXPECT_EQ(service.sourceCount(), 1u);
    service.serveOnce();
    EXPECT_EQ(readsOf(path), 2);
    EXPECT_EQ(firstName(handle), "Wall");
    EXPECT_GT(handle.snapshot()->generation, generation);
}

// The 17th path at once gets no source (the whole view, a problem said once); a source that no
// handle is on makes room, a held one never does.
TEST(SliceService, SeventeenthPath) {
    TempDir dir;
    splx_test::useHome(dir.path());
    fx::SliceService service(counting(false));
    std::vector<std::unique_ptr<fx::SliceHandle>> handles;
    for (std::size_t i = 0; i <= fx::kMaxSliceSources; ++i) {
        const std::string path = dir / ("p" + std::to_string(i) + ".xml");
        writeFile(path, setupWithLayers(rectSlice("S" + std::to_string(i), 0, 0)), 1000);
        handles.push_back(std::make_unique<fx::SliceHandle>(service.acquire()));
        handles.back()->use(path, false);
    }
    service.serveOnce();
    fx::SliceHandle& last = *handles.back();
    EXPECT_EQ(service.sourceCount(), fx::kMaxSliceSources);
    for (std::size_t i = 0; i < fx::kMaxSliceSources; ++i)
        EXPECT_EQ(firstName(*handles[i]), "S" + std::to_string(i));
    EXPECT_FALSE(last.bound());
    EXPECT_EQ(last.snapshot()->generation, 0u);
    EXPECT_TRUE(last.snapshot()->slices.empty());
    const std::uint64_t problem = last.problemId();
    EXPECT_NE(problem, 0u);
    std::string text;
    last.copyProblem(text);
    EXPECT_NE(text.find("more than 16"), std::string::npos) << text;
    last.use(dir / "p16.xml", false);
    EXPECT_EQ(last.problemId(), problem);  // said once, not every frame

    // A path already live is shared, whatever the count.
    fx::SliceHandle sharing = service.acquire();
    sharing.use(dir / "p3.xml", false);
    EXPECT_TRUE(sharing.bound());
    EXPECT_EQ(firstName(sharing), "S3");

    handles[5].reset();  // its instance is gone: its source may make room
    last.use(dir / "p16.xml", false);
    EXPECT_TRUE(last.bound());
    service.serveOnce();
    EXPECT_EQ(firstName(last), "S16");
    EXPECT_EQ(service.sourceCount(), fx::kMaxSliceSources);
    EXPECT_EQ(readsOf(dir / "p5.xml"), 1);
}

// Render threads with several handles each, on several paths that are rewritten and reloaded,
// while the worker serves them all: every snapshot is the handle's own file or empty.
TEST(SliceService, ManySourcesFromManyThreads) {
    TempDir dir;
    splx_test::useHome(dir.path());
    const int kPaths = 5;
    std::vector<std::string> paths;
    for (int i = 0; i < kPaths; ++i) {
        paths.push_back(dir / ("m" + std::to_string(i) + ".xml"));
        writeFile(paths.back(), setupWithLayers(rectSlice("M" + std::to_string(i), 0, 0)));
    }
    fx::SliceService service;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> renderers;
    for (int t = 0; t < 3; ++t)
        renderers.emplace_back([&, t] {
            fx::SliceHandle handles[2] = {service.acquire(), service.acquire()};
            // Until its new path has loaded a handle shows the set it showed before; from then on
            // only its own file's sets.
            bool settled[2] = {false, false};
            for (int frame = 0; !done.load(); ++frame) {
                for (int h = 0; h < 2; ++h) {
                    const int p = (t + h + frame / 50) % (kPaths + 1);  // kPaths: discovery
                    const std::string path = p == kPaths ? std::string() : paths[p];
                    if (frame % 50 == 0) settled[h] = false;
                    handles[h].use(path, frame % 13 == 0);
                    const fx::SliceSetPtr set = handles[h].snapshot();
                    if (set->sourcePath == path)
                        settled[h] = true;
                    else if (settled[h])
                        ++wrong;
                    if (handles[h].problemId() != 0) {
                        std::string text;
                        handles[h].copyProblem(text);
                    }
                }
                std::this_thread::sleep_for(1ms);
            }
        });
    for (int round = 0; round < 20; ++round) {
        writeFile(paths[round % kPaths],
                  setupWithLayers(rectSlice("M" + std::to_string(round % kPaths), round, 0)));
        std::this_thread::sleep_for(50ms);
    }
    done = true;
    for (std::thread& t : renderers) t.join();
    service.stop();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
