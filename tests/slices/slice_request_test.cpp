/*
 * Checks how stored parameter values become a SliceRequest, and how building one drives the shared
 * slice service. The first test writes fractional values through a loosened table and reads the
 * rounded request back. The second uses the real table and watches the service's snapshots from a
 * worker thread, so it waits on conditions instead of reading results straight after a build. Both
 * point HOME at a temporary folder first and stop the service before that folder is removed.
 */
#include <string>

#include <gtest/gtest.h>

#include "plugin/frame_context.h"
#include "effect/splinterix_params.h"
#include "slices/slice_request.h"
#include "slices/slice_service.h"
#include "slice_test_support.h"

namespace {

using splx_test::rectSlice;
using splx_test::setupWithLayers;
using splx_test::TempDir;
using splx_test::waitFor;
using splx_test::writeFile;

namespace row = fx::row;
using K = fx::ParamKind;

// The slice rows with the whole-number ones as free Standard values, so that fractions reach
// buildSliceRequest unrounded.
const fx::ParamDescriptor kLooseTable[] = {
    {"Target", K::Option, 1, 0, 0, "Mode", "Whole Frame|Each Slice", 0},
    {"Slices", K::Standard, 0, -1000, 1000, "Slices", "", 0},
    {"Screen", K::Standard, 0, -1000, 1000, "Slices", "", 0},
    {"Slice From", K::Standard, 0, -1000, 1000, "Slices", "", 0},
    {"Slice To", K::Standard, 0, -1000, 1000, "Slices", "", 0},
    {"Name Filter", K::Text, 0, 0, 0, "Slices", "", 0},
    {"Grid Columns", K::Standard, 4, -1000, 1000, "Slices", "", 0},
    {"Grid Rows", K::Standard, 2, -1000, 1000, "Slices", "", 0},
    {"Grid Gap", K::Standard, 0, 0, 200, "Slices", "", 0},
    {"Preset File", K::File, 0, 0, 0, "Slices", "xml", 0},
    {"Reload Slices", K::Event, 0, 0, 0, "Slices", "", 0},
};

// r is a table row, while the store is written by host index, hence the conversion. A failed
// ASSERT returns from this helper only; the calling test runs on.
void set(fx::ParamStore& store, int r, float v) {
    ASSERT_EQ(store.setFloatValue(static_cast<std::uint32_t>(store.firstHostIndex(r)), v), 0u);
}
void setText(fx::ParamStore& store, int r, const std::string& text) {
    ASSERT_EQ(store.setTextValue(static_cast<std::uint32_t>(store.firstHostIndex(r)), text.c_str()), 0u);
}

TEST(SliceRequest, RoundsCopiesAndTakesTheView) {
    TempDir home;
    splx_test::useHome(home.path());
    fx::noteHostUsesRanges();  // values travel in their own units
    // 11 is the entry count of kLooseTable and must change with it. The row constants index this
    // table, so its entries must keep their order.
    fx::ParamStore store(kLooseTable, 11);
    set(store, row::Slices, 2.5f);
    set(store, row::Screen, 1.49f);
    set(store, row::SliceFrom, -0.5f);
    set(store, row::SliceTo, -1.5f);
    set(store, row::GridColumns, 6.5f);
    set(store, row::GridRows, 2.4f);
    set(store, row::GridGap, 12.75f);
    setText(store, row::NameFilter, "  Left , Right ");
    fx::FrameContext frame;
    frame.viewportWidth = 1280;
    frame.viewportHeight = 720;

    const fx::SliceRequest r = fx::buildSliceRequest(store, row::Slices, frame);
    // Halves round away from zero: 2.5 gives 3 and -0.5 gives -1, where rounding to even would
    // give 2 and 0.
    EXPECT_EQ(r.target, 3);
    EXPECT_EQ(r.screen, 1);
    EXPECT_EQ(r.sliceFrom, -1);
    EXPECT_EQ(r.sliceTo, -2);
    EXPECT_EQ(r.gridColumns, 7);
    EXPECT_EQ(r.gridRows, 2);
    EXPECT_EQ(r.gridGap, 12.75f);
    EXPECT_EQ(r.nameFilter, "  Left , Right ");  // untouched: the geometry trims its terms
    // kLooseTable has no row for the merge mode or the corner radius, so both are expected at
    // zero.
    EXPECT_EQ(r.mergeMode, 0);
    EXPECT_EQ(r.cornerRadius, 0.0f);
    EXPECT_EQ(r.viewWidth, 1280);
    EXPECT_EQ(r.viewHeight, 720);
    fx::SliceService::instance().stop();
}

TEST(SliceRequest, DrivesTheServiceWithPresetPathAndReload) {
    TempDir dir;
    splx_test::useHome(dir.path());
    const std::string path = dir / "show.xml";
    writeFile(path, setupWithLayers(rectSlice("A", 0, 0)), 1000);
    fx::ParamStore store(fx::kParamTable.data(), fx::kParamRowCount);
    setText(store, row::PresetFile, " \t" + path + " \r\n");
    fx::FrameContext frame;
    fx::SliceService& service = fx::SliceService::instance();
    // The instance is shared by the whole process, so this needs earlier tests to have loaded no
    // slices through it.
    EXPECT_EQ(service.snapshot()->generation, 0u);

    fx::buildSliceRequest(store, row::Slices, frame);  // the first frame starts the worker
    ASSERT_TRUE(waitFor([&] { return service.snapshot()->sourcePath == path; }));  // trimmed
    const std::uint32_t loaded = service.snapshot()->generation;

    // New content under the same stamp shows only after a reload press.
    writeFile(path, setupWithLayers(rectSlice("B", 0, 0)), 1000);
    // Both presses land before the next build, so they are expected to merge into a single reload.
    for (int press = 0; press < 2; ++press) {
        set(store, row::ReloadSlices, 1.0f);
        set(store, row::ReloadSlices, 0.0f);
    }
    fx::buildSliceRequest(store, row::Slices, frame);
    ASSERT_TRUE(waitFor([&] { return service.snapshot()->generation == loaded + 1; }));
    EXPECT_EQ(service.snapshot()->slices.at(0).name, "B");

    // Clearing the path returns to discovery at once, which finds nothing here.
    setText(store, row::PresetFile, "");
    fx::buildSliceRequest(store, row::Slices, frame);
    ASSERT_TRUE(waitFor([&] { return service.snapshot()->slices.empty(); }));
    // One step for the reload and one for the emptied set; a second reload from the double press
    // would make it loaded + 3.
    EXPECT_EQ(service.snapshot()->generation, loaded + 2);
    service.stop();
}

}  // namespace
