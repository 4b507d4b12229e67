// Slice geometry: the cost of a rebuild for the largest slice sets, and proof that an unchanged
// update allocates nothing. Runs in a real GL context, so the instance upload is included.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "headless/gl_context.h"
#include "slicegeom/slice_geom.h"
#include "slices/slice_service.h"

namespace {
std::atomic<long> gAllocations{0};
}

// Counts every allocation made through operator new in this process.
void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kSlices = 4096;
constexpr int kPointsPerSlice = 32;
constexpr int kRuns = 200;

using Clock = std::chrono::steady_clock;

// 4096 slices of 32 points on a 64 x 64 lattice of a 3840 x 2160 composition. With `degenerate`
// set, all but the last 1024 are flattened to a line, so every outline is converted and cleaned
// before the 1024 boxes are found.
std::shared_ptr<fx::SliceSet> makeSet(bool degenerate) {
    auto set = std::make_shared<fx::SliceSet>();
    set->compositionWidth = 3840;
    set->compositionHeight = 2160;
    set->generation = 1;
    set->slices.reserve(kSlices);
    for (int i = 0; i < kSlices; ++i) {
        fx::SliceRecord slice;
        slice.name = "Slice " + std::to_string(i + 1);
        slice.screen = 1 + i % 4;
        const float cx = 30.0f + float(i % 64) * 60.0f, cy = 17.0f + float(i / 64) * 33.0f;
        const bool flat = degenerate && i < kSlices - int(fx::kMaxBoxes);
        for (int k = 0; k < kPointsPerSlice; ++k) {
            const float a = float(k) * 6.2831853f / kPointsPerSlice;
            slice.points.push_back(cx + 25.0f * std::cos(a));
            slice.points.push_back(flat ? cy : cy + 14.0f * std::sin(a));
        }
        set->slices.push_back(std::move(slice));
    }
    return set;
}

struct Timing {
    double median, best, worst;
};

template <typename Fn>
Timing measure(Fn&& fn) {
    std::vector<double> us;
    us.reserve(kRuns);
    fn();  // warm-up: storage reaches its working size
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        fn();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us.front(), us.back()};
}

void report(const char* what, const Timing& t) {
    std::printf("%-58s median %8.1f us  best %8.1f us  worst %8.1f us\n", what, t.median, t.best, t.worst);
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

    fx::SliceRequest request;
    request.target = fx::AdvancedOutput;
    request.viewWidth = 1920;
    request.viewHeight = 1080;

    fx::SliceGeom geom;
    geom.initGpu();

    const auto set = makeSet(false);
    const Timing all = measure([&] { geom.build(request, set.get()); });
    report("build, 4096 picked x 32 points (first 1024 become boxes)", all);

    const auto flat = makeSet(true);
    const Timing worst = measure([&] { geom.build(request, flat.get()); });
    report("build, 4096 picked x 32 points, every outline examined", worst);

    fx::SliceRequest filtered = request;
    filtered.nameFilter = "slice 1; Slice 2 ,slice 3";
    const Timing filter = measure([&] { geom.build(filtered, set.get()); });
    report("build, 4096 slices through a three-term name filter", filter);

    fx::SliceRequest grid = request;
    grid.target = fx::Grid;
    grid.gridColumns = grid.gridRows = 64;
    report("build, 64 x 64 grid (1024 boxes)", measure([&] { geom.build(grid, nullptr); }));

    // Unchanged updates: one format, one comparison, one shared-pointer copy.
    const fx::SliceSetPtr snapshot = set;
    fx::SliceRequest steady = filtered;
    geom.update(steady, snapshot);
    constexpr int kUpdates = 100000;
    const long before = gAllocations.load();
    const auto start = Clock::now();
    int rebuilt = 0;
    for (int i = 0; i < kUpdates; ++i) rebuilt += geom.update(steady, snapshot) ? 1 : 0;
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kUpdates;
    const long allocations = gAllocations.load() - before;
    std::printf("unchanged update, given snapshot: %.0f ns each, %d rebuilds, %ld allocations in %d calls\n",
                ns, rebuilt, allocations, kUpdates);

    // The effect's way: its slice handle on an unchanged path, then the handle's snapshot.
    fx::SliceEnvironment manual;
    manual.worker = false;
    fx::SliceService service(manual);
    fx::SliceHandle handle = service.acquire();
    handle.use("", false);
    service.serveOnce();
    geom.update(steady, handle.snapshot());  // rebuilds once for the handle's set
    const long serviceBefore = gAllocations.load();
    int serviceRebuilt = 0;
    for (int i = 0; i < kUpdates; ++i) {
        handle.use("", false);
        serviceRebuilt += geom.update(steady, handle.snapshot()) ? 1 : 0;
    }
    const long serviceAllocations = gAllocations.load() - serviceBefore;
    std::printf("unchanged update, slice handle's snapshot: %d rebuilds, %ld allocations in %d calls\n",
                serviceRebuilt, serviceAllocations, kUpdates);

    // The counter itself is live: a rebuild does allocate (its pick list and filter terms).
    steady.nameFilter = "slice 4";
    const long rebuildBefore = gAllocations.load();
    geom.update(steady, snapshot);
    std::printf("for comparison, one rebuild after a filter change: %ld allocations\n",
                gAllocations.load() - rebuildBefore);

    geom.releaseGpu();
    const bool ok = all.median <= 2000.0 && worst.median <= 2000.0 && allocations == 0 &&
                    serviceAllocations == 0 && rebuilt == 0 && serviceRebuilt == 0;
    std::printf("%s\n",
                ok ? "within targets (build <= 2 ms, unchanged update allocates nothing)" : "TARGET MISSED");
    return ok ? 0 : 1;
}
