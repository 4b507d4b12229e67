/*
 * Assembles the table of GLSL programs, pairing one shared box vertex body with two variants of
 * the shatter text.
 */
#include "effect/programs.h"

#include "effect/shatter_shader.h"
#include "slicegeom/slice_geom.h"

namespace fx {

const std::array<ProgramSource, kProgramCount>& programTable() {
    // Entries stand in ProgramId order, so index 2 is kShatterNoExplodeProgram; reorder both
    // together.
    static const std::array<ProgramSource, kProgramCount> table = {{
        {"blit", "blit", "full-screen triangle, input pass-through", kFullscreenVertexBody, kPassThroughBody},
        {"shatter", "shatter", "box pass, shatter with explode", SliceGeom::kQuadBoxVertexBody,
         shatterFragmentText(true)},
        {"shatter without explode", "shatter-no-explode", "box pass, shatter without explode",
         SliceGeom::kQuadBoxVertexBody, shatterFragmentText(false)},
    }};
    return table;
}

}  // namespace fx
