/*
 * Stands in for a host around a plug-in frame. The constructor uploads the test picture into a
 * padded texture, attaches a second texture to a framebuffer and fills the records that point at
 * them. process() binds that framebuffer and hands the record over, after which read() fetches the
 * pixels. frameContext() offers the same facts to code that draws without a process record.
 */
#include "support/offscreen_target.h"

#include "headless/test_picture.h"
#include "plugin/fx_plugin.h"

namespace splx::test {

OffscreenTarget::OffscreenTarget(int width, int height, int pad)
    : width_(width), height_(height), picture_(makeTestPicture(width, height)) {
    // With a width of 64 and a pad of 16 the texture is 80 pixels wide, and frameContext() gives a
    // maxU of 64 / 80 = 0.8.
    const int hardwareWidth = width + pad, hardwareHeight = height + pad;
    glGenTextures(1, &input_);
    glBindTexture(GL_TEXTURE_2D, input_);
    // Null data only allocates the storage. The next call fills the corner at the origin, so the
    // padding has no defined colour.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, hardwareWidth, hardwareHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, picture_.rgba.data());
    // Only level 0 exists, and GL's default minifying filter expects mipmaps; without this line
    // the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenTextures(1, &colour_);
    glBindTexture(GL_TEXTURE_2D, colour_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer_);
    // The attachment call below acts on the bound framebuffer, so this must come first.
    bind();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    inputRecord_ = {std::uint32_t(width), std::uint32_t(height), std::uint32_t(hardwareWidth),
                    std::uint32_t(hardwareHeight), input_};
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
    // Cast before dividing, as an integer division would give 0 whenever there is padding.
    frame.maxU = float(inputRecord_.Width) / float(inputRecord_.HardwareWidth);
    frame.maxV = float(inputRecord_.Height) / float(inputRecord_.HardwareHeight);
    frame.viewportWidth = width_;
    frame.viewportHeight = height_;
    frame.hostFramebuffer = framebuffer_;
    return frame;
}

std::vector<std::uint8_t> OffscreenTarget::read() const {
    std::vector<std::uint8_t> pixels(std::size_t(width_) * height_ * 4);
    // Only the read binding changes; the draw framebuffer stays as it was.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // 4 is GL's default pack alignment, put back for whatever reads next.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return pixels;
}

}  // namespace splx::test
