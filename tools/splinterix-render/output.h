#pragma once
// Where rendered frames go, chosen by the output's file name: one PNG (the last frame, written
// by the render itself as a sheet of one cell), or through a frame sink a numbered PNG sequence
// ("frame%04d.png"), an MP4 or a GIF. Nothing appears under the output's name unless the whole
// render succeeded.

#include <memory>
#include <string>
#include <vector>

#include "headless/host.h"

namespace splx {

enum class OutputKind { Png, PngSequence, Mp4, Gif };

// A sequence pattern: text, one %d or %0Nd (N below 10), text; "%%" stands for '%'.
struct SequencePattern {
    std::string prefix, suffix;
    int digits = 0;
    std::string name(int number) const;
};

// The kind of output a file name asks for; false with a message for anything else.
bool outputKindOf(const std::string& path, OutputKind& kind, std::string& error);
bool parseSequencePattern(const std::string& path, SequencePattern& pattern, std::string& error);

class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual bool write(const Image& frame, std::string& error) = 0;
    // Makes the output appear under its name; false (with the output removed) on failure.
    virtual bool finish(std::string& error) = 0;
    // Removes everything written so far.
    virtual void abort() = 0;
};

struct SinkSettings {
    std::string path;
    OutputKind kind = OutputKind::Png;
    int width = 0, height = 0;
    double fps = 30;
    std::string audioPath;  // MP4 only: the sound track to put beside the frames
    double seconds = 0;     // the render's length, which the sound track is cut or padded to
};

std::unique_ptr<FrameSink> openSink(const SinkSettings& settings, std::string& error);

}  // namespace splx
