#pragma once
// Where rendered frames go, chosen by the output's file name: one PNG (the last frame, written
// by the render itself as a sheet of one cell), or through a frame sink a numbered PNG sequence
// ("frame%04d.png"), an MP4, a MOV, a WebM or a GIF. Nothing appears under the output's name unless the whole
// render succeeded.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "headless/host.h"
#include "splinterix-render/media/media.h"
#include "splinterix-render/plan/plan.h"
#include "splinterix-render/request/output_target.h"

namespace splx {

class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual bool write(const Image& frame, std::string& error) = 0;
    // As write, but the sink may keep the frame's storage: `frame` comes back holding other
    // storage (of any size), so a caller that fills it again allocates nothing.
    virtual bool take(Image& frame, std::string& error) { return write(frame, error); }
    // Makes the output appear under its name; false (with the output removed) on failure.
    virtual bool finish(std::string& error) = 0;
    // Removes everything written so far.
    virtual void abort() = 0;
    // True when the sink reports each frame to the progress itself, once it is written.
    virtual bool reportsProgress() const { return false; }
    // The frames whose files are written whole (not yet under their names), for a sink that
    // writes them after write() returned; -1: the sink does not count them.
    virtual int framesWritten() const { return -1; }
};

struct SinkSettings {
    std::string path;
    OutputKind kind = OutputKind::Png;
    VideoEncoding video;      // videos only: codec, size, rate, quality and sound
    SequencePattern pattern;  // sequences: the names of the frames' files
    int firstNumber = 1;      // sequences: the first frame's number (a part of a render keeps its place)
};

std::unique_ptr<FrameSink> openSink(const SinkSettings& settings, std::string& error);

void finishPixels(Image& image, const Finish& finish);

// Keeps the frames of a strip, placed in a row as they come; every other frame is let go.
class StripSink final : public FrameSink {
public:
    StripSink(Image& strip, int count, int frames) : strip_(strip), count_(count), frames_(frames) {}
    bool write(const Image& frame, std::string& error) override;
    bool finish(std::string&) override { return true; }
    void abort() override {}

private:
    Image& strip_;
    int count_, frames_, index_ = 0;
};

// Places one cell's picture into a sheet of columns x rows cells, the first row at the top (row 0
// of an image is its bottom). A sheet taller than its rows of cells keeps the rest of each row's
// height, under its cells, for their captions.
void placeCell(Image& sheet, const Image& cell, std::size_t index, std::size_t columns, std::size_t rows);

// The folders made for an output; removed again (when still empty) unless the render succeeded.
class MadeFolders {
public:
    ~MadeFolders();
    bool make(const std::filesystem::path& folder, std::string& error);
    void keep() { keep_ = true; }

private:
    std::vector<std::filesystem::path> made_;
    bool keep_ = false;
};

// Writes one PNG (row 0 at the bottom) as every output is written: under a private temporary
// name, flushed, then renamed over `path`. False with a message; nothing is left then.
bool writePngFile(const std::string& path, const Image& image, std::string& error);

// Proves the output's folder takes new files (as root, access() says yes to read-only mounts).
bool checkWritableFolder(const std::filesystem::path& folder, std::string& error);

}  // namespace splx
