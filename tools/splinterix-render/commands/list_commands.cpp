// --list-params and --list-slices: what the plug-in takes and what a screen-setup file holds.
#include <algorithm>
#include <cstdio>

#include "headless/core_library.h"
#include "splinterix-render/commands/render.h"
#include "splinterix-render/drive/session.h"
#include "splinterix-render/drive/setup_files.h"
#include "splinterix-render/request/messages.h"
#include "splinterix-render/request/param_names.h"

namespace splx {

// Draws nothing: the session is opened only for its parameters, with false where the render's
// openSession passes true.
int listParamsCommand(const RenderOptions& o) {
    PluginSession session;
    std::string error;
    if (!session.open(o.modulePath, false, error)) return fail(error);
    const ParamNames names(session.params());
    // Written with fputs, so a percent sign in the table is not taken for a format.
    std::fputs(names.table().c_str(), stdout);
    return 0;
}

// A file that can be read but holds no slices still answers 0, with the summary line and no table.
int listSlicesCommand(const RenderOptions& o) {
    fx::SliceSet set;
    std::string error;
    if (!readSetupFile(o.listSlices, set, error)) return fail(error);
    std::printf("%s: %d screen%s, composition %gx%g, %zu slice%s\n", o.listSlices.c_str(), set.screenCount,
                set.screenCount == 1 ? "" : "s", double(set.compositionWidth), double(set.compositionHeight),
                set.slices.size(), set.slices.size() == 1 ? "" : "s");
    if (!set.presetFile.empty()) std::printf("refers to the preset \"%s\"\n", set.presetFile.c_str());
    if (set.slices.empty()) return 0;
    // Starts at the length of the heading "Name", so shorter names do not shift the columns; a
    // longest name of 9 bytes widens it to 9.
    std::size_t nameWidth = 4;
    for (const fx::SliceRecord& s : set.slices) nameWidth = std::max(nameWidth, s.name.size());
    // The widths here must match those of the rows below, or the headings no longer stand over
    // their columns.
    std::printf("%4s  %-*s  %6s  %7s  %6s  %s\n", "#", int(nameWidth), "Name", "Screen", "Enabled", "Points",
                "Rectangular");
    for (std::size_t i = 0; i < set.slices.size(); ++i) {
        const fx::SliceRecord& s = set.slices[i];
        // Rows count from 1, and points holds two entries a point: 8 entries print as 4.
        std::printf("%4zu  %-*s  %6d  %7s  %6zu  %s\n", i + 1, int(nameWidth), s.name.c_str(), int(s.screen),
                    s.enabled ? "yes" : "no", s.points.size() / 2, s.rectangular ? "yes" : "no");
    }
    return 0;
}

}  // namespace splx
