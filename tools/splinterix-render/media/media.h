#pragma once
// Pictures, videos and sound through the ffmpeg and ffprobe programs: raw RGBA frames and float
// samples travel over pipes. Every path is handed over with ffmpeg's "file:" prefix, so a name
// can never be read as an option or a URL.

#include <cstdint>
#include <string>
#include <vector>

#include "headless/host.h"
#include "headless/part_file.h"
#include "splinterix-render/media/numbers.h"
#include "splinterix-render/platform/subprocess.h"

namespace splx {

struct MediaInfo {
    bool still = false;  // an image format, not a video
    bool hasVideo = false;
    bool hasAudio = false;
    int width = 0;
    int height = 0;
    double fps = 0;       // 0 when unknown
    double duration = 0;  // seconds, 0 when unknown
    // How the video stream must be decoded to look as a player shows it.
    std::string codec;          // ffprobe's codec_name ("vp9")
    bool alphaTag = false;      // WebM's alpha_mode: the alpha travels beside the VP8/VP9 picture
    bool colourTagged = false;  // the stream names its YUV matrix
    int storedHeight = 0;       // lines as stored, before any turn
};

// What ffprobe finds in a file; false (with a message) only when ffprobe cannot read it.
// inputOptions go before the input (an image sequence's "-f image2 -framerate 25").
bool probeMedia(const std::string& path, MediaInfo& info, std::string* error,
                const std::vector<std::string>& inputOptions = {});

// The EXIF orientation (1 to 8; 1: as stored) of a JPEG file, 1 when it has none.
int jpegOrientation(const std::string& path);

// Any still image ffmpeg reads (JPEG, ...), turned by an EXIF orientation as a viewer shows it;
// width and height are those of the picture as shown. `damage` gets what the decoder said of a
// damaged file that it still decoded (empty: none).
bool decodeStill(const std::string& path, int orientation, int width, int height, Image& image,
                 std::string* error, std::string* damage = nullptr);

// The first audio track of a file as mono float samples at the given rate, at most `seconds` long.
// `from` seconds into the file.
bool decodeAudio(const std::string& path, int sampleRate, double seconds, std::vector<float>& samples,
                 std::string* error, double from = 0);

// The first audio track of a file as mono float samples, read through a pipe from ffmpeg as they
// are asked for: only the samples from the last window asked for on are held, so a sound of any
// length costs the same memory. Windows are asked for in order; one that starts before the held
// samples reads the sound again from its start, so every sample is the one a whole read gives.
class SoundReader {
public:
    // The same sound as decodeAudio(path, sampleRate, seconds, ..., from) reads; nothing is
    // decoded before the first window.
    void open(const std::string& path, int sampleRate, double seconds, double from = 0);
    bool opened() const { return !path_.empty(); }
    // Samples [first, first + count) into `out`, silence before the sound's start and after its
    // end. False (with ffmpeg's word) when the sound cannot be read.
    bool read(std::int64_t first, std::size_t count, float* out, std::string* error);
    // True once a read from the start found the sound ended without a sample (a part past its end).
    bool empty() const { return ended_ && heldFrom_ == 0 && held_.empty(); }
    void close();

private:
    bool restart(std::string* error);

    Subprocess ffmpeg_;
    std::string path_;
    int rate_ = 0;
    double seconds_ = 0, from_ = 0;
    std::vector<float> held_;     // samples [heldFrom_, heldFrom_ + held_.size()) of the sound
    std::int64_t heldFrom_ = -1;  // -1: nothing read yet
    bool running_ = false, ended_ = false;
};

// Frames of a video, resampled to a frame rate and scaled to a size; row 0 at the bottom.
class VideoReader {
public:
    // orientation: an EXIF orientation to undo first (1: none).
    bool open(const std::string& path, int width, int height, double fps, std::string* error,
              int orientation = 1);
    // What ffprobe found, for the decoder a player would use (VP9 with alpha through libvpx) and
    // the matrix it assumes for an untagged video (BT.709 above 576 lines, BT.601 at or below).
    void decodeAs(const MediaInfo& info) { info_ = info; }
    // The part the next open() reads: `from` seconds into the video for `length` seconds (-1: to
    // its end), the first `skipFrames` frames at the render's rate left out.
    // The next open() scales frames to scaledWidth x scaledHeight and places them at (x, y) of the
    // frame: transparent bars around a smaller picture, a larger one cut to the frame.
    void setPlacement(int scaledWidth, int scaledHeight, int x, int y) {
        placedWidth_ = scaledWidth;
        placedHeight_ = scaledHeight;
        placedX_ = x;
        placedY_ = y;
    }
    // Options before the input (an image sequence's format and rate); path "-" reads the tool's
    // standard input.
    void setInputOptions(std::vector<std::string> options) { inputOptions_ = std::move(options); }
    void setWindow(double from, double length, int skipFrames) {
        from_ = from;
        length_ = length;
        skip_ = skipFrames;
    }
    // False at the end of the video (or when ffmpeg failed; error() then says why).
    bool next(Image& frame);
    void close();
    // True when the video ended because ffmpeg failed, not because it was read to its end.
    bool failed() const { return failed_; }
    std::string error() const;
    // The decoder's complaints about a damaged file it read on (empty: none), complete once the
    // video ended or was closed: "3 decoding errors, the first: overread 8".
    std::string damage() const;

private:
    Subprocess ffmpeg_;
    MediaInfo info_;
    std::string path_;
    int width_ = 0, height_ = 0;
    double from_ = 0, length_ = -1;
    int skip_ = 0;
    std::vector<std::string> inputOptions_;
    int placedWidth_ = 0, placedHeight_ = 0, placedX_ = 0, placedY_ = 0;  // 0 x 0: the whole frame
    bool ended_ = false;
    bool failed_ = false;
};

// The codecs a video can be written with; the container follows the file name.
enum class VideoCodec { H264, Gif, Hap, HapAlpha, HapQ, ProRes4444, Vp9 };

// The --codec name of a codec, and back (false for an unknown name).
const char* codecName(VideoCodec codec);
bool codecFromName(const std::string& name, VideoCodec& codec);
// True for the codecs that keep an alpha channel.
bool codecHasAlpha(VideoCodec codec);
// The number frame sides of the codec must be a multiple of (2 for 4:2:0, 4 for HAP's blocks).
int codecSideMultiple(VideoCodec codec);
// The codecs an output whose name ends in `extension` (".mov") takes; the first is its default.
std::vector<VideoCodec> codecsWithExtension(const std::string& extension);

struct VideoEncoding {
    VideoCodec codec = VideoCodec::H264;
    int width = 0, height = 0;
    double fps = 30;
    int crf = -1;           // H.264 and VP9 quality; -1: the codec's default here
    std::string audioPath;  // a file whose first audio track goes in beside the frames (empty: none)
    double seconds = 0;     // the render's length, which the sound is cut or padded to
    // The sound's part: from `soundFrom` seconds for `soundLength` (-1: to its end), repeated every
    // `soundLoop` seconds (0: once), of which the output takes `seconds` from `outputFrom`.
    double soundFrom = 0, soundLength = -1, soundLoop = 0, outputFrom = 0;
};

// Encodes frames into a video file. The file is written under a private temporary name and
// appears under its own name only when finish found it whole: ffmpeg reported no error and the
// file holds every frame sent. abort (or destruction) removes it. Every video but a GIF is tagged
// BT.709, the matrix its YUV samples are made with.
class VideoWriter {
public:
    ~VideoWriter() { abort(); }
    bool open(const std::string& path, const VideoEncoding& encoding, std::string* error);
    bool write(const Image& frame, std::string* error);
    bool finish(std::string* error);
    void abort();

private:
    Subprocess ffmpeg_;
    PartFile part_;
    std::string path_, audioPath_;
    int frames_ = 0;  // frames ffmpeg took
};

// The ffmpeg arguments that encode raw RGBA frames (row 0 at the bottom) from standard input
// into `target` (a "file:" URL).
std::vector<std::string> encoderArguments(const VideoEncoding& encoding, const std::string& target);

}  // namespace splx
