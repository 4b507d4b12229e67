// The slice service with its real worker thread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "slices/slice_service.h"
#include "slice_test_support.h"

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

std::uint32_t generationOf(fx::SliceService& service) { return service.snapshot()->generation; }

TEST(SliceService, OneWorkerHoweverManyStarts) {
    TempDir home;
    splx_test::useHome(home.path());
    fx::SliceService service;
    EXPECT_EQ(service.snapshot()->generation, 0u);  // before any cycle: the initial empty set
    EXPECT_TRUE(service.snapshot()->slices.empty());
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

    service.start();  // stop then start: a new worker
    EXPECT_EQ(threadCount(), before + 1);
    service.stop();
}

TEST(SliceService, ReloadRequestAndPresetPathRunACycle) {
    TempDir dir;
    splx_test::useHome(dir.path());
    const std::string path = dir / "preset.xml";
    writeFile(path, setupWithLayers(rectSlice("A", 0, 0)), 1000);
    fx::SliceService service;
    service.setPresetPath(path);
    service.start();
    ASSERT_TRUE(waitFor([&] { return generationOf(service) == 2; }));
    const fx::SliceSetPtr first = service.snapshot();
    EXPECT_EQ(first->sourcePath, path);
    EXPECT_EQ(first->slices.at(0).name, "A");

    // Same stamp: only a forced load can see the new content.
    writeFile(path, setupWithLayers(rectSlice("B", 0, 0)), 1000);
    service.setPresetPath(path);  // unchanged: no reload
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(service.snapshot(), first);
    service.requestReload();
    ASSERT_TRUE(waitFor([&] { return generationOf(service) == 3; }));
    EXPECT_EQ(service.snapshot()->slices.at(0).name, "B");

    // stop then start keeps the current set; the new worker's first cycle finds nothing changed.
    service.stop();
    service.start();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(generationOf(service), 3u);
    // A new path is acted on without waiting for a poll.
    const std::string other = dir / "other.xml";
    writeFile(other, setupWithLayers(rectSlice("C", 0, 0)), 1000);
    service.setPresetPath(other);
    ASSERT_TRUE(waitFor([&] { return generationOf(service) == 4; }));
    EXPECT_EQ(service.snapshot()->slices.at(0).name, "C");
    service.stop();
    EXPECT_EQ(service.snapshot()->slices.at(0).name, "C");  // held snapshots stay valid
}

TEST(SliceService, StopWhileTheWorkerIsBlockedInAnOpen) {
    TempDir dir;
    splx_test::useHome(dir.path());
    const std::string fifo = dir / "preset.xml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Outlives the detached worker: a service is never destroyed while a worker may run.
    static fx::SliceService* const service = new fx::SliceService();
    const int before = baseThreadCount();
    service->setPresetPath(fifo);
    service->start();  // the first cycle blocks in fopen until a writer appears

    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(service->snapshot()->generation, 0u);  // the render thread is not held up
    const auto t0 = std::chrono::steady_clock::now();
    service->stop();
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, 2900ms);
    EXPECT_LT(waited, 4000ms);
    EXPECT_EQ(threadCount(), before + 1);  // detached, still blocked

    // A new worker while the old one still hangs, now pointed at an ordinary file. It must wait
    // for the old worker's cycle instead of running beside it: otherwise the old worker's late
    // publish would replace the newer set.
    const std::string regular = dir / "regular.xml";
    writeFile(regular, setupWithLayers(rectSlice("Regular", 0, 0)), 1000);
    service->start();
    service->setPresetPath(regular);
    EXPECT_EQ(threadCount(), before + 2);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(service->snapshot()->generation, 0u);

    // Let the old worker's open return: it reads the FIFO, publishes, and leaves.
    const std::string text = setupWithLayers(rectSlice("Fifo", 0, 0));
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    EXPECT_TRUE(waitFor([&] { return service->snapshot()->generation == 3; }));
    EXPECT_EQ(service->snapshot()->slices.at(0).name, "Regular");
    EXPECT_TRUE(waitFor([&] { return threadCount() == before + 1; }));  // only the new worker is left

    service->stop();
    EXPECT_EQ(threadCount(), before);
}

}  // namespace
