#pragma once
// Helpers for the effect's tests: parameters set by row, in their own units. A test that makes
// instances directly makes them in a CoreLibrary of its own, in which values travel in their own
// units; a test that goes through the host asks for the ranges first (useRanges), as hosts do.

#include <cstdint>

#include "headless/core_library.h"
#include "headless/host.h"

namespace splx::test {

// The host index of a row's first value: the same in every library, for the registry follows the
// table.
inline std::uint32_t firstHostIndex(int row) {
    return std::uint32_t(CoreLibrary::module().library().registry.firstHostIndex[std::size_t(row)]);
}

inline void setRow(fx::ParamStore& params, int row, float value) {
    params.setFloatValue(firstHostIndex(row), value);
}

// A button press as a host sends it.
inline void press(fx::ParamStore& params, int row) {
    params.setFloatValue(firstHostIndex(row), 1.0f);
    params.setFloatValue(firstHostIndex(row), 0.0f);
}

// From here on this host's session sends values in their own units (code 41 for every parameter).
inline void useRanges(HeadlessHost& host) { host.queryParameters(); }

struct RowValue {
    int row;
    float value;
};

}  // namespace splx::test
