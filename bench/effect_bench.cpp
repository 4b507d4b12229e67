// The shatter effect: GPU cost of a frame next to the plug-in's own pass-through copy of the same
// input, at 1920 x 1080 and 3840 x 2160, and proof that the CPU side of a "Whole Frame" frame
// allocates nothing after warm-up. Frames go through FxPlugin::processFrame, as the host's
// function 17 sends them, into the off-screen target that the effect tests draw into too.
//
// On llvmpipe the "GPU" is this machine's CPU. A frame's cost is its wall time until glFinish
// returns, as a host that shows every frame waits for it; the process CPU time of the same frames
// (the rasterizer threads' work) is printed beside it, because it depends far less on what else
// the machine is running.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

#include "effect/splinterix.h"
#include "effect/splinterix_params.h"
#include "headless/core_library.h"
#include "headless/gl_context.h"
#include "headless/offscreen_target.h"
#include "plugin/ffgl.h"

namespace {
std::atomic<long> gAllocations{0};
thread_local long tAllocations = 0;  // this thread's only: the slice worker allocates on its own
}  // namespace

// Counts every allocation made through operator new in this process. None of these is inlined,
// so that the compiler never pairs a new-expression with a bare malloc() or free().
[[gnu::noinline]] void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    ++tAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kFrameStep = 1.0 / 60.0;
constexpr int kWarmUpFrames = 3;
constexpr int kRounds = 11;
constexpr int kAllocationFrames = 300;
constexpr double kDefaultTarget = 8.0;   // x the pass-through
constexpr double kExplodeTarget = 14.0;  // x the pass-through, "Explode" 0.5 and "Chromatic" 8

double gNow = 1000.0;

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
double frameClock(void*) { return gNow; }

splx::CoreLibrary* gCore = nullptr;  // the library every instance here belongs to

// The plug-in with an effect that never builds: every frame is the framework's fallback copy.
class PassThrough final : public fx::FxPlugin {
public:
    explicit PassThrough(fx::Library& library) : fx::FxPlugin(library) {}

protected:
    bool buildGL() override { return false; }
    void releaseGL() override {}
    void drawFrame(const fx::FrameContext&) override {}
};

// One frame as the host's function 17 sends it, into the target's framebuffer.
bool frame(const splx::test::OffscreenTarget& target, fx::FxPlugin& plugin) {
    const bool ok = target.process(plugin) == ffgl::kSuccess;
    gNow += kFrameStep;
    return ok;
}

void set(fx::FxPlugin& plugin, int row, float value) {
    fx::ParamStore& params = plugin.params();
    params.setFloatValue(std::uint32_t(params.firstHostIndex(row)), value);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Case {
    const char* name;
    std::unique_ptr<fx::FxPlugin> plugin;
    std::vector<double> wallMs, cpuMs;        // per frame, one entry per round
    std::vector<double> wallRatio, cpuRatio;  // to the pass-through of the same round
};

std::unique_ptr<fx::FxPlugin> makeEffect(bool explode, int width, int height) {
    std::unique_ptr<Splinterix> effect = gCore->makeEffect();
    if (explode) {
        set(*effect, fx::row::Explode, 0.5f);
        set(*effect, fx::row::Chromatic, 8.0f);
    }
    const ffgl::Viewport viewport{0, 0, std::uint32_t(width), std::uint32_t(height)};
    effect->setupGL(&viewport);
    return effect;
}

// One size: the three cases interleaved round by round, and each ratio taken within its round, so
// that the load of a shared machine, which drifts over seconds, cancels out. Answers false when a
// target is missed.
bool measureSize(int width, int height, int framesPerRound) {
    splx::test::OffscreenTarget target(width, height);
    const ffgl::Viewport viewport{0, 0, std::uint32_t(width), std::uint32_t(height)};
    Case cases[3] = {{"pass-through copy", std::make_unique<PassThrough>(gCore->library()), {}, {}, {}, {}},
                     {"shatter, defaults", makeEffect(false, width, height), {}, {}, {}, {}},
                     {"shatter, Explode 0.5 + Chromatic 8", makeEffect(true, width, height), {}, {}, {}, {}}};
    cases[0].plugin->setupGL(&viewport);
    for (Case& c : cases) {
        for (int i = 0; i < kWarmUpFrames; ++i)
            if (!frame(target, *c.plugin)) return false;
        glFinish();
    }
    for (int round = 0; round < kRounds; ++round) {
        for (Case& c : cases) {
            double wall = 0;
            const double cpuStart = processCpuMs();
            for (int i = 0; i < framesPerRound; ++i) {
                const auto start = Clock::now();
                frame(target, *c.plugin);
                glFinish();
                wall += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            }
            c.wallMs.push_back(wall / framesPerRound);
            c.cpuMs.push_back((processCpuMs() - cpuStart) / framesPerRound);
        }
        for (Case& c : cases) {
            c.wallRatio.push_back(c.wallMs.back() / cases[0].wallMs.back());
            c.cpuRatio.push_back(c.cpuMs.back() / cases[0].cpuMs.back());
        }
    }
    std::printf("%d x %d, medians of %d rounds of %d frames each\n", width, height, kRounds, framesPerRound);
    std::printf("  %-36s %12s %8s %12s %8s\n", "", "wall/frame", "ratio", "CPU/frame", "ratio");
    for (Case& c : cases)
        std::printf("  %-36s %9.1f ms %7.2fx %9.1f ms %7.2fx\n", c.name, median(c.wallMs),
                    median(c.wallRatio), median(c.cpuMs), median(c.cpuRatio));
    const double defaults = median(cases[1].wallRatio);
    const double exploding = median(cases[2].wallRatio);
    for (Case& c : cases) c.plugin->teardownGL();
    return defaults <= kDefaultTarget && exploding <= kExplodeTarget;
}

// Allocations of the CPU side of "Whole Frame" frames after warm-up, with hits, beat hits and
// both programs in use. The first frame builds the programs and shows that the counter is live.
bool countAllocations() {
    splx::test::OffscreenTarget target(160, 90);
    Splinterix effect(gCore->library(), gCore->state());
    set(effect, fx::row::HitOnBeat, 5.0f);  // a hit on every beat
    const ffgl::Viewport viewport{0, 0, 160, 90};
    effect.setupGL(&viewport);
    const long buildBefore = gAllocations.load();
    const auto buildStart = Clock::now();
    frame(target, effect);
    const long buildAllocations = gAllocations.load() - buildBefore;
    glFinish();
    const double buildMs = std::chrono::duration<double, std::milli>(Clock::now() - buildStart).count();
    // Warm-up draws with both programs: llvmpipe compiles a program's code on its first draw,
    // and LLVM allocates through this process's operator new too.
    double firstExplodeMs = 0;
    for (float explode : {0.0f, 0.5f}) {
        set(effect, fx::row::Explode, explode);
        for (int i = 0; i < kWarmUpFrames; ++i) {
            const auto start = Clock::now();
            frame(target, effect);
            if (explode > 0 && i == 0) {
                glFinish();
                firstExplodeMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            }
        }
    }
    // At 160 x 90 drawing takes well under a millisecond: these are the builds.
    std::printf(
        "first frame (builds both programs, draws with the one without explode): %.1f ms; "
        "first frame with \"Explode\" (the explode program's first draw): %.1f ms\n",
        buildMs, firstExplodeMs);

    long allocations = 0;
    for (int i = 0; i < kAllocationFrames; ++i) {
        if (i % 7 == 0) {  // a press of "Hit", as the host sends it
            set(effect, fx::row::Hit, 1.0f);
            set(effect, fx::row::Hit, 0.0f);
        }
        set(effect, fx::row::Explode, (i / 50) % 2 ? 0.5f : 0.0f);
        const long before = gAllocations.load();
        frame(target, effect);
        allocations += gAllocations.load() - before;
    }
    glFinish();
    effect.teardownGL();
    std::printf(
        "CPU side of \"Whole Frame\" frames: %ld allocations in %d frames after warm-up "
        "(the first frame, which builds the programs, made %ld)\n",
        allocations, kAllocationFrames, buildAllocations);
    return allocations == 0;
}

// Allocations on the render thread of "Each Slice" frames after warm-up: two instances, each on a
// preset file of its own with a path longer than any short-string buffer, drawn in turn, with
// reload presses. The slice worker loads and polls meanwhile on its own thread.
bool countEachSliceAllocations() {
    char folder[] = "/tmp/splx-effect-bench-XXXXXX";
    if (!::mkdtemp(folder)) return false;
    const std::string setup =
        "<ScreenSetup name=\"ScreenSetup\"><CurrentCompositionTextureSize width=\"160\" height=\"90\"/>"
        "<screens><Screen name=\"S\"><layers><Slice><Params name=\"Common\"><Param name=\"Name\" "
        "value=\"A\"/>"
        "</Params><InputRect><v x=\"10\" y=\"10\"/><v x=\"70\" y=\"10\"/><v x=\"70\" y=\"80\"/>"
        "<v x=\"10\" y=\"80\"/></InputRect></Slice></layers></Screen></screens></ScreenSetup>";
    const std::string paths[2] = {std::string(folder) + "/a stage layer with a long preset name.xml",
                                  std::string(folder) + "/an LED wall layer with a long preset name.xml"};
    for (const std::string& path : paths) std::ofstream(path, std::ios::binary) << setup;

    splx::test::OffscreenTarget target(160, 90);
    Splinterix effects[2]{{gCore->library(), gCore->state()}, {gCore->library(), gCore->state()}};
    const ffgl::Viewport viewport{0, 0, 160, 90};
    for (int e = 0; e < 2; ++e) {
        set(effects[e], fx::row::Target, 1.0f);
        set(effects[e], fx::row::HitOnBeat, 5.0f);
        fx::ParamStore& params = effects[e].params();
        params.setTextValue(std::uint32_t(params.firstHostIndex(fx::row::PresetFile)), paths[e].c_str());
        effects[e].setupGL(&viewport);
    }
    // Warm-up until both have their slices, then a few frames for llvmpipe's first draws.
    for (int i = 0; i < 200 && (effects[0].slices().snapshot()->slices.empty() ||
                                effects[1].slices().snapshot()->slices.empty());
         ++i) {
        for (Splinterix& effect : effects) frame(target, effect);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int i = 0; i < kWarmUpFrames; ++i)
        for (Splinterix& effect : effects) frame(target, effect);

    long allocations = 0;
    for (int i = 0; i < kAllocationFrames; ++i) {
        for (Splinterix& effect : effects) {
            if (i % 50 == 0) {  // a press of "Reload Slices"
                set(effect, fx::row::ReloadSlices, 1.0f);
                set(effect, fx::row::ReloadSlices, 0.0f);
            }
            const long before = tAllocations;
            frame(target, effect);
            allocations += tAllocations - before;
        }
    }
    glFinish();
    const bool loaded =
        !effects[0].slices().snapshot()->slices.empty() && !effects[1].slices().snapshot()->slices.empty();
    for (Splinterix& effect : effects) effect.teardownGL();
    gCore->stopSlices();
    std::filesystem::remove_all(folder);
    std::printf(
        "render thread of \"Each Slice\" frames, two instances on two files: %ld allocations in %d frames "
        "after warm-up%s\n",
        allocations, 2 * kAllocationFrames, loaded ? "" : " (SLICES NEVER LOADED)");
    return allocations == 0 && loaded;
}

}  // namespace

int main() {
    splx::GlContext context;
    std::string error;
    fx::GLLoader loader;
    if (!context.create(4, 1, &error) || !loader.load()) {
        std::fprintf(stderr, "no GL context: %s\n", error.c_str());
        return 1;
    }
    splx::CoreLibrary core;  // parameters below are set in their own units
    gCore = &core;
    core.setFrameClock(&frameClock, nullptr);
    std::printf("%s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));

    bool ok = measureSize(1920, 1080, 3);
    ok = measureSize(3840, 2160, 1) && ok;
    ok = countAllocations() && ok;
    ok = countEachSliceAllocations() && ok;
    std::printf("%s\n", ok ? "within targets (wall time: defaults <= 8x, Explode 0.5 + Chromatic 8 <= 14x; "
                             "no allocation per frame)"
                           : "TARGET MISSED");
    return ok ? 0 : 1;
}
