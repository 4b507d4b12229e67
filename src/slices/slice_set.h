#pragma once
// One screen setup of the host: its slices, per screen, as read from its XML file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fx {

inline constexpr std::size_t kMaxSlices = 4096;
inline constexpr std::size_t kMaxOutlinePoints = 256;

struct SliceRecord {
    std::string name;
    std::int32_t screen = 0;  // 1-based
    bool enabled = true;
    bool rectangular = false;
    std::vector<float> points;  // x0, y0, x1, y1, ... composition pixels, y down
};

// Immutable once published by the slice service; shared by shared pointer.
struct SliceSet {
    std::vector<SliceRecord> slices;
    float compositionWidth = 0;
    float compositionHeight = 0;
    std::int32_t screenCount = 0;
    std::string presetFile;
    std::string sourcePath;
    std::uint32_t generation = 0;
};

using SliceSetPtr = std::shared_ptr<const SliceSet>;

// Content equality used to avoid publishing an unchanged set.
bool sameSlices(const SliceSet& a, const SliceSet& b);

}  // namespace fx
