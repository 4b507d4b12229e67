#pragma once
// The render's own options in a settings file: lines like "--size 1280x720", as on the command
// line, read back by the request's parser. --save-settings writes every one a render used, so
// that the file alone (with the same input and sound files) gives the same clip byte for byte.

#include <string>

#include "splinterix-render/plan/plan.h"
#include "splinterix-render/request/options.h"

namespace splx {

// The options of this render that decide its frames and file, one a line.
std::string renderOptionsText(const RenderOptions& options, const RenderPlan& plan);

}  // namespace splx
