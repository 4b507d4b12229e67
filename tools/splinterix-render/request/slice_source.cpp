/*
 * Works out a cell's slice source by replaying its values in the order they apply. Each value
 * overwrites the field its name stands for, so the last one wins, and the sheet's values, taken
 * after the common settings, override them.
 */
#include "splinterix-render/request/slice_source.h"

#include "splinterix-render/request/options.h"
#include "splinterix-render/request/param_names.h"

namespace splx {

namespace {

std::string_view trimmed(std::string_view text) {
    const std::size_t from = text.find_first_not_of(" \t");
    if (from == std::string_view::npos) return {};
    return text.substr(from, text.find_last_not_of(" \t") + 1 - from);
}

}  // namespace

bool SliceSource::decides(std::string_view name) {
    return sameTypedName(name, "Target") || sameTypedName(name, "Slices") ||
           sameTypedName(name, "Preset File");
}

void SliceSource::take(std::string_view name, std::string_view value) {
    // Any other target turns this off again, so a later value can undo an earlier "Each Slice".
    if (sameTypedName(name, "Target")) eachSlice = sameTypedName(value, "Each Slice");
    if (sameTypedName(name, "Slices")) ownSlices = !sameTypedName(value, "Advanced Output");
    if (sameTypedName(name, "Preset File")) presetFile = std::string(trimmed(value));
}

SliceSource sliceSourceOf(const std::vector<Setting>& settings) {
    SliceSource source;
    for (const Setting& setting : settings) source.take(setting.name, setting.value);
    return source;
}

SliceSource sliceSourceOf(const RenderOptions& o, std::size_t column, std::size_t row) {
    SliceSource source = sliceSourceOf(o.settings);
    // The first axis is read by column and the second by row. Neither index is checked here, so
    // both must lie within their axis; without that axis the index is ignored.
    if (!o.sheet.empty()) source.take(o.sheet[0].name, o.sheet[0].values[column]);
    if (o.sheet.size() > 1) source.take(o.sheet[1].name, o.sheet[1].values[row]);
    return source;
}

// A "Preset File" counts whatever its value, even the same path.
bool contradictsSlicesFile(std::string_view name, std::string_view value) {
    return (sameTypedName(name, "Target") && !sameTypedName(value, "Each Slice")) ||
           (sameTypedName(name, "Slices") && !sameTypedName(value, "Advanced Output")) ||
           sameTypedName(name, "Preset File");
}

}  // namespace splx
