/*
 * Flattens the parameter store and the frame's viewport into one SliceRequest, so the geometry
 * that applies it needs neither of them.
 */
#include "effect/build_slice_request.h"

#include "effect/splinterix_params.h"

namespace fx {

SliceRequest buildSliceRequest(const ParamStore& params, const FrameContext& frame) {
    SliceRequest request;
    request.target = params.choice(row::Slices);
    request.screen = params.choice(row::Screen);
    // Values are floats; slice bounds and grid counts become whole numbers here, while the gap
    // stays fractional.
    request.sliceFrom = roundHalfAway(params.value(row::SliceFrom));
    request.sliceTo = roundHalfAway(params.value(row::SliceTo));
    params.copyText(row::NameFilter, request.nameFilter);
    request.gridColumns = roundHalfAway(params.value(row::GridColumns));
    request.gridRows = roundHalfAway(params.value(row::GridRows));
    request.gridGap = params.value(row::GridGap);
    request.viewWidth = frame.viewportWidth;
    request.viewHeight = frame.viewportHeight;
    return request;
}

}  // namespace fx
