#pragma once
// The per-frame request from the slice parameters to the slice geometry.

#include <cstdint>
#include <string>

namespace fx {

// Where the outlines come from: the "Slices" parameter's options. (The "Target" parameter, which
// picks "Whole Frame" or "Each Slice", is the effect's and never reaches the request.)
enum SliceTarget : std::int32_t {
    AdvancedOutput = 0,
    Grid = 1,
    FullFrame = 2,
};

struct SliceRequest {
    std::int32_t target = AdvancedOutput;  // a SliceTarget, from "Slices"
    std::int32_t screen = 0;               // 0 = all screens
    std::int32_t sliceFrom = 0;
    std::int32_t sliceTo = 0;  // 0 or less = no upper bound
    std::string nameFilter;
    std::int32_t gridColumns = 3;
    std::int32_t gridRows = 2;
    float gridGap = 0.0f;
    std::int32_t viewWidth = 0;
    std::int32_t viewHeight = 0;
};

}  // namespace fx
