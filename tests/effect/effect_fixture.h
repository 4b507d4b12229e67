#pragma once
// Helpers for the effect's tests: parameters set in their own units, whatever the host's range
// mode (the plug-in library's, which an earlier host in the same process may have switched).

#include <cstdint>

#include "effect/splinterix_params.h"
#include "plugin/library.h"

namespace splx::test {

// What a host sends for a row set to `value`: until the host has asked for ranges, Standard and
// Integer values travel as 0..1 fractions.
inline float hostForm(int row, float value) {
    const fx::ParamDescriptor& d = fx::kParamTable[row];
    const bool ranged = d.kind == fx::ParamKind::Standard || d.kind == fx::ParamKind::Integer;
    const bool usesRanges = fx::Library::of(fx::pluginConfig()).hostChoices.usesRanges();
    if (!ranged || usesRanges || d.maxValue <= d.minValue) return value;
    return (value - d.minValue) / (d.maxValue - d.minValue);
}

inline std::uint32_t firstHostIndex(int row) {
    return std::uint32_t(fx::Library::of(fx::pluginConfig()).registry.firstHostIndex[std::size_t(row)]);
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
