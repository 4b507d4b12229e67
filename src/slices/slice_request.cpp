#include "slices/slice_request.h"

#include "plugin/frame_context.h"
#include "effect/splinterix_params.h"
#include "slices/fs.h"
#include "slices/slice_service.h"

namespace fx {

// Render thread, once per "Each Slice" frame. Nothing here waits for file access.
SliceRequest buildSliceRequest(ParamStore& params, int firstRow, const FrameContext& frame) {
    SliceService& service = SliceService::instance();
    service.start();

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

    // Trimmed in place: the service ignores an unchanged path, so the steady state costs one copy.
    std::string path;
    params.copyText(at(row::PresetFile), path);
    const std::string_view kept = trimmedView(path);
    const std::size_t keptBegin = static_cast<std::size_t>(kept.data() - path.data());
    path.resize(keptBegin + kept.size());
    path.erase(0, keptBegin);
    service.setPresetPath(path);

    if (params.consumeEvent(at(row::ReloadSlices))) service.requestReload();
    return request;
}

}  // namespace fx
