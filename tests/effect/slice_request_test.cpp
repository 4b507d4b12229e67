// The slice parameters read into the request the geometry applies.
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "effect/build_slice_request.h"
#include "effect/splinterix_params.h"

namespace {

namespace row = fx::row;
using K = fx::ParamKind;

constexpr int kSliceRowCount = row::ReloadSlices + 1;

// The table's slice rows with the whole-number ones made free Standard values, so that fractions
// reach buildSliceRequest unrounded; the choices stay choices. "Target" starts at "Each Slice".
std::array<fx::ParamDescriptor, kSliceRowCount> looseSliceRows() {
    std::array<fx::ParamDescriptor, kSliceRowCount> rows{};
    for (int r = 0; r < kSliceRowCount; ++r) {
        fx::ParamDescriptor d = fx::kParamTable[std::size_t(r)];
        if (d.kind == K::Integer) {
            d.kind = K::Standard;
            d.minValue = -1000;
            d.maxValue = 1000;
        }
        rows[std::size_t(r)] = d;
    }
    rows[row::Target].defaultValue = fx::kTargetEachSlice;
    return rows;
}

void set(fx::ParamStore& store, int r, float v) {
    ASSERT_EQ(store.setFloatValue(static_cast<std::uint32_t>(store.firstHostIndex(r)), v), 0u);
}
void setText(fx::ParamStore& store, int r, const std::string& text) {
    ASSERT_EQ(store.setTextValue(static_cast<std::uint32_t>(store.firstHostIndex(r)), text.c_str()), 0u);
}

TEST(SliceRequest, RoundsCopiesAndTakesTheView) {
    const std::array<fx::ParamDescriptor, kSliceRowCount> table = looseSliceRows();
    const fx::ParamRegistry registry = fx::buildRegistry(table.data(), kSliceRowCount);
    fx::HostChoices host;
    host.noteUsesRanges();  // values travel in their own units
    fx::ParamStore store(registry, host);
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

    set(store, row::ReloadSlices, 1.0f);
    set(store, row::ReloadSlices, 0.0f);
    const fx::SliceRequest r = fx::buildSliceRequest(store, frame);
    EXPECT_TRUE(store.consumeEvent(row::ReloadSlices));  // left for the instance's slice handle
    EXPECT_EQ(r.target, 2);  // 2.5 rounds to 3, past "Full Frame", the last choice
    EXPECT_EQ(r.screen, 1);
    EXPECT_EQ(r.sliceFrom, -1);
    EXPECT_EQ(r.sliceTo, -2);
    EXPECT_EQ(r.gridColumns, 7);
    EXPECT_EQ(r.gridRows, 2);
    EXPECT_EQ(r.gridGap, 12.75f);
    EXPECT_EQ(r.nameFilter, "  Left , Right ");  // untouched: the geometry trims its terms
    EXPECT_EQ(r.viewWidth, 1280);
    EXPECT_EQ(r.viewHeight, 720);
}

}  // namespace
