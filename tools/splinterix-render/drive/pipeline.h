#pragma once
// The stages of a video render that need not wait for each other: decoding the input's next
// frames and finishing and encoding the last drawn ones run on threads of their own while the
// plug-in draws, each joined to the render thread by a small bounded queue of frames.

#include <functional>
#include <memory>
#include <string>

#include "headless/host.h"
#include "splinterix-render/media/media.h"
#include "splinterix-render/write/output.h"

namespace splx {

// A frame sink that finishes (flattens, un-premultiplies) and writes frames on a thread of its
// own. write() hands over a copy, take() the frame's own storage; both return at once unless the
// queue is full. An error of the inner sink is answered by the next write() or by finish().
// `written`, when given, is told the count of frames written whole so far: on the writer thread
// after each frame the inner sink took (a sink that writes its files later, a PNG sequence, says
// how many it has written), and by finish() once the last one is.
std::unique_ptr<FrameSink> pipelinedSink(std::unique_ptr<FrameSink> inner, const Finish& finish,
                                         std::function<void(int)> written = {});

// Reads a video's frames ahead on a thread of its own, premultiplied as the plug-in takes them.
class FramePrefetch {
public:
    explicit FramePrefetch(VideoReader& reader);
    ~FramePrefetch();
    FramePrefetch(const FramePrefetch&) = delete;
    FramePrefetch& operator=(const FramePrefetch&) = delete;
    // The next frame (swapped into `frame`), false at the end, as VideoReader::next.
    bool next(Image& frame);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace splx
