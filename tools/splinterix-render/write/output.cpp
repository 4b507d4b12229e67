#include "splinterix-render/write/output.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "headless/core_library.h"
#include "headless/part_file.h"
#include "headless/png_io.h"
#include "splinterix-render/media/media.h"
#include "splinterix-render/platform/files.h"
#include "splinterix-render/platform/interrupt.h"

namespace splx {

namespace {

// A sequence's PNG in memory: zlib's fastest level after the Sub filter, which keeps most of what
// the highest level saves on the effect's frames at a fraction of its time. `rows` and `encoded`
// are the caller's, kept from frame to frame.
bool encodeFastPng(const Image& image, std::vector<png_bytep>& rows, std::vector<std::uint8_t>& encoded,
                   std::string& message) {
    encoded.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        message = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        message = "the PNG encoder failed";
        return false;
    }
    png_set_write_fn(
        png, &encoded,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + length);
        },
        nullptr);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    // Rows bottom first, as GL stores them.
    rows.resize(std::size_t(image.height));
    const std::size_t stride = std::size_t(image.width) * 4;
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = const_cast<png_bytep>(image.rgba.data() + (rows.size() - 1 - y) * stride);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The frames of a sequence go under private temporary names, flushed as they are written, and
// take their own names only when the whole sequence is drawn: a failed or interrupted render
// leaves an earlier sequence of the same name as it was. Frames are encoded and written by a
// few threads at once, handed over through a bounded queue whose buffers go round: after
// warm-up no frame is allocated.
class PngSequence final : public FrameSink {
public:
    PngSequence(SequencePattern pattern, int firstNumber, std::shared_ptr<PartFolder> folder)
        : pattern_(std::move(pattern)),
          firstNumber_(firstNumber),
          folder_(std::move(folder)) {}
    ~PngSequence() override { abort(); }

    bool write(const Image& frame, std::string& error) override {
        Image copy;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!spare_.empty()) {
                copy = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        copy.width = frame.width;
        copy.height = frame.height;
        copy.rgba.assign(frame.rgba.begin(), frame.rgba.end());
        return take(copy, error);
    }
    // Called on the writer thread. A folder that vanished or moved stops the render at once.
    bool take(Image& frame, std::string& error) override {
        if (!folder_->stillThere(error)) {
            abort();
            return false;
        }
        if (workers_.empty()) startWriters(frame.rgba.size());
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return failed_ || waiting_.size() < workers_.size(); });
        if (failed_) {
            error = error_;
            return false;
        }
        // Numbered from 1, as ffmpeg reads a sequence by default; a part of a render keeps its place.
        waiting_.push_back({std::move(frame), queued_++});
        frame = Image{};
        if (!spare_.empty()) {
            frame = std::move(spare_.back());
            spare_.pop_back();
        }
        changed_.notify_all();
        return true;
    }
    bool finish(std::string& error) override {
        stop(false);
        if (failed_) {
            error = error_;
            parts_.clear();
            return false;
        }
        if (interrupted()) {
            error = "interrupted";
            abort();
            return false;
        }
        // Two renders of one sequence would otherwise mix their frames: one renames at a time.
        folder_->lockRenames();
        bool ok = true;
        for (PartFile& part : parts_)
            if (!part.commit(error, false)) {
                ok = false;
                break;
            }
        folder_->flush();
        folder_->unlockRenames();
        parts_.clear();
        return ok;
    }
    void abort() override {
        stop(true);
        parts_.clear();
    }
    int framesWritten() const override { return written_.load(); }

private:
    static constexpr std::size_t kMostWriters = 8;
    // What the frames in flight may hold at most: each writer holds a frame and its encoding, and
    // as many frames wait for the writers.
    static constexpr std::size_t kMostBytesInFlight = std::size_t(512) << 20;
    struct Waiting {
        Image image;
        int index;
    };

    // One writer for each core but the drawing one, fewer for frames so large that they would
    // hold too much memory.
    void startWriters(std::size_t frameBytes) {
        const unsigned cores = std::thread::hardware_concurrency();
        const std::size_t byMemory = kMostBytesInFlight / std::max<std::size_t>(3 * frameBytes, 1);
        const std::size_t count = std::clamp<std::size_t>(
            std::min<std::size_t>(cores > 1 ? cores - 1 : 1, byMemory), 1, kMostWriters);
        for (std::size_t i = 0; i < count; ++i) workers_.emplace_back([this] { run(); });
    }
    // Writer thread: encodes each frame and writes it into its part, flushed.
    void run() {
        std::vector<png_bytep> rows;
        std::vector<std::uint8_t> encoded;
        for (;;) {
            Waiting job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || ending_ || !waiting_.empty(); });
                if (stopping_ || failed_ || waiting_.empty()) return;
                job = std::move(waiting_.front());
                waiting_.pop_front();
                changed_.notify_all();
            }
            const std::string name = pattern_.name(job.index + firstNumber_);
            PartFile part;
            std::string message, error;
            bool ok = encodeFastPng(job.image, rows, encoded, message);
            if (!ok) error = "cannot write " + name + ": " + message;
            ok = ok && part.create(name, error, folder_) &&
                 part.write(encoded.data(), encoded.size(), error) && part.sync(error);
            std::lock_guard<std::mutex> lock(mutex_);
            spare_.push_back(std::move(job.image));
            if (!ok) {
                if (!failed_) error_ = error;
                failed_ = true;
            } else {
                if (parts_.size() <= std::size_t(job.index)) parts_.resize(std::size_t(job.index) + 1);
                parts_[std::size_t(job.index)] = std::move(part);
                ++written_;
            }
            changed_.notify_all();
        }
    }
    // Lets the writers finish what is queued (or drop it, `now`), then joins them.
    void stop(bool now) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
            stopping_ = stopping_ || now;
            changed_.notify_all();
        }
        for (std::thread& worker : workers_)
            if (worker.joinable()) worker.join();
    }

    SequencePattern pattern_;
    int firstNumber_;
    std::shared_ptr<PartFolder> folder_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Waiting> waiting_;
    std::vector<Image> spare_;
    std::vector<PartFile> parts_;  // by frame, once written
    int queued_ = 0;
    std::atomic<int> written_{0};
    bool ending_ = false, stopping_ = false, failed_ = false;
    std::string error_;
};

class Video final : public FrameSink {
public:
    bool open(const SinkSettings& s, std::string& error) { return writer_.open(s.path, s.video, &error); }
    bool write(const Image& frame, std::string& error) override { return writer_.write(frame, &error); }
    bool finish(std::string& error) override { return writer_.finish(&error); }
    void abort() override { writer_.abort(); }

private:
    VideoWriter writer_;
};

}  // namespace

bool writePngFile(const std::string& path, const Image& image, std::string& error) {
    PartFile part;
    if (!writePngPart(path, image, part, error)) return false;
    if (interrupted()) {
        error = "interrupted";
        return false;
    }
    return part.commit(error);
}

std::unique_ptr<FrameSink> openSink(const SinkSettings& settings, std::string& error) {
    switch (settings.kind) {
    case OutputKind::Png:
        // A single PNG is a sheet of one cell, which the render writes itself.
        error = "a single PNG is not written through a frame sink";
        return nullptr;
    case OutputKind::PngSequence: {
        std::shared_ptr<PartFolder> folder = PartFolder::open(folderOf(settings.pattern.name(1)), error);
        if (!folder) return nullptr;
        return std::make_unique<PngSequence>(settings.pattern, settings.firstNumber, std::move(folder));
    }
    case OutputKind::Mp4:
    case OutputKind::Gif:
    case OutputKind::Mov:
    case OutputKind::Webm: {
        auto video = std::make_unique<Video>();
        if (!video->open(settings, error)) return nullptr;
        return video;
    }
    }
    return nullptr;
}

void finishPixels(Image& image, const Finish& f) {
    if (!f.flatten && !f.straight) return;
    // Flattening, per alpha value: what it adds to each channel (the premultiplied background
    // times what the pixel leaves uncovered) and the alpha it leaves.
    const int bgAlpha = int(f.background & 0xFF);
    std::uint8_t add[3][256], flatAlpha[256];
    for (int a = 0; a < 256; ++a) {
        const int rest = 255 - a;
        for (int c = 0; c < 3; ++c) {
            const int bg = (int((f.background >> (24 - 8 * c)) & 0xFF) * bgAlpha + 127) / 255;
            add[c][a] = std::uint8_t((bg * rest + 127) / 255);
        }
        flatAlpha[a] = std::uint8_t(a + (bgAlpha * rest + 127) / 255);
    }
    // Straight colour, per alpha value and channel value (alpha 0 gives black).
    static const auto straight = [] {
        std::vector<std::uint8_t> table(256 * 256, 0);
        for (int a = 1; a < 256; ++a)
            for (int v = 0; v < 256; ++v)
                table[std::size_t(a) * 256 + std::size_t(v)] =
                    std::uint8_t(std::min(255, (v * 255 + a / 2) / a));
        return table;
    }();
    std::uint8_t* p = image.rgba.data();
    for (std::size_t n = image.rgba.size() / 4; n > 0; --n, p += 4) {
        int a = p[3];
        if (a == 255) continue;  // opaque: neither step changes it
        if (f.flatten) {
            for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(std::min(255, p[c] + add[c][a]));
            a = p[3] = flatAlpha[a];
        }
        if (!f.straight || a == 255) continue;
        const std::uint8_t* row = &straight[std::size_t(a) * 256];
        for (int c = 0; c < 3; ++c) p[c] = row[p[c]];
    }
}

void placeCell(Image& sheet, const Image& cell, std::size_t index, std::size_t columns, std::size_t rows) {
    const std::size_t w = std::size_t(cell.width), h = std::size_t(cell.height);
    const std::size_t column = index % columns, row = index / columns;
    // Each row of cells may have a caption band under it: the cell fills the top of its slot.
    const std::size_t slot = std::size_t(sheet.height) / rows, band = slot - h;
    for (std::size_t y = 0; y < h; ++y) {
        const std::size_t to =
            (((rows - 1 - row) * slot + band + y) * std::size_t(sheet.width) + column * w) * 4;
        std::copy_n(&cell.rgba[y * w * 4], w * 4, &sheet.rgba[to]);
    }
}

bool StripSink::write(const Image& frame, std::string&) {
    for (int k = 0; k < count_; ++k)
        if (stripFrame(k, count_, frames_) == index_)
            placeCell(strip_, frame, std::size_t(k), std::size_t(count_), 1);
    ++index_;
    return true;
}

MadeFolders::~MadeFolders() {
    if (keep_) return;
    std::error_code ignored;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) std::filesystem::remove(*it, ignored);
}

bool MadeFolders::make(const std::filesystem::path& folder, std::string& error) {
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path p = folder; !p.empty() && !std::filesystem::exists(p); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        std::error_code ec;
        const bool created = std::filesystem::create_directory(*it, ec);
        if (ec) {
            error = "cannot make the folder " + utf8Of(*it) + ": " + ec.message();
            return false;
        }
        if (created) made_.push_back(*it);  // false: someone else made it meanwhile
    }
    return true;
}

bool checkWritableFolder(const std::filesystem::path& folder, std::string& error) {
    if (!std::filesystem::is_directory(folder)) {
        error = "cannot write in " + utf8Of(folder) + ": it is not a folder";
        return false;
    }
    std::string reason;
    if (folderTakesNewFiles(utf8Of(folder), reason)) return true;
    error = "cannot write in the folder " + utf8Of(folder) + ": " + reason;
    return false;
}

}  // namespace splx
