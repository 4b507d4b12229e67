#pragma once
// The render's own options in a settings file: lines like "--size 1280x720", as on the command
// line. --save-settings writes every one a render used, so that the file alone (with the same
// input and sound files) gives the same clip byte for byte.

#include <string>

#include "splinterix-render/options.h"
#include "splinterix-render/plan.h"

namespace splx {

// The options of this render that decide its frames and file, one a line.
std::string renderOptionsText(const RenderOptions& options, const RenderPlan& plan);

// Applies one option line of a settings file ("--size 64x36" or "--size=64x36"). False with a
// message for an option a settings file cannot hold (files to read or write, parts, other files).
bool applySettingsOption(const std::string& line, RenderOptions& options, std::string& error);

}  // namespace splx
