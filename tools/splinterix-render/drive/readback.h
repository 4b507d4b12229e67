#pragma once
// Reads drawn frames back without waiting for each: every frame is copied into one of a few
// pixel buffers, and its pixels are taken out only when the ring comes round to it again, so the
// next frames are drawn while earlier ones are still being read.

#include <glad/gl.h>

#include <vector>

#include "headless/host.h"

namespace splx {

class ReadbackRing {
public:
    // `depth` frames may be in flight at once (at least 1).
    explicit ReadbackRing(int depth);
    // Deletes the buffers; the GL context must still be current.
    ~ReadbackRing();
    ReadbackRing(const ReadbackRing&) = delete;
    ReadbackRing& operator=(const ReadbackRing&) = delete;

    // Starts reading framebuffer's (0, 0, width, height). Every GL binding and pack setting it
    // touches is given back as it was.
    void start(GLuint framebuffer, int width, int height);
    // True when as many frames are in flight as the ring holds: take the oldest before the next start.
    bool full() const { return inFlight_ == int(slots_.size()); }
    // The oldest frame in flight into `into` (row 0 at the bottom), its storage reused when the
    // size stays the same; false when no frame is in flight.
    bool takeOldest(Image& into);

private:
    struct Slot {
        GLuint buffer = 0;
        int width = 0, height = 0;
    };
    std::vector<Slot> slots_;
    int next_ = 0;      // the slot the next start fills
    int inFlight_ = 0;  // started and not yet taken, the oldest at next_ - inFlight_
};

}  // namespace splx
