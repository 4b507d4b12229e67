// GPU lifetime of the slice geometry and the key that decides when its boxes are rebuilt.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "slicegeom/slice_geom.h"

namespace fx {

namespace {

// The numeric part of the key; the name filter follows it unbounded.
constexpr std::size_t kKeyBufferBytes = 512;

std::size_t formatKeyNumbers(char (&buffer)[kKeyBufferBytes], const SliceRequest& request,
                             std::uint32_t generation) {
    const int written = std::snprintf(
        buffer, sizeof buffer, "%u|%d|%d|%d|%d|%d|%d|%.2f|%d|%d|", generation, request.target, request.screen,
        request.sliceFrom, request.sliceTo, request.gridColumns, request.gridRows,
        static_cast<double>(request.gridGap), request.viewWidth, request.viewHeight);
    if (written < 0) return 0;
    return std::min<std::size_t>(static_cast<std::size_t>(written), sizeof buffer - 1);
}

}  // namespace

void SliceGeom::initGpu() {
    setup(boxArray_, {4, 4}, 1);
    key_.clear();
}

void SliceGeom::releaseGpu() {
    release(boxArray_);
    boxes_.clear();
}

bool SliceGeom::update(const SliceRequest& request, const SliceSetPtr& snapshot) {
    if (boxArray_.vertexArray == 0) return false;
    if (request.viewWidth <= 0 || request.viewHeight <= 0) return false;

    char numbers[kKeyBufferBytes];
    const std::size_t length = formatKeyNumbers(numbers, request, snapshot ? snapshot->generation : 0);
    const std::string& filter = request.nameFilter;
    if (key_.size() == length + filter.size() && key_.compare(0, length, numbers, length) == 0 &&
        key_.compare(length, filter.size(), filter) == 0)
        return false;

    key_.assign(numbers, length);
    key_.append(filter);
    try {
        build(request, snapshot.get());
    } catch (...) {
        // A build cut short leaves no boxes and no key, so the next frame tries again.
        key_.clear();
        boxes_.clear();
        throw;
    }
    return true;
}

}  // namespace fx
