/*
 * Picks the kind of output from a file name and opens a sink that takes the rendered frames one by
 * one. outputKindOf chooses the kind, openSink builds a PNG sequence or a video for it, and the
 * caller then calls write for each frame and finish once at the end. Dropping a PNG sequence
 * before finish has succeeded discards its frames. A single PNG has a kind but no sink.
 */
#include "splinterix-render/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "headless/png_io.h"
#include "slices/fs.h"
#include "splinterix-render/media.h"

namespace splx {

namespace {

// Frames go under temporary names and take their own names only when the whole sequence is
// drawn, so a failed or interrupted render leaves an earlier sequence of the same name as it was.
class PngSequence final : public FrameSink {
public:
    explicit PngSequence(SequencePattern pattern) : pattern_(std::move(pattern)) {}
    ~PngSequence() override {
        if (!finished_) abort();
    }
    // The number comes from the count of frames already written, and a name is recorded only after
    // its file was written, so a failed write does not use up a number.
    bool write(const Image& frame, std::string& error) override {
        // Numbered from 1, as ffmpeg reads a sequence by default.
        const std::string name = pattern_.name(int(written_.size()) + 1);
        if (!writePng(name + kTempSuffix, frame, &error)) return false;
        written_.push_back(name);
        return true;
    }
    // The suffix follows the full name, so each rename stays within one directory. If one fails,
    // finished_ remains false and the destructor removes the temporaries still there.
    bool finish(std::string& error) override {
        for (const std::string& name : written_) {
            if (std::rename((name + kTempSuffix).c_str(), name.c_str()) != 0) {
                error = "cannot write " + name + ": " + std::strerror(errno);
                return false;
            }
        }
        finished_ = true;
        return true;
    }
    void abort() override {
        for (const std::string& name : written_) std::remove((name + kTempSuffix).c_str());
        written_.clear();
    }

private:
    static constexpr const char* kTempSuffix = ".part";
    SequencePattern pattern_;
    std::vector<std::string> written_;
    bool finished_ = false;
};

class Video final : public FrameSink {
public:
    bool open(const SinkSettings& s, std::string& error) {
        // Any kind but Gif is opened as MP4; openSink passes only those two.
        return writer_.open(s.path, s.kind == OutputKind::Gif ? VideoFormat::Gif : VideoFormat::Mp4, s.width,
                            s.height, s.fps, s.audioPath, s.seconds, &error);
    }
    bool write(const Image& frame, std::string& error) override { return writer_.write(frame, &error); }
    bool finish(std::string& error) override { return writer_.finish(&error); }
    void abort() override { writer_.abort(); }

private:
    VideoWriter writer_;
};

}  // namespace

std::string SequencePattern::name(int number) const {
    char digits[32];
    // The width comes from the pattern: with 4 digits 7 becomes "0007", and 12345 is written in
    // full. A width of 0 gives the plain number. `this->` is needed because the local buffer hides
    // the member.
    std::snprintf(digits, sizeof digits, "%0*d", this->digits, number);
    return prefix + digits + suffix;
}

bool parseSequencePattern(const std::string& path, SequencePattern& pattern, std::string& error) {
    pattern = SequencePattern{};
    bool found = false;
    // Literal characters go where `part` points: the prefix until the number is found, the suffix
    // after it.
    std::string* part = &pattern.prefix;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            part->push_back(path[i]);
            continue;
        }
        if (i + 1 < path.size() && path[i + 1] == '%') {
            part->push_back('%');
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        int digits = 0;
        // "%04d" reads the 0, then the width 4, then the d. "%4d" fails for lack of the 0, and
        // "%012d" because only one width digit is read before the d.
        if (j < path.size() && path[j] == '0') {
            ++j;
            if (j < path.size() && path[j] >= '1' && path[j] <= '9') digits = path[j++] - '0';
        }
        if (found || j >= path.size() || path[j] != 'd') {
            error = path + ": a sequence takes one %d or %0Nd (N from 1 to 9), and %% for a percent sign";
            return false;
        }
        found = true;
        pattern.digits = digits;
        part = &pattern.suffix;
        // Leaves `i` on the 'd', which the loop's own increment steps over.
        i = j;
    }
    if (!found) {
        error = path + ": no %d in the sequence name";
        return false;
    }
    return true;
}

bool outputKindOf(const std::string& path, OutputKind& kind, std::string& error) {
    if (fx::endsWithAsciiNoCase(path, ".png")) {
        // Any percent sign selects a sequence, even an escaped one, so "a%%.png" is later refused
        // for having no %d.
        kind = path.find('%') != std::string::npos ? OutputKind::PngSequence : OutputKind::Png;
        return true;
    }
    if (fx::endsWithAsciiNoCase(path, ".mp4")) {
        kind = OutputKind::Mp4;
        return true;
    }
    if (fx::endsWithAsciiNoCase(path, ".gif")) {
        kind = OutputKind::Gif;
        return true;
    }
    error = path + ": the output's name must end in .png (one picture, or a sequence with %04d), .mp4 or .gif";
    return false;
}

// The caller owns the sink. Null means failure, and a video that did not open is destroyed on the
// way out.
std::unique_ptr<FrameSink> openSink(const SinkSettings& settings, std::string& error) {
    switch (settings.kind) {
    case OutputKind::Png:
        // A single PNG is a sheet of one cell, which the render writes itself.
        error = "a single PNG is not written through a frame sink";
        return nullptr;
    case OutputKind::PngSequence: {
        SequencePattern pattern;
        if (!parseSequencePattern(settings.path, pattern, error)) return nullptr;
        return std::make_unique<PngSequence>(std::move(pattern));
    }
    case OutputKind::Mp4:
    case OutputKind::Gif: {
        auto video = std::make_unique<Video>();
        if (!video->open(settings, error)) return nullptr;
        return video;
    }
    }
    return nullptr;
}

}  // namespace splx
