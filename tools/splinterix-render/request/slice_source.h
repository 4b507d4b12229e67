#pragma once
// Which slices a cell breaks, decided by three of the effect's values: "Target" (the whole frame
// or each slice), "Slices" (the host's setup, the grid, ...) and "Preset File". The one place that
// reads them: the parser, the check of a sheet's files and the render ask it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "splinterix-render/request/settings_file.h"

namespace splx {

struct RenderOptions;

struct SliceSource {
    bool eachSlice = false;  // "Target=Each Slice"
    bool ownSlices = false;  // "Slices" other than "Advanced Output": slices the plug-in makes itself
    std::string presetFile;  // "Preset File", without the spaces around it; empty: none

    // True for "Target", "Slices" and "Preset File" (as a user types them).
    static bool decides(std::string_view name);
    // Takes one value; a name that is none of the three changes nothing.
    void take(std::string_view name, std::string_view value);

    // The cell breaks the slices of presetFile.
    bool fromPresetFile() const { return eachSlice && !ownSlices && !presetFile.empty(); }
    // The cell breaks slices of a file that none names: those of the host's setup on this machine.
    bool fromHostSetup() const { return eachSlice && !ownSlices && presetFile.empty(); }
};

// The source of the common settings alone.
SliceSource sliceSourceOf(const std::vector<Setting>& settings);
// The source of the sheet's cell in `column` and `row` (0 and 0 for a render that is no sheet).
SliceSource sliceSourceOf(const RenderOptions& options, std::size_t column, std::size_t row);

// With --slices FILE (which is "Target=Each Slice" and "Preset File=FILE"), a value that points the
// plug-in elsewhere: the render would wait for slices that never come.
bool contradictsSlicesFile(std::string_view name, std::string_view value);

}  // namespace splx
