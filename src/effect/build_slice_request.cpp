#include "effect/build_slice_request.h"

#include "effect/splinterix_params.h"

namespace fx {

SliceRequest buildSliceRequest(const ParamStore& params, int firstRow, const FrameContext& frame) {
    // Rows relative to firstRow, in the order of the parameter table.
    const auto at = [firstRow](int tableRow) { return firstRow + (tableRow - row::Slices); };

    SliceRequest request;
    request.target = roundHalfAway(params.value(at(row::Slices)));
    request.screen = roundHalfAway(params.value(at(row::Screen)));
    request.sliceFrom = roundHalfAway(params.value(at(row::SliceFrom)));
    request.sliceTo = roundHalfAway(params.value(at(row::SliceTo)));
    params.copyText(at(row::NameFilter), request.nameFilter);
    request.gridColumns = roundHalfAway(params.value(at(row::GridColumns)));
    request.gridRows = roundHalfAway(params.value(at(row::GridRows)));
    request.gridGap = params.value(at(row::GridGap));
    request.viewWidth = frame.viewportWidth;
    request.viewHeight = frame.viewportHeight;
    return request;
}

}  // namespace fx
