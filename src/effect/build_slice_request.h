#pragma once
// The slice parameters of an effect instance turned into the request its geometry applies.

#include "plugin/frame_context.h"
#include "plugin/params.h"
#include "slices/slice_request.h"

namespace fx {

// Reads the slice rows (starting at firstRow, the "Slices" row) and the frame's view into a
// request. Reads values only: the preset path and the reload button go to the instance's slice
// handle, not through here. Render thread, once per "Each Slice" frame.
SliceRequest buildSliceRequest(const ParamStore& params, int firstRow, const FrameContext& frame);

}  // namespace fx
