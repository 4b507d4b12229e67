#pragma once
// The shatter program's uniforms: every effect parameter and the timeline turned into the values
// the shader reads.

#include <array>
#include <cstddef>
#include <string>

#include "effect/impact_timeline.h"
#include "gl/gl.h"
#include "slicegeom/slice_geom.h"

namespace fx {

class ParamStore;
struct FrameContext;

// The uniforms fed from ShatterUniforms, in the order the shader declares them: the one list of
// them. X(field, uniform, components, what the components x y z w hold). It yields the record,
// the table of fields below and the shader's declarations (shatterUniformDeclarations).
#define SPLX_SHATTER_UNIFORMS(X)                                                                \
    X(srcP, uSrcP, 4, "max u, max v, opacity, time")                                            \
    X(hit, uHit, 4, "impact (fraction of the half size), seed, break front (x largest radius)") \
    X(crack, uCrack, 4, "radial cracks, ring growth, crushed middle radius, crack width px")    \
    X(crack2, uCrack2, 4, "ring density, irregularity, crack brightness, hairlines")            \
    X(shard, uShard, 4, "shift px, rotation rad, zoom, chromatic split px")                     \
    X(fx, uFx, 4, "explode, shake amplitude")                                                   \
    X(tone, uTone, 4, "two colours on/off, contrast, grain")                                    \
    X(colA, uColA, 4, "") /* red, green, blue, alpha */                                         \
    X(colB, uColB, 4, "")                                                                       \
    X(table, uTableP, 4, "table in use, ring rows, boxes per column, 1 / boxes per column")     \
    X(view, uView, 2, "") /* render size px */                                                  \
    X(toUv, uToUv, 2, "") /* input texture coordinates per render px: uSrcP.xy / uView */

// One frame's uniform values, by uniform, components x y z w.
struct ShatterUniforms {
#define SPLX_FIELD(field, uniform, components, what) float field[components];
    SPLX_SHATTER_UNIFORMS(SPLX_FIELD)
#undef SPLX_FIELD
};

struct UniformField {
    const char* name;
    std::size_t offset;  // of the field in ShatterUniforms
    int components;      // 2 or 4
    const char* what;    // the shader's comment on its components; may be empty
};
inline constexpr UniformField kShatterUniformFields[] = {
#define SPLX_FIELD(field, uniform, components, what) \
    {#uniform, offsetof(ShatterUniforms, field), components, what},
    SPLX_SHATTER_UNIFORMS(SPLX_FIELD)
#undef SPLX_FIELD
};
inline constexpr std::size_t kShatterUniformCount = std::size(kShatterUniformFields);

// Where a built shatter program has its uniforms (-1: not used by that program).
struct ShatterUniformLocations {
    GLint input = -1;  // uSrc, the input texture's unit
    GLint table = -1;  // uTable, the pattern table's unit (programs that read it)
    std::array<GLint, kShatterUniformCount> fields{};
    SliceGeom::BoxUniforms box;  // the box pass's own (uGrow)
};

// The shader's declarations of the fields above ("uniform vec4 uHit;  // ..."), one a line.
std::string shatterUniformDeclarations();

ShatterUniforms shatterUniforms(const ParamStore& params, const ImpactTimeline& timeline,
                                const TimelineFrame& step, const FrameContext& frame);

// Looks every uniform up once, when the program has been built. Render thread, context current.
ShatterUniformLocations locateUniforms(ShaderProgram& program);

// The texture unit of the pattern table (ShatterTable), which the caller binds.
inline constexpr int kTableUnit = 1;

// Sets every uniform on the program in use (whose locations these are) and binds the input
// texture to unit 0. Render thread, host context current; no lookup, no allocation.
void applyUniforms(const ShatterUniformLocations& at, const ShatterUniforms& values, GLuint inputTexture);

// Whether any shard can be displaced by "Explode" this frame. When not, the program without the
// explode code draws the same pixels.
inline bool explodeCanMove(const ShatterUniforms& values) {
    return values.fx[0] > 0.0f && values.hit[3] > 0.0f;
}

}  // namespace fx
