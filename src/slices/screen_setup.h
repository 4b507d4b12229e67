#pragma once
// The reader of the host's screen-setup files.

#include <string_view>

#include "slices/slice_set.h"

namespace fx {

// Reads a screen-setup text into set (overwritten). False when the text is no screen setup.
bool readScreenSetup(std::string_view text, SliceSet& set);

}  // namespace fx
