// The box pass: every slice box is one instance of a four-vertex strip, all drawn in one call.
#include <algorithm>

#include "slicegeom/slice_geom.h"

namespace fx {

namespace {

// Per instance: centre and axis (iCA), then half size, box index and unit index (iHI).
constexpr int kFloatsPerBox = 8;
constexpr GLsizei kVerticesPerBox = 4;

}  // namespace

const char* const SliceGeom::kQuadBoxVertexBody = R"GLSL(layout(location = 0) in vec4 iCA;
layout(location = 1) in vec4 iHI;
uniform vec2 uView;
uniform float uGrow;
out vec2 vP;
out vec2 vQ;
flat out vec2 vHalf;
flat out vec2 vIdx;
flat out vec4 vFrame;
void main() {
    vec2 ax = iCA.zw;
    vec2 ay = vec2(-ax.y, ax.x);
    vec2 h = iHI.xy + vec2(uGrow);
    vec2 q = vec2((gl_VertexID & 1) == 0 ? -h.x : h.x,
                  (gl_VertexID & 2) == 0 ? -h.y : h.y);
    vec2 p = iCA.xy + ax * q.x + ay * q.y;
    vP = p;
    vQ = q;
    vHalf = iHI.xy;
    vIdx = iHI.zw;
    vFrame = iCA;
    gl_Position = vec4(p / uView * 2.0 - 1.0, 0.0, 1.0);
}
)GLSL";

const char* const SliceGeom::kQuadBoxFragmentHeader = R"GLSL(
in vec2 vP;
in vec2 vQ;
flat in vec2 vHalf;
flat in vec2 vIdx;
flat in vec4 vFrame;
)GLSL";

void SliceGeom::uploadBoxes() {
    instances_.resize(boxes_.size() * kFloatsPerBox);
    float* out = instances_.data();
    for (std::size_t i = 0; i < boxes_.size(); ++i, out += kFloatsPerBox) {
        const SliceBox& box = boxes_[i];
        const float index = static_cast<float>(i);
        out[0] = box.centre[0];
        out[1] = box.centre[1];
        out[2] = box.axis[0];
        out[3] = box.axis[1];
        out[4] = box.half[0];
        out[5] = box.half[1];
        out[6] = index;
        out[7] = index;  // unit index: one break per box
    }
    upload(boxArray_, instances_.data(), static_cast<std::uint32_t>(boxes_.size()));
}

SliceGeom::BoxUniforms SliceGeom::locateUniforms(ShaderProgram& program) {
    return BoxUniforms{uniformLocation(program, "uGrow")};
}

void SliceGeom::drawBoxes(const BoxUniforms& at, float grow) {
    // Boxes built while no box array existed were never uploaded; drawing them would read
    // instances the buffer does not hold.
    const std::size_t count = std::min<std::size_t>(boxes_.size(), boxArray_.vertexCount);
    if (count == 0 || boxArray_.vertexArray == 0) return;
    glUniform1f(at.grow, grow);
    glBindVertexArray(boxArray_.vertexArray);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, kVerticesPerBox, static_cast<GLsizei>(count));
    glBindVertexArray(0);
}

}  // namespace fx
