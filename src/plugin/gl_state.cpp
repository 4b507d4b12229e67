/*
 * Records the viewport at construction and resets GL to fixed defaults on destruction, rather than
 * restoring what the host had set.
 */
#include "plugin/gl_state.h"

namespace fx {

namespace {
constexpr int kRestoredTextureUnits = 8;
}

// The framebuffer is taken from the caller, not queried; only the viewport is read from GL.
GLState::GLState(GLuint hostFramebuffer) : framebuffer_(hostFramebuffer) {
    glGetIntegerv(GL_VIEWPORT, viewport_.data());
}

void GLState::rebindTarget() const {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
}

GLState::~GLState() {
    glUseProgram(0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Covers units 7 down to 0; textures bound to higher units are left alone.
    for (int unit = kRestoredTextureUnits - 1; unit >= 0; --unit) bindTexture(unit, 0);
    glActiveTexture(GL_TEXTURE0);
    rebindTarget();
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ZERO);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    drainGLErrors();
}

}  // namespace fx
