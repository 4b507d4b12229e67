/*
 * Plays the host's part around a plug-in frame, leaving the GL set-up and the read-back to shared
 * helpers. The constructor ties the process record to the input texture and the output
 * framebuffer; process() binds that framebuffer and passes the record on, and read() returns the
 * pixels afterwards.
 */
#include "headless/offscreen_target.h"

#include "headless/test_picture.h"
#include "plugin/fx_plugin.h"

namespace splx::test {

OffscreenTarget::OffscreenTarget(int width, int height, int pad)
    : width_(width),
      height_(height),
      picture_(makeTestPicture(width, height)) {
    uploadInput(picture_, pad, pad, inputRecord_);
    input_ = inputRecord_.Handle;
    makeOutputTarget(width, height, framebuffer_, colour_);
    // The record points at inputs_ inside this object, which points at inputRecord_, so the record
    // is valid only as long as the object lives.
    record_ = {1, inputs_, framebuffer_};
}

OffscreenTarget::~OffscreenTarget() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(1, &colour_);
    glDeleteTextures(1, &input_);
}

void OffscreenTarget::bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, width_, height_);
}

std::uint32_t OffscreenTarget::process(fx::FxPlugin& plugin) const {
    bind();
    return plugin.processFrame(&record_);
}

fx::FrameContext OffscreenTarget::frameContext() const {
    fx::FrameContext frame;
    frame.inputTexture = input_;
    // A width of 100 with a pad of 28 gives 100 / 128 = 0.78125.
    frame.maxU = float(inputRecord_.Width) / float(inputRecord_.HardwareWidth);
    frame.maxV = float(inputRecord_.Height) / float(inputRecord_.HardwareHeight);
    frame.viewportWidth = width_;
    frame.viewportHeight = height_;
    frame.hostFramebuffer = framebuffer_;
    return frame;
}

std::vector<std::uint8_t> OffscreenTarget::read() const {
    Image out;
    readFramebuffer(framebuffer_, width_, height_, out);
    // A member of a local is not moved by a plain return, so without std::move the pixels would be
    // copied.
    return std::move(out.rgba);
}

}  // namespace splx::test
