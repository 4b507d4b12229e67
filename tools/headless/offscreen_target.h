#pragma once
// The host's side of a frame without a host, for the effect tests and the benchmarks: an input
// texture holding the test picture, an output framebuffer of the same size, and the process
// record that function 17 would carry. Needs a current GL context for its whole life.

#include <cstdint>
#include <string>
#include <vector>

#include <glad/gl.h>

#include "host_core/ffgl_host.h"
#include "plugin/ffgl.h"
#include "plugin/frame_context.h"

namespace fx {
class FxPlugin;
}

namespace splx::test {

class OffscreenTarget {
public:
    // The input texture is `pad` pixels larger than the picture each way, so that its largest
    // texture coordinates are below 1 when pad > 0.
    OffscreenTarget(int width, int height, int pad = 0);
    ~OffscreenTarget();
    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;

    // What a host does before function 17: its framebuffer bound, the viewport set.
    void bind() const;
    // bind(), then the plug-in's frame with this target's process record.
    std::uint32_t process(fx::FxPlugin& plugin) const;
    // The frame facts of this target, for drawing with the effect's parts directly.
    fx::FrameContext frameContext() const;
    // The output's RGBA8 pixels, row 0 at the bottom.
    std::vector<std::uint8_t> read() const;
    Image readImage() const { return Image{width_, height_, read()}; }
    // The clean GL state a plug-in must hand back after a frame into this target.
    std::vector<std::string> checkCleanState() const {
        return splx::checkCleanState(framebuffer_, width_, height_);
    }

    const ffgl::ProcessOpenGL& record() const { return record_; }
    const Image& picture() const { return picture_; }
    GLuint input() const { return input_; }
    GLuint framebuffer() const { return framebuffer_; }

private:
    int width_, height_;
    Image picture_;
    GLuint input_ = 0, colour_ = 0, framebuffer_ = 0;
    ffgl::Texture inputRecord_{};
    ffgl::Texture* inputs_[1] = {&inputRecord_};
    ffgl::ProcessOpenGL record_{};
};

}  // namespace splx::test
