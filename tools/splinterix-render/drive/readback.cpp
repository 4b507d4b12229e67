#include "splinterix-render/drive/readback.h"

#include <cstring>

namespace splx {

namespace {

// Gives back a buffer binding, the read framebuffer and the pack alignment on leaving a scope.
class KeptReadState {
public:
    KeptReadState() {
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer_);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer_);
        glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment_);
    }
    ~KeptReadState() {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(packBuffer_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer_));
        glPixelStorei(GL_PACK_ALIGNMENT, packAlignment_);
    }
    KeptReadState(const KeptReadState&) = delete;
    KeptReadState& operator=(const KeptReadState&) = delete;

private:
    GLint packBuffer_ = 0, readFramebuffer_ = 0, packAlignment_ = 4;
};

}  // namespace

ReadbackRing::ReadbackRing(int depth) : slots_(std::size_t(depth < 1 ? 1 : depth)) {}

ReadbackRing::~ReadbackRing() {
    for (Slot& s : slots_)
        if (s.buffer) glDeleteBuffers(1, &s.buffer);
}

void ReadbackRing::start(GLuint framebuffer, int width, int height) {
    Slot& slot = slots_[std::size_t(next_)];
    const KeptReadState kept;
    if (!slot.buffer) glGenBuffers(1, &slot.buffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
    if (slot.width != width || slot.height != height) {
        glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(width) * height * 4, nullptr, GL_STREAM_READ);
        slot.width = width;
        slot.height = height;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Sends the frame and its read on their way now, not when the pixels are asked for.
    glFlush();
    next_ = (next_ + 1) % int(slots_.size());
    ++inFlight_;
}

bool ReadbackRing::takeOldest(Image& into) {
    if (inFlight_ == 0) return false;
    const int count = int(slots_.size());
    Slot& slot = slots_[std::size_t((next_ - inFlight_ + count) % count)];
    --inFlight_;
    const KeptReadState kept;
    const std::size_t bytes = std::size_t(slot.width) * std::size_t(slot.height) * 4;
    into.width = slot.width;
    into.height = slot.height;
    into.rgba.resize(bytes);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
    // Mapping waits until the read into this buffer is done.
    const void* pixels = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(bytes), GL_MAP_READ_BIT);
    if (pixels) {
        std::memcpy(into.rgba.data(), pixels, bytes);
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        return true;
    }
    // A buffer that cannot be mapped is read the plain way.
    glGetBufferSubData(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(bytes), into.rgba.data());
    return true;
}

}  // namespace splx
