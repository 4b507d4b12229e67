/*
 * Builds the table of GLSL program sources that ProgramId indexes. Rows carry no id of their own,
 * so their order has to match the enum.
 */
#include "effect/programs.h"

#include "effect/shatter_shader.h"
#include "slicegeom/slice_geom.h"

namespace fx {

const std::array<ProgramSource, kProgramCount>& programTable() {
    // A function-local static is initialised on the first call, even with several threads calling,
    // so the texts are assembled once. Row 3, kShatterTableProgram, for example, must be
    // shatterFragmentText(true, true).
    static const std::array<ProgramSource, kProgramCount> table = {{
        {"blit", "blit", "full-screen triangle, input pass-through", kFullscreenVertexBody, kPassThroughBody},
        {"shatter", "shatter", "box pass, shatter with explode", SliceGeom::kQuadBoxVertexBody,
         shatterFragmentText(true, false)},
        {"shatter without explode", "shatter-no-explode", "box pass, shatter without explode",
         SliceGeom::kQuadBoxVertexBody, shatterFragmentText(false, false)},
        {"shatter from the table", "shatter-table", "box pass, shatter with explode, from the table",
         SliceGeom::kQuadBoxVertexBody, shatterFragmentText(true, true)},
        {"shatter without explode from the table", "shatter-table-no-explode",
         "box pass, shatter without explode, from the table", SliceGeom::kQuadBoxVertexBody,
         shatterFragmentText(false, true)},
        {"pattern table", "table-pass", "pattern table pass, per texel", tableVertexText(),
         tableFragmentText()},
    }};
    return table;
}

}  // namespace fx
