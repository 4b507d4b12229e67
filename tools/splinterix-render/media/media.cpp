#include "splinterix-render/media/media.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

#include <utility>

#include "headless/part_file.h"
#include "headless/png_io.h"
#include "splinterix-render/platform/interrupt.h"
#include "splinterix-render/platform/words.h"

namespace splx {

namespace {

// The options every ffmpeg run starts with: no keyboard, no banner, errors only.
const std::vector<std::string> kQuietFfmpeg = {"ffmpeg", "-nostdin", "-hide_banner", "-v", "error"};

std::string fileUrl(const std::string& path) { return "file:" + path; }

std::vector<std::string> ffmpegArgs(std::initializer_list<std::string> more) {
    std::vector<std::string> args = kQuietFfmpeg;
    args.insert(args.end(), more);
    return args;
}

// ffmpeg's text with each URL the tool made of `paths` (fileUrl) said as the path again; any
// other "file:", such as one inside a path, stays.
std::string withPlainPaths(std::string line, std::initializer_list<std::string_view> paths) {
    for (std::string_view path : paths) {
        if (path.empty()) continue;
        const std::string url = fileUrl(std::string(path));
        for (std::size_t at = 0; (at = line.find(url, at)) != std::string::npos; at += path.size())
            line.replace(at, url.size(), path);
    }
    return line;
}

// ffmpeg's line without the path it often starts with, which the caller says already.
std::string withoutLeadingPath(std::string line, const std::string& path) {
    const std::string lead = path + ": ";
    if (!path.empty() && line.compare(0, lead.size(), lead) == 0) line.erase(0, lead.size());
    return line;
}

// ffmpeg's last word on a file, with the URLs the tool passed said as paths.
std::string describe(const std::string& path, const Subprocess& child, const char* fallback,
                     std::initializer_list<std::string_view> passed) {
    const std::string line = withoutLeadingPath(withPlainPaths(child.lastErrorLine(), passed), path);
    return path + ": " + (line.empty() ? std::string(fallback) : line);
}

std::string notInstalled(const std::string& error) { return error + kGetFfmpeg; }

// ffmpeg's last lines, indented under the message they explain; empty when it said nothing.
std::string ffmpegSaid(const Subprocess& child, std::initializer_list<std::string_view> passed) {
    constexpr int kLines = 5;
    std::string said;
    for (const std::string& line : child.lastErrorLines(kLines))
        said += "\n  " + withPlainPaths(line, passed);
    return said.empty() ? said : "\n  ffmpeg said:" + said;
}

// How many frames the video stream of a file holds, by its packets (one a frame for every codec
// written here); -1 with ffprobe's message when it cannot read the file.
int countFrames(const std::string& path, std::string& error) {
    Subprocess probe;
    const std::vector<std::string> args = {"ffprobe",       "-v",
                                           "error",         "-select_streams",
                                           "v:0",           "-count_packets",
                                           "-show_entries", "stream=nb_read_packets",
                                           "-of",           "csv=p=0",
                                           fileUrl(path)};
    if (!probe.start(args, Subprocess::kStdout, &error)) {
        error = notInstalled(error);
        return -1;
    }
    std::string text;
    char buffer[256];
    for (std::size_t n; (n = probe.read(buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    if (!probe.finish() || text.find_first_of("0123456789") != 0) {
        error = probe.lastErrorLine().empty() ? "ffprobe finds no video in it" : probe.lastErrorLine();
        return -1;
    }
    return std::atoi(text.c_str());
}

// One line of ffprobe's compact output: "stream|codec_type=video|width=64|...".
void readProbeLine(std::string_view line, MediaInfo& info, bool& videoSeen) {
    const bool stream = line.starts_with("stream|");
    const bool format = line.starts_with("format|");
    if (!stream && !format) return;
    std::string_view rest = line.substr(7);
    std::string codecType;
    double avgRate = 0, baseRate = 0;
    int width = 0, height = 0;
    int sarNum = 0, sarDen = 0;
    double rotation = 0;
    std::string formatName;
    double duration = 0;
    std::string codecName, colourSpace, alphaMode;
    while (!rest.empty()) {
        const std::size_t bar = rest.find('|');
        const std::string_view field = rest.substr(0, bar);
        rest = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
        const std::size_t eq = field.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = field.substr(0, eq);
        const std::string value(field.substr(eq + 1));
        if (key == "codec_type")
            codecType = value;
        else if (key == "width")
            width = std::atoi(value.c_str());
        else if (key == "height")
            height = std::atoi(value.c_str());
        else if (key == "avg_frame_rate")
            avgRate = parseRate(value, avgRate) ? avgRate : 0;
        else if (key == "r_frame_rate")
            baseRate = parseRate(value, baseRate) ? baseRate : 0;
        else if (key == "format_name")
            formatName = value;
        else if (key == "duration")
            duration = std::strtod(value.c_str(), nullptr);
        else if (key == "rotation" || key == "tag:rotate")
            rotation = std::strtod(value.c_str(), nullptr);
        else if (key == "sample_aspect_ratio")
            std::sscanf(value.c_str(), "%d:%d", &sarNum, &sarDen);
        else if (key == "codec_name")
            codecName = value;
        else if (key == "color_space")
            colourSpace = value;
        else if (key == "tag:alpha_mode")
            alphaMode = value;
    }
    if (stream && codecType == "video" && !videoSeen) {
        videoSeen = true;
        info.hasVideo = true;
        // As a player shows it: wide pixels widened, then a quarter turn swaps the sides.
        if (sarNum > 0 && sarDen > 0 && sarNum != sarDen)
            width = std::max(1, int(std::lround(double(width) * sarNum / sarDen)));
        info.width = width;
        info.height = height;
        if (std::lround(std::fabs(rotation)) % 180 == 90) std::swap(info.width, info.height);
        info.fps = avgRate > 0 ? avgRate : baseRate;
        info.codec = codecName;
        info.alphaTag = alphaMode == "1";
        info.colourTagged = !colourSpace.empty() && colourSpace != "unknown";
        info.storedHeight = height;
    } else if (stream && codecType == "audio") {
        info.hasAudio = true;
    } else if (format) {
        info.duration = duration > 0 ? duration : 0;
        info.still = formatName == "image2" || formatName.ends_with("_pipe");
    }
}

}  // namespace

bool probeMedia(const std::string& path, MediaInfo& info, std::string* error,
                const std::vector<std::string>& inputOptions) {
    info = MediaInfo{};
    Subprocess probe;
    std::vector<std::string> args = {"ffprobe",
                                     "-v",
                                     "error",
                                     "-show_entries",
                                     "stream=codec_type,codec_name,color_space,width,height,avg_frame_"
                                     "rate,r_frame_rate,sample_aspect_ratio:"
                                     "stream_tags=rotate,alpha_mode:"
                                     "stream_side_data=rotation:format=format_name,duration",
                                     "-of",
                                     "compact"};
    args.insert(args.end(), inputOptions.begin(), inputOptions.end());
    args.push_back(fileUrl(path));
    std::string startError;
    if (!probe.start(args, Subprocess::kStdout, &startError)) {
        if (error) *error = notInstalled(startError);
        return false;
    }
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = probe.read(buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    if (!probe.finish()) {
        if (error) *error = describe(path, probe, "not a picture or video ffmpeg can read", {path});
        return false;
    }
    bool videoSeen = false;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        readProbeLine(std::string_view(text).substr(from, end - from), info, videoSeen);
        from = end + 1;
    }
    return true;
}

int jpegOrientation(const std::string& path) {
    // The EXIF block sits in an APP1 segment near the start; 64 KiB holds any segment.
    std::ifstream in(utf8Path(path), std::ios::binary);
    std::string head(65536 + 4, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    head.resize(std::size_t(in.gcount()));
    const auto byte = [&](std::size_t i) { return i < head.size() ? unsigned(std::uint8_t(head[i])) : 0u; };
    if (byte(0) != 0xFF || byte(1) != 0xD8) return 1;
    std::size_t at = 2;
    while (at + 4 <= head.size() && byte(at) == 0xFF) {
        const unsigned marker = byte(at + 1);
        const std::size_t length = byte(at + 2) << 8 | byte(at + 3);
        if (marker == 0xDA || length < 2) break;  // the picture data starts: no EXIF before it
        const std::size_t body = at + 4, end = std::min(at + 2 + length, head.size());
        if (marker == 0xE1 && end > body + 14 && head.compare(body, 6, std::string("Exif\0\0", 6)) == 0) {
            const std::size_t tiff = body + 6;
            const bool big = byte(tiff) == 'M';
            const auto u16 = [&](std::size_t i) {
                return i + 2 > end ? 0u : big ? byte(i) << 8 | byte(i + 1) : byte(i + 1) << 8 | byte(i);
            };
            const auto u32 = [&](std::size_t i) {
                return i + 4 > end ? 0u : big ? u16(i) << 16 | u16(i + 2) : u16(i + 2) << 16 | u16(i);
            };
            const std::size_t ifd = tiff + u32(tiff + 4);
            const unsigned entries = u16(ifd);
            for (unsigned e = 0; e < entries; ++e) {
                const std::size_t entry = ifd + 2 + std::size_t(e) * 12;
                if (entry + 12 > end) break;
                if (u16(entry) == 0x0112) {
                    const unsigned value = u16(entry + 8);
                    return value >= 1 && value <= 8 ? int(value) : 1;
                }
            }
            return 1;
        }
        at += 2 + length;
    }
    return 1;
}

bool decodeStill(const std::string& path, int orientation, int width, int height, Image& image,
                 std::string* error, std::string* damage) {
    VideoReader reader;
    if (!reader.open(path, width, height, 0, error, orientation)) return false;
    if (!reader.next(image)) {
        if (error) *error = reader.error();
        return false;
    }
    // Read to the end, so that everything the decoder said about the file is in.
    Image after;
    while (reader.next(after)) {
    }
    if (damage) *damage = reader.damage();
    return true;
}

bool decodeAudio(const std::string& path, int sampleRate, double seconds, std::vector<float>& samples,
                 std::string* error, double from) {
    samples.clear();
    Subprocess ffmpeg;
    std::vector<std::string> args = ffmpegArgs({});
    if (from > 0) args.insert(args.end(), {"-ss", secondsText(from)});
    args.insert(args.end(), {"-i", fileUrl(path), "-t", rateText(seconds), "-map", "0:a:0", "-vn", "-ac", "1",
                             "-ar", std::to_string(sampleRate), "-f", "f32le", "pipe:1"});
    std::string startError;
    if (!ffmpeg.start(args, Subprocess::kStdout, &startError)) {
        if (error) *error = notInstalled(startError);
        return false;
    }
    float buffer[8192];
    for (std::size_t n; (n = ffmpeg.read(buffer, sizeof buffer)) > 0;)
        samples.insert(samples.end(), buffer, buffer + n / sizeof(float));
    if (!ffmpeg.finish()) {
        if (error) *error = describe(path, ffmpeg, "has no sound ffmpeg can read", {path});
        return false;
    }
    return true;
}

void SoundReader::open(const std::string& path, int sampleRate, double seconds, double from) {
    close();
    path_ = path;
    rate_ = sampleRate;
    seconds_ = seconds;
    from_ = from;
}

void SoundReader::close() {
    if (running_) ffmpeg_.kill();
    running_ = ended_ = false;
    held_.clear();
    heldFrom_ = -1;
}

bool SoundReader::restart(std::string* error) {
    if (running_) ffmpeg_.kill();
    running_ = ended_ = false;
    held_.clear();
    heldFrom_ = 0;
    std::vector<std::string> args = ffmpegArgs({});
    if (from_ > 0) args.insert(args.end(), {"-ss", secondsText(from_)});
    args.insert(args.end(), {"-i", fileUrl(path_), "-t", rateText(seconds_), "-map", "0:a:0", "-vn", "-ac",
                             "1", "-ar", std::to_string(rate_), "-f", "f32le", "pipe:1"});
    std::string startError;
    if (!ffmpeg_.start(args, Subprocess::kStdout, &startError)) {
        if (error) *error = notInstalled(startError);
        return false;
    }
    running_ = true;
    return true;
}

bool SoundReader::read(std::int64_t first, std::size_t count, float* out, std::string* error) {
    if (heldFrom_ < 0 || first < heldFrom_) {
        if (!restart(error)) return false;
    }
    // Samples before the window are let go of; the buffer keeps its room for the next ones.
    if (first > heldFrom_) {
        const std::int64_t drop = std::min<std::int64_t>(first - heldFrom_, std::int64_t(held_.size()));
        held_.erase(held_.begin(), held_.begin() + drop);
        heldFrom_ += drop;
    }
    const std::int64_t end = first + std::int64_t(count);
    constexpr std::size_t kChunk = 4096;
    while (!ended_ && heldFrom_ + std::int64_t(held_.size()) < end) {
        const std::size_t had = held_.size();
        held_.resize(had + kChunk);
        const std::size_t bytes = ffmpeg_.read(held_.data() + had, kChunk * sizeof(float));
        held_.resize(had + bytes / sizeof(float));
        // Samples that lie wholly before the window (a window far after the start) are let go of
        // as they come.
        if (heldFrom_ < first) {
            const std::int64_t drop = std::min<std::int64_t>(first - heldFrom_, std::int64_t(held_.size()));
            held_.erase(held_.begin(), held_.begin() + drop);
            heldFrom_ += drop;
        }
        if (bytes < kChunk * sizeof(float)) {
            ended_ = true;
            running_ = false;
            if (!ffmpeg_.finish()) {
                if (error) *error = describe(path_, ffmpeg_, "has no sound ffmpeg can read", {path_});
                return false;
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t at = first + std::int64_t(i) - heldFrom_;
        out[i] = at >= 0 && at < std::int64_t(held_.size()) ? held_[std::size_t(at)] : 0.0f;
    }
    return true;
}

bool VideoReader::open(const std::string& path, int width, int height, double fps, std::string* error,
                       int orientation) {
    width_ = width;
    height_ = height;
    path_ = path;
    ended_ = failed_ = false;
    // The EXIF orientations 2 to 8, undone: mirror, turn half, flip, then the four that swap sides.
    static const char* const kTurns[9] = {"",
                                          "",
                                          "hflip,",
                                          "hflip,vflip,",
                                          "vflip,",
                                          "transpose=0,",
                                          "transpose=1,",
                                          "transpose=3,",
                                          "transpose=2,"};
    std::string filters = orientation >= 1 && orientation <= 8 ? kTurns[orientation] : "";
    // fps 0: a still, one frame at its own rate.
    filters += fps > 0 ? "fps=" + rateRatio(fps) + "," : "";
    // Frames left out after the rate is set, so frame N is the same whether read from 0 or N.
    if (fps > 0 && skip_ > 0)
        filters += "trim=start_frame=" + std::to_string(skip_) + ",setpts=PTS-STARTPTS,";
    const bool placed = placedWidth_ > 0 && (placedWidth_ != width || placedHeight_ != height);
    // Exact rounding and chroma: a flat colour comes out as it went in, also when scaled.
    filters += "scale=" + std::to_string(placed ? placedWidth_ : width) + ":" +
               std::to_string(placed ? placedHeight_ : height) +
               ":flags=bicubic+accurate_rnd+full_chroma_int";
    // An untagged video is decoded with the matrix players assume for its height (stills keep the
    // matrix their format defines).
    if (fps > 0 && !info_.colourTagged && info_.storedHeight > 0)
        filters += info_.storedHeight > 576 ? ":in_color_matrix=bt709" : ":in_color_matrix=bt601";
    if (placed) {
        const std::string frame = std::to_string(width) + ":" + std::to_string(height);
        const std::string corner =
            std::to_string(std::abs(placedX_)) + ":" + std::to_string(std::abs(placedY_));
        filters += placedX_ < 0 || placedY_ < 0
                       ? ",crop=" + frame + ":" + corner
                       : ",format=rgba,pad=" + frame + ":" + corner + ":color=black@0";
    }
    filters += ",vflip";
    std::vector<std::string> args = ffmpegArgs({});
    // A still is turned here, from its EXIF block, so an ffmpeg that turns it too must not.
    if (fps <= 0) args.push_back("-noautorotate");
    if (fps > 0 && from_ > 0) args.insert(args.end(), {"-ss", secondsText(from_)});
    if (fps > 0 && length_ > 0) args.insert(args.end(), {"-t", secondsText(length_)});
    args.insert(args.end(), inputOptions_.begin(), inputOptions_.end());
    // ffmpeg's own VP8 and VP9 decoders drop the alpha that WebM carries beside the picture;
    // libvpx's keep it, as browsers do.
    if (info_.alphaTag && (info_.codec == "vp9" || info_.codec == "vp8"))
        args.insert(args.end(), {"-c:v", info_.codec == "vp9" ? "libvpx-vp9" : "libvpx"});
    args.insert(args.end(), {"-i", path == "-" ? "pipe:0" : fileUrl(path), "-map", "0:v:0", "-an", "-sn",
                             "-vf", filters});
    if (fps <= 0) args.insert(args.end(), {"-frames:v", "1"});
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
    std::string startError;
    if (!ffmpeg_.start(args, Subprocess::kStdout | (path == "-" ? Subprocess::kParentStdin : 0u),
                       &startError)) {
        if (error) *error = notInstalled(startError);
        return false;
    }
    return true;
}

bool VideoReader::next(Image& frame) {
    if (ended_ || !ffmpeg_.running()) return false;
    frame.width = width_;
    frame.height = height_;
    frame.rgba.resize(std::size_t(width_) * height_ * 4);
    if (ffmpeg_.read(frame.rgba.data(), frame.rgba.size()) == frame.rgba.size()) return true;
    ended_ = true;
    failed_ = !ffmpeg_.finish();
    return false;
}

void VideoReader::close() {
    if (ffmpeg_.running()) ffmpeg_.kill();
}

std::string VideoReader::damage() const {
    // The decoder's lines read "[h264 @ 0x55d1...] text"; the muxer's and ffmpeg's own do not.
    const std::string& text = ffmpeg_.errorText();
    std::string first;
    int count = 0;
    for (std::size_t from = 0; from < text.size();) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(from, end - from);
        from = end + 1;
        const std::size_t at = line.find(" @ 0x"), close = line.find("] ");
        if (!line.starts_with("[") || at == std::string::npos || close == std::string::npos || close < at)
            continue;
        if (count++ == 0) first = line.substr(close + 2);
    }
    if (count == 0) return {};
    while (!first.empty() && (first.back() == '\r' || first.back() == ' ')) first.pop_back();
    return count == 1 ? "ffmpeg: \"" + first + "\""
                      : std::to_string(count) + " decoding errors, the first: \"" + first + "\"";
}

std::string VideoReader::error() const {
    const std::string line = withoutLeadingPath(withPlainPaths(ffmpeg_.lastErrorLine(), {path_}), path_);
    return line.empty() ? "ffmpeg gave no frame" : line;
}

namespace {

// How a codec's pixels are made from the render's RGBA and tagged.
enum class Colour {
    Yuv709,   // YUV with the BT.709 matrix at video range, tagged so
    RgbSrgb,  // RGB(A) as drawn (HAP's DXT blocks): sRGB-coded BT.709 primaries, full range
    Palette,  // GIF: a palette per frame, untagged
};

// The rate a looped sound is resampled to, so that a loop is a whole number of samples.
constexpr int kLoopSoundRate = 48000;
// aloop's count is an int; a render of at most 10^9 frames needs at most that many repeats.
constexpr long kMostLoopRepeats = 2147483647;
// Stands for the quality in a codec's encoder arguments.
constexpr const char* kCrfSlot = "{crf}";
// The rate of a compressed sound track.
constexpr const char* kSoundBitrate = "192k";

// Everything the tool knows of a codec, one row each. A container's codecs are the rows with its
// extension, its default first.
struct CodecRecord {
    VideoCodec codec;
    const char* name;       // --codec
    const char* extension;  // the output name's ending that takes it
    const char* container;  // ffmpeg's muxer
    bool alpha;             // keeps an alpha channel
    int sideMultiple;       // 2 for 4:2:0 (and ProRes and VP9 here), 4 for HAP's 4x4 blocks
    Colour colour;
    const char* pixels;  // Yuv709: the sample format; RgbSrgb: the filter after the flip
    std::vector<const char*> encoder;
    int defaultCrf;          // -1: the codec takes no quality
    const char* soundCodec;  // nullptr: no sound
    bool soundBitrate;       // a compressed sound, at kSoundBitrate
};

const std::vector<CodecRecord>& codecTable() {
    static const std::vector<CodecRecord> table = {
        // 4:2:0 needs even sizes; the plan makes them so.
        {VideoCodec::H264,
         "h264",
         ".mp4",
         "mp4",
         false,
         2,
         Colour::Yuv709,
         "yuv420p",
         {"-c:v", "libx264", "-preset", "medium", "-crf", kCrfSlot, "-movflags", "+faststart"},
         18,
         "aac",
         true},
        {VideoCodec::Gif,
         "gif",
         ".gif",
         "gif",
         false,
         1,
         Colour::Palette,
         nullptr,
         // One palette per frame: ffmpeg holds one frame, not the whole clip, however long it is.
         {"-filter_complex",
          "[0:v]vflip,split[a][b];[a]palettegen=stats_mode=single[p];"
          "[b][p]paletteuse=new=1:dither=bayer:bayer_scale=3",
          "-loop", "0"},
         -1,
         nullptr,
         false},
        // HAP Alpha is what a VJ host plays natively with the gaps kept: the .mov default.
        {VideoCodec::HapAlpha,
         "hap-alpha",
         ".mov",
         "mov",
         true,
         4,
         Colour::RgbSrgb,
         "",
         {"-c:v", "hap", "-format", "hap_alpha"},
         -1,
         "pcm_s16le",
         false},
        {VideoCodec::Hap,
         "hap",
         ".mov",
         "mov",
         false,
         4,
         Colour::RgbSrgb,
         ",format=rgb0",
         {"-c:v", "hap", "-format", "hap"},
         -1,
         "pcm_s16le",
         false},
        {VideoCodec::HapQ,
         "hap-q",
         ".mov",
         "mov",
         false,
         4,
         Colour::RgbSrgb,
         ",format=rgb0",
         {"-c:v", "hap", "-format", "hap_q"},
         -1,
         "pcm_s16le",
         false},
        {VideoCodec::ProRes4444,
         "prores4444",
         ".mov",
         "mov",
         true,
         2,
         Colour::Yuv709,
         "yuva444p10le",
         {"-c:v", "prores_ks", "-profile:v", "4444", "-alpha_bits", "16", "-vendor", "apl0"},
         -1,
         "pcm_s16le",
         false},
        {VideoCodec::Vp9,
         "vp9",
         ".webm",
         "webm",
         true,
         2,
         Colour::Yuv709,
         "yuva420p",
         {"-c:v", "libvpx-vp9", "-crf", kCrfSlot, "-b:v", "0", "-deadline", "good", "-cpu-used", "4",
          "-row-mt", "1", "-auto-alt-ref", "0"},
         24,
         "libopus",
         true},
    };
    return table;
}

const CodecRecord& recordOf(VideoCodec codec) {
    for (const CodecRecord& r : codecTable())
        if (r.codec == codec) return r;
    return codecTable().front();
}

}  // namespace

const char* codecName(VideoCodec codec) { return recordOf(codec).name; }

bool codecFromName(const std::string& name, VideoCodec& codec) {
    for (const CodecRecord& r : codecTable())
        if (name == r.name) {
            codec = r.codec;
            return true;
        }
    return false;
}

bool codecHasAlpha(VideoCodec codec) { return recordOf(codec).alpha; }

int codecSideMultiple(VideoCodec codec) { return recordOf(codec).sideMultiple; }

std::vector<VideoCodec> codecsWithExtension(const std::string& extension) {
    std::vector<VideoCodec> codecs;
    for (const CodecRecord& r : codecTable())
        if (extension == r.extension) codecs.push_back(r.codec);
    return codecs;
}

namespace {

// The sound's filters: its part, looped, padded with silence and cut to the output's time.
std::string soundFilter(const VideoEncoding& e) {
    const bool whole = e.soundFrom <= 0 && e.soundLength < 0 && e.soundLoop <= 0 && e.outputFrom <= 0;
    if (whole) return "apad,atrim=end=" + secondsText(e.seconds);
    std::string f;
    const double length =
        e.soundLoop > 0 && (e.soundLength < 0 || e.soundLoop < e.soundLength) ? e.soundLoop : e.soundLength;
    if (e.soundFrom > 0 || length > 0) {
        f += "atrim=start=" + secondsText(e.soundFrom);
        if (length > 0) f += ":end=" + secondsText(e.soundFrom + length);
        f += ",asetpts=PTS-STARTPTS,";
    }
    if (e.soundLoop > 0) {
        // A loop of exactly its length in samples, silence after a short sound, repeated as often
        // as the output's end needs and once more: ffmpeg 4.1 asks an endless aloop whose input
        // has ended for loops without end, and holds each in memory until none is left.
        const long long samples = std::max(1LL, std::llround(e.soundLoop * kLoopSoundRate));
        const double needed = std::ceil((e.outputFrom + e.seconds) * kLoopSoundRate / double(samples));
        const long repeats = long(std::clamp(needed, 1.0, double(kMostLoopRepeats)));
        f += "aresample=" + std::to_string(kLoopSoundRate) + ",apad=whole_len=" + std::to_string(samples) +
             ",aloop=loop=" + std::to_string(repeats) + ":size=" + std::to_string(samples) + ",";
    }
    f += "apad,atrim=start=" + secondsText(e.outputFrom) + ":end=" + secondsText(e.outputFrom + e.seconds) +
         ",asetpts=PTS-STARTPTS";
    return f;
}

}  // namespace

std::vector<std::string> encoderArguments(const VideoEncoding& e, const std::string& target) {
    const CodecRecord& codec = recordOf(e.codec);
    const std::string size = std::to_string(e.width) + "x" + std::to_string(e.height);
    std::vector<std::string> args = ffmpegArgs({"-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", size,
                                                "-framerate", rateRatio(e.fps), "-i", "pipe:0"});
    const bool withAudio = codec.soundCodec && !e.audioPath.empty();
    if (withAudio) args.insert(args.end(), {"-i", fileUrl(e.audioPath)});
    // Bit-exact flags keep encoder versions and dates out of the file: the same frames give the
    // same bytes.
    args.insert(args.end(), {"-map_metadata", "-1", "-fflags", "+bitexact", "-flags", "+bitexact"});
    switch (codec.colour) {
    case Colour::Yuv709:
        // YUV made with the BT.709 matrix at video range, and said so in the file.
        args.insert(args.end(),
                    {"-map", "0:v:0", "-vf",
                     std::string("vflip,scale=out_color_matrix=bt709:out_range=tv,format=") + codec.pixels +
                         ",setparams=range=tv:color_primaries=bt709:color_trc=bt709:colorspace=bt709",
                     "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                     "-color_range", "tv"});
        break;
    case Colour::RgbSrgb:
        args.insert(args.end(), {"-map", "0:v:0", "-vf", std::string("vflip") + codec.pixels});
        break;
    case Colour::Palette: break;
    }
    const std::string crf = std::to_string(e.crf >= 0 ? e.crf : codec.defaultCrf);
    for (const char* a : codec.encoder) args.push_back(a == kCrfSlot ? crf : a);
    // The MOV muxer writes its colour atom only when the matrix is named too: RGB here.
    if (codec.colour == Colour::RgbSrgb)
        args.insert(args.end(), {"-color_primaries", "bt709", "-color_trc", "iec61966-2-1", "-color_range",
                                 "pc", "-colorspace", "rgb"});
    if (withAudio) {
        // Silence after a short sound, a long one cut: the video keeps every frame.
        args.insert(args.end(), {"-map", "1:a:0", "-af", soundFilter(e), "-c:a", codec.soundCodec});
        if (codec.soundBitrate) args.insert(args.end(), {"-b:a", kSoundBitrate});
    }
    args.insert(args.end(), {"-f", codec.container, target});
    return args;
}

bool VideoWriter::open(const std::string& path, const VideoEncoding& encoding, std::string* error) {
    path_ = path;
    audioPath_ = encoding.audioPath;
    frames_ = 0;
    std::string failure;
    if (!part_.create(path, failure)) {
        if (error) *error = failure;
        return false;
    }
    // ffmpeg opens the part by its name (made exclusively above) and writes over it.
    std::string startError;
    if (!ffmpeg_.start(encoderArguments(encoding, fileUrl(part_.path())), Subprocess::kStdin, &startError)) {
        if (error) *error = notInstalled(startError);
        part_.discard();
        return false;
    }
    return true;
}

bool VideoWriter::write(const Image& frame, std::string* error) {
    // A folder that vanished or moved stops the render at once (abort removes the part).
    std::string gone;
    if (!part_.folderStillThere(gone)) {
        if (error) *error = gone;
        return false;
    }
    if (ffmpeg_.write(frame.rgba.data(), frame.rgba.size())) {
        ++frames_;
        return true;
    }
    ffmpeg_.finish();
    if (error)
        *error = describe(path_, ffmpeg_, "ffmpeg stopped taking frames", {part_.path(), audioPath_}) +
                 ffmpegSaid(ffmpeg_, {part_.path(), audioPath_});
    return false;
}

bool VideoWriter::finish(std::string* error) {
    ffmpeg_.closeStdin();
    const std::string part = part_.path();
    std::string failure;
    // ffmpeg may exit 0 though the end of the file was never written (a full disk at the
    // trailer): an error it reported, or a file without every frame sent, fails the render too.
    int found = -1;
    if (!ffmpeg_.finish())
        failure = describe(path_, ffmpeg_, "ffmpeg could not encode the video", {part, audioPath_});
    else if (!ffmpeg_.lastErrorLine().empty())
        failure = path_ + ": ffmpeg reported an error while writing it";
    else if (found = countFrames(part, failure); found < 0)
        failure = path_ + ": the written file cannot be read back: " +
                  withoutLeadingPath(withPlainPaths(failure, {part}), part);
    else if (found != frames_)
        failure = path_ + ": the written file holds " + std::to_string(found) + " of the " +
                  std::to_string(frames_) + " frames sent";
    else if (interrupted())
        failure = "interrupted";
    if (failure.empty() && part_.commit(failure)) return true;
    if (error)
        *error = failure == "interrupted" ? failure
                                          : failure + "; nothing written, what was there before is kept" +
                                                ffmpegSaid(ffmpeg_, {part, audioPath_});
    abort();
    return false;
}

void VideoWriter::abort() {
    if (ffmpeg_.running()) ffmpeg_.kill();
    part_.discard();
}

}  // namespace splx
