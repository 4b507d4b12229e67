#pragma once
// Helpers for the effect's tests: parameters set in their own units, whatever the host's range
// mode (process-wide, and other tests in the same process may have switched it).

#include <cstdint>

#include "effect/splinterix_params.h"

namespace splx::test {

// What a host sends for a row set to `value`: until the host has asked for ranges, Standard and
// Integer values travel as 0..1 fractions.
inline float hostForm(int row, float value) {
    const fx::ParamDescriptor& d = fx::kParamTable[row];
    const bool ranged = d.kind == fx::ParamKind::Standard || d.kind == fx::ParamKind::Integer;
    if (!ranged || fx::hostUsesRanges() || d.maxValue <= d.minValue) return value;
    return (value - d.minValue) / (d.maxValue - d.minValue);
}

// Rows take consecutive host indices; a Colour row takes four.
inline std::uint32_t firstHostIndex(int row) {
    std::uint32_t hostIndex = 0;
    for (int r = 0; r < row; ++r) hostIndex += fx::hostIndexCount(fx::kParamTable[r].kind);
    return hostIndex;
}

inline void setRow(fx::ParamStore& params, int row, float value) {
    params.setFloatValue(firstHostIndex(row), hostForm(row, value));
}

// A button press as a host sends it.
inline void press(fx::ParamStore& params, int row) {
    params.setFloatValue(firstHostIndex(row), 1.0f);
    params.setFloatValue(firstHostIndex(row), 0.0f);
}

struct RowValue {
    int row;
    float value;
};

}  // namespace splx::test
