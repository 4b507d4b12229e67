// Time from a rewrite of one layer's screen-setup file to its new slices in that layer's handle,
// with every other source healthy and with other sources whose reads hang. The slice service runs
// as in a host: its own worker and readers, the real clock; a render thread draws a frame every
// millisecond. The hanging reads are the file-system layer's: they return only when the run ends.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "slices/slice_service.h"

namespace {

using Clock = std::chrono::steady_clock;

std::mutex gHangLock;
std::condition_variable gHangRelease;
bool gReleased = false;

// Reads of a file whose name starts with "stuck" hang until the run ends.
fx::ReadResult hangingRead(const std::string& path, std::string& out, std::size_t limit) {
    if (path.find("/stuck") != std::string::npos) {
        std::unique_lock<std::mutex> lock(gHangLock);
        gHangRelease.wait(lock, [] { return gReleased; });
    }
    return fx::readWholeFile(path, out, limit);
}

std::string setupText(const std::string& name) {
    return "<ScreenSetup name=\"ScreenSetup\"><screens><Screen name=\"S\"><layers><Slice><Params "
           "name=\"Common\">"
           "<Param name=\"Name\" value=\"" +
           name +
           "\"/></Params><InputRect><v x=\"0\" y=\"0\"/>"
           "<v x=\"10\" y=\"0\"/><v x=\"10\" y=\"10\"/><v x=\"0\" "
           "y=\"10\"/></InputRect></Slice></layers></Screen>"
           "</screens></ScreenSetup>";
}

void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string firstName(fx::SliceHandle& handle) {
    const fx::SliceSetPtr set = handle.snapshot();
    return set->slices.empty() ? std::string() : set->slices[0].name;
}

// Seconds from each of `rounds` rewrites of A (at random moments) to A's new slices, with `stuck`
// other sources hanging in their reads and two healthy ones beside them.
std::vector<double> measure(const std::string& root, int stuck, int rounds) {
    fx::SliceEnvironment env;
    env.read = &hangingRead;
    auto* service = new fx::SliceService(env);  // never freed: a hanging reader may outlive the run
    const std::string a = root + "/a.xml";
    write(a, setupText("a0"));
    std::vector<std::string> paths{a};
    for (int i = 0; i < 2; ++i) {
        paths.push_back(root + "/healthy" + std::to_string(i) + ".xml");
        write(paths.back(), setupText("h"));
    }
    for (int i = 0; i < stuck; ++i) {
        paths.push_back(root + "/stuck" + std::to_string(stuck) + "-" + std::to_string(i) + ".xml");
        write(paths.back(), setupText("s"));
    }
    std::vector<std::unique_ptr<fx::SliceHandle>> handles;
    for (std::size_t i = 0; i < paths.size(); ++i)
        handles.push_back(std::make_unique<fx::SliceHandle>(service->acquire()));
    const auto frame = [&] {
        for (std::size_t i = 0; i < paths.size(); ++i) handles[i]->use(paths[i], false);
    };
    std::mt19937 random(1234u + unsigned(stuck));
    std::vector<double> seconds;
    const auto waitFor = [&](const std::string& name) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            frame();
            if (firstName(*handles[0]) == name) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    if (!waitFor("a0")) return seconds;
    for (int r = 1; r <= rounds; ++r) {
        // A random moment within the worker's poll period, drawing frames meanwhile.
        const auto until =
            Clock::now() + std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1000)(random));
        while (Clock::now() < until) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const std::string name = "a" + std::to_string(r);
        const auto t0 = Clock::now();
        write(a, setupText(name));
        if (!waitFor(name)) {
            seconds.push_back(1e9);
            break;
        }
        seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    service->stop();
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 20;
    if (argc == 3 && std::strcmp(argv[1], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[2]));
    char pattern[] = "/tmp/splx-reads-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::string root = pattern;
    constexpr double kTarget = 1.5;

    std::printf("rewrite of a layer's file to its new slices, %d rewrites each (seconds)\n", rounds);
    bool ok = true;
    for (const int stuck : {0, 1, 4}) {
        std::vector<double> s = measure(root, stuck, rounds);
        if (s.empty()) {
            std::printf("  %d stuck: the first load never arrived\n", stuck);
            ok = false;
            continue;
        }
        std::sort(s.begin(), s.end());
        const double worst = s.back();
        std::printf("  %d other source%s stuck: median %.3f, max %.3f%s\n", stuck, stuck == 1 ? "" : "s",
                    s[s.size() / 2], worst, stuck > 0 && worst > kTarget ? "  (over 1.5 s)" : "");
        if (stuck > 0 && worst > kTarget) ok = false;
    }
    {
        std::lock_guard<std::mutex> lock(gHangLock);
        gReleased = true;
        gHangRelease.notify_all();
    }
    std::filesystem::remove_all(root);
    std::printf("%s\n", ok ? "within target (at most 1.5 s with sources stuck)" : "TARGET MISSED");
    std::fflush(stdout);
    // Readers detached by stop() may still be finishing their reads: end without waiting for them.
    std::_Exit(ok ? 0 : 1);
}
