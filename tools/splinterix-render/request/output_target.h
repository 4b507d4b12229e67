#pragma once
// What the output's name asks for: its kind, and for a sequence its pattern of names.

#include <string>
#include <vector>

#include "splinterix-render/media/media.h"

namespace splx {

enum class OutputKind { Png, PngSequence, Mp4, Gif, Mov, Webm };

// True for the kinds written through ffmpeg's encoders.
inline bool isVideo(OutputKind kind) { return kind != OutputKind::Png && kind != OutputKind::PngSequence; }

// A sequence pattern: text, one %d or %0Nd (N below 10), text; "%%" stands for '%'.
struct SequencePattern {
    std::string prefix, suffix;
    int digits = 0;
    std::string name(int number) const;
};

// The kind of output a file name asks for; false with a message for anything else.
bool outputKindOf(const std::string& path, OutputKind& kind, std::string& error);
bool parseSequencePattern(const std::string& path, SequencePattern& pattern, std::string& error);

// The output as its name asks for it, read once by the parser: the plan, the checks of the
// options and a queue's jobs all read this.
struct OutputTarget {
    bool known = false;  // the name ends as one of the kinds (and a sequence's pattern is sound)
    OutputKind kind = OutputKind::Png;
    SequencePattern pattern;  // PngSequence only
    std::string error;        // why the name is none of the kinds (known false)

    bool is(OutputKind k) const { return known && kind == k; }
};

// Reads the kind and pattern of the output named `path`.
OutputTarget readOutputTarget(const std::string& path);

// The codecs each video container takes; the first is its default.
std::vector<VideoCodec> codecsFor(OutputKind kind);

}  // namespace splx
