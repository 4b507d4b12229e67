#pragma once
// Guard for one processFrame call: remembers the host's framebuffer and viewport when the frame
// begins and, when it closes, leaves the clean state hosts expect (no program, no vertex array or
// buffer, no textures, unit 0, blending off with add and (one, zero), no scissor, depth or
// culling, all colour channels written, unpack alignment 4), then drains up to 8 GL errors.

#include <array>

#include "gl/gl.h"

namespace fx {

class GLState {
public:
    explicit GLState(GLuint hostFramebuffer);
    ~GLState();
    GLState(const GLState&) = delete;
    GLState& operator=(const GLState&) = delete;

    GLuint framebuffer() const { return framebuffer_; }
    const std::array<GLint, 4>& viewport() const { return viewport_; }
    // Binds the host framebuffer and sets the recorded viewport again.
    void rebindTarget() const;

private:
    GLuint framebuffer_;
    std::array<GLint, 4> viewport_{};
};

}  // namespace fx
