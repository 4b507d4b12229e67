#pragma once
// The values a render sends the plug-in beyond those given as they are: values in pixels scaled
// to a preview of the show, ramps checked against their parameters, and warnings about slice
// filters that select nothing or too much.

#include <string>
#include <vector>

#include "headless/core_library.h"
#include "headless/host.h"
#include "splinterix-render/drive/session.h"
#include "splinterix-render/request/param_names.h"

namespace splx {

// Values in pixels, scaled from the show's size to the render's, so the render looks like the
// show shrunk; a value the parameter's range cannot take is held at its end, with a note added
// to `notes` (once: a note already there is not added again).
void scalePixelValues(const ParamNames& names, const std::vector<ParamInfo>& params, double scale,
                      std::vector<HostValue>& values, std::vector<std::string>& notes);

// The ramps as the plug-in takes them: numbers only, within their ranges; values in pixels
// scaled by `scale`. Answers 0 or an exit status, with a message.
int resolveRamps(const std::vector<Ramp>& ramps, const ParamNames& names,
                 const std::vector<ParamInfo>& params, double scale, std::vector<DrawJob::Moving>& out,
                 std::string& error);

// Warns of filters that select no slice (the plug-in then breaks the whole frame) and of more
// slices than the plug-in breaks. Cells that differ only in what the filters ignore would say
// the same: each warning once.
void warnAboutSelections(const fx::SliceSet& slices, const std::string& file, const ParamNames& names,
                         const std::vector<ParamInfo>& params,
                         const std::vector<std::vector<HostValue>>& cells);

}  // namespace splx
