// A parsed screen setup through slice selection and box building, for any request and view size.
// Input: a 48-byte request header, then the screen-setup text. A header of zero bytes is the
// plain request (all host slices, 1920 x 1080), so a seed is 48 zero bytes and a preset file.
// No GL: a geometry without a box array builds its boxes and skips the upload.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "slicegeom/slice_geom.h"
#include "slices/screen_setup.h"
#include "slices/slice_set.h"

namespace {

constexpr std::size_t kHeaderBytes = 48;
constexpr std::size_t kFilterOffset = 26;
constexpr int kMaxViewSide = 16384;  // the largest texture a host hands us

template <typename T>
T field(const std::uint8_t* data, std::size_t offset) {
    T v;
    std::memcpy(&v, data + offset, sizeof v);
    return v;
}

fx::SliceRequest readRequest(const std::uint8_t* h) {
    fx::SliceRequest r;
    r.target = field<std::int8_t>(h, 0);
    r.screen = field<std::int8_t>(h, 1);
    r.sliceFrom = field<std::int32_t>(h, 2);
    r.sliceTo = field<std::int32_t>(h, 6);
    r.gridColumns = field<std::int32_t>(h, 10);
    r.gridRows = field<std::int32_t>(h, 14);
    r.gridGap = field<float>(h, 18);  // any bits: NaN and infinities too
    r.viewWidth = 1 + (1919 + field<std::uint16_t>(h, 22)) % kMaxViewSide;
    r.viewHeight = 1 + (1079 + field<std::uint16_t>(h, 24)) % kMaxViewSide;
    const char* filter = reinterpret_cast<const char*>(h + kFilterOffset);
    r.nameFilter.assign(filter, strnlen(filter, kHeaderBytes - kFilterOffset));
    return r;
}

bool finite(const fx::SliceBox& box) {
    return std::isfinite(box.centre[0]) && std::isfinite(box.centre[1]) && std::isfinite(box.axis[0]) &&
           std::isfinite(box.axis[1]) && std::isfinite(box.half[0]) && std::isfinite(box.half[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeaderBytes) return 0;
    const fx::SliceRequest request = readRequest(data);
    fx::SliceSet set;
    const std::string_view text(reinterpret_cast<const char*>(data) + kHeaderBytes, size - kHeaderBytes);
    if (!fx::readScreenSetup(text, set)) return 0;

    const auto picked = fx::SliceGeom::pickSlices(set, request.screen, request.sliceFrom, request.sliceTo,
                                                  request.nameFilter);
    for (std::size_t i = 0; i < picked.size(); ++i)
        if (picked[i] >= set.slices.size() || (i > 0 && picked[i] <= picked[i - 1])) std::abort();

    fx::SliceGeom geometry;
    geometry.build(request, &set);
    const auto& boxes = geometry.boxes();
    if (boxes.empty() || boxes.size() > fx::kMaxBoxes) std::abort();
    for (const fx::SliceBox& box : boxes)
        if (!finite(box) || !(box.half[0] >= 0) || !(box.half[1] >= 0)) std::abort();
    return 0;
}
