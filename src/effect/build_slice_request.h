#pragma once
// The slice parameters of an effect instance turned into the request its geometry applies.

#include "plugin/frame_context.h"
#include "plugin/params.h"
#include "slices/slice_request.h"

namespace fx {

// Reads the slice rows ("Slices" to "Grid Gap") and the frame's view into a request. Reads values
// only: the preset path and the reload button go to the instance's slice handle, not through here.
// Render thread, once per "Each Slice" frame.
SliceRequest buildSliceRequest(const ParamStore& params, const FrameContext& frame);

}  // namespace fx
