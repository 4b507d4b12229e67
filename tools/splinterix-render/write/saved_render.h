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

// --save-settings: the settings and ramps that counted, as given, and the render's own options,
// written as every output is (through a link to the file it names, keeping its mode). False with
// a message; the file is then as it was.
bool saveSettings(const RenderOptions& options, const RenderPlan& plan, std::string& error);

}  // namespace splx
