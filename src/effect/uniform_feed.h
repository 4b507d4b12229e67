#pragma once
// The shatter program's uniforms: every effect parameter and the timeline turned into the values
// the shader reads.

#include <array>
#include <cstddef>

#include "effect/impact_timeline.h"
#include "gl/gl.h"

namespace fx {

class ParamStore;
struct FrameContext;

// One frame's uniform values, by uniform, components x y z w.
struct ShatterUniforms {
    float view[2];    // uView: render size px
    float srcP[4];    // uSrcP: max u, max v, opacity, time modulo 4096 s
    float hit[4];     // uHit: impact x, y, seed, break front
    float crack[4];   // uCrack: radial cracks, ring growth, middle radius, crack width px
    float crack2[4];  // uCrack2: ring density, irregularity, crack brightness, hairlines
    float shard[4];   // uShard: shift px, rotation rad, zoom, chromatic px
    float fx[4];      // uFx: explode, shake amplitude, 0, 0
    float tone[4];    // uTone: two colours 0/1, contrast, grain, 0
    float colA[4];    // uColA, uColB: red, green, blue, alpha
    float colB[4];
};

// The uniforms fed from ShatterUniforms, in the order of their fields: the one list of them.
struct UniformField {
    const char* name;
    std::size_t offset;  // of the field in ShatterUniforms
    int components;      // 2 or 4
};
inline constexpr UniformField kShatterUniformFields[] = {
    {"uView", offsetof(ShatterUniforms, view), 2},     {"uSrcP", offsetof(ShatterUniforms, srcP), 4},
    {"uHit", offsetof(ShatterUniforms, hit), 4},       {"uCrack", offsetof(ShatterUniforms, crack), 4},
    {"uCrack2", offsetof(ShatterUniforms, crack2), 4}, {"uShard", offsetof(ShatterUniforms, shard), 4},
    {"uFx", offsetof(ShatterUniforms, fx), 4},         {"uTone", offsetof(ShatterUniforms, tone), 4},
    {"uColA", offsetof(ShatterUniforms, colA), 4},     {"uColB", offsetof(ShatterUniforms, colB), 4},
};
inline constexpr std::size_t kShatterUniformCount = std::size(kShatterUniformFields);

// Where a built shatter program has its uniforms (-1: not used by that program).
struct ShatterUniformLocations {
    GLint input = -1;  // uSrc, the input texture's unit
    std::array<GLint, kShatterUniformCount> fields{};
};

ShatterUniforms shatterUniforms(const ParamStore& params, const ImpactTimeline& timeline,
                                const TimelineFrame& step, const FrameContext& frame);

// Looks every uniform up once, when the program has been built. Render thread, context current.
ShatterUniformLocations locateUniforms(const ShaderProgram& program);

// Sets every uniform on the program in use (whose locations these are) and binds the input
// texture to unit 0. Render thread, host context current; no lookup, no allocation.
void applyUniforms(const ShatterUniformLocations& at, const ShatterUniforms& values, GLuint inputTexture);

// Whether any shard can be displaced by "Explode" this frame. When not, the program without the
// explode code draws the same pixels.
inline bool explodeCanMove(const ShatterUniforms& values) {
    return values.fx[0] > 0.0f && values.hit[3] > 0.0f;
}

}  // namespace fx
