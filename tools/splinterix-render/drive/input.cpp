/*
 * Turns an input path into a Source that the render can plan and draw from. openSource sorts the
 * path into no input, standard input, a numbered picture sequence, a PNG, or a file that is probed
 * first. Stills are decoded at once into premultiplied pixels, while videos and sequences just get
 * their decoder set up. placeSource has to come after openSource, since it works from the kind and
 * size found there. Failures return false with a message for the user in error.
 */
#include "splinterix-render/drive/input.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "headless/core_library.h"
#include "headless/part_file.h"
#include "headless/png_io.h"
#include "splinterix-render/platform/interrupt.h"
#include "splinterix-render/platform/streams.h"
#include "splinterix-render/request/messages.h"
#include "splinterix-render/write/output.h"

namespace splx {

InputInfo Source::plannable() const {
    InputInfo in;
    in.kind = kind;
    in.width = info.width;
    in.height = info.height;
    in.fps = info.fps;
    in.duration = info.duration;
    // openSequence fills inputOptions, so a non-empty list marks a sequence.
    in.sequence = !inputOptions.empty();
    return in;
}

// Scales the colours by alpha in place, so a second call on the same picture would darken its
// translucent pixels again. Adding 127 rounds to the nearest value: 200 at alpha 128 gives (25600
// + 127) / 255 = 100.
void premultiply(Image& image) {
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        std::uint8_t* p = &image.rgba[i];
        const unsigned a = p[3];
        // Alpha 255 would give back the same colours.
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) p[c] = std::uint8_t((p[c] * a + 127) / 255);
    }
}

namespace {

// The first numbers ffmpeg looks for a sequence's first picture at.
constexpr int kFirstNumbers = 5;
constexpr double kDefaultSequenceFps = 30;

// The number of a sequence's first picture, as ffmpeg looks for it; -1: none.
int firstPicture(const SequencePattern& pattern) {
    // The lowest number present wins: with pictures 3 and 4 on disk the result is 3.
    for (int n = 0; n < kFirstNumbers; ++n)
        if (std::filesystem::exists(utf8Path(pattern.name(n)))) return n;
    return -1;
}

// An fps of zero or less selects kDefaultSequenceFps.
bool openSequence(const std::string& path, Source& source, std::string& error, double fps) {
    SequencePattern pattern;
    if (!parseSequencePattern(path, pattern, error)) return false;
    const int first = firstPicture(pattern);
    if (first < 0) {
        error = "cannot read " + path + ": no picture " + pattern.name(0) + " to " +
                pattern.name(kFirstNumbers - 1);
        return false;
    }
    // Set before the probe, which needs them to read the pattern; the decoder gets the same list
    // below, so both start at the same picture and rate.
    source.inputOptions = {"-f",
                           "image2",
                           "-framerate",
                           rateText(fps > 0 ? fps : kDefaultSequenceFps),
                           "-start_number",
                           std::to_string(first)};
    if (!probeMedia(path, source.info, &error, source.inputOptions)) return false;
    // A sequence is played as video whatever the probe made of it, even if it holds a single
    // picture.
    source.info.still = false;
    if (source.info.width < 1 || source.info.height < 1) {
        error = path + " is not a sequence of pictures ffmpeg can read";
        return false;
    }
    source.kind = InputInfo::Video;
    source.video.setInputOptions(source.inputOptions);
    return true;
}

}  // namespace

// A file that exists under the literal name, such as "50%.png", is opened as that file and not
// taken as a pattern.
bool isSequenceInput(const std::string& path) {
    return path.find('%') != std::string::npos && !std::filesystem::exists(utf8Path(path));
}

// The list ends with the first name that does not exist: pictures 1 to 3 give four names, the last
// being number 4. It is empty if the pattern does not parse or no first picture is found.
std::vector<std::string> sequencePictures(const std::string& path) {
    SequencePattern pattern;
    std::string ignored;
    std::vector<std::string> names;
    if (!parseSequencePattern(path, pattern, ignored)) return names;
    const int first = firstPicture(pattern);
    // first stays fixed, so its test serves just to skip the loop when there is no first picture.
    for (int n = std::max(first, 0); first >= 0; ++n) {
        names.push_back(pattern.name(n));
        if (!std::filesystem::exists(utf8Path(names.back()))) break;
    }
    return names;
}

bool checkReadable(const std::string& path, std::string& error) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(utf8Path(path), ec);
    // A missing path can show in ec or in the status alone; ENOENT supplies the text when ec is
    // empty.
    if (ec || !std::filesystem::exists(status)) {
        error = "cannot read " + path + ": " + (ec ? ec.message() : std::strerror(ENOENT));
        return false;
    }
    if (std::filesystem::is_directory(status)) {
        error = path + " is a folder, not a file";
        return false;
    }
    return true;
}

void drainStandardInput() {
    std::vector<char> buffer(65536);
    const auto started = std::chrono::steady_clock::now();
    bool said = false;
    for (;;) {
        bool retry = false;
        const long n = readStandardInput(buffer.data(), buffer.size(), retry);
        // After an interrupt a retry is no longer repeated, so that Ctrl-C can end the wait.
        if (retry && !interrupted()) continue;
        if (n <= 0) return;
        // A live stream has no end: whoever waits is told why, and that Ctrl-C is safe now.
        if (!said && std::chrono::steady_clock::now() - started > std::chrono::seconds(2)) {
            // The time is checked after a read that brought data, so a silent stream gets this
            // note with its next bytes.
            note(
                "the output is written; the rest of the stream on standard input is read to its end "
                "(Ctrl-C ends it)");
            said = true;
        }
    }
}

bool openSource(const std::string& path, Source& source, std::string& error, double inputFps) {
    source.path = path;
    // No input is a success and leaves the source's kind and info as they were.
    if (path.empty()) return true;
    if (path == "-") {
        // A stream is read once, as it comes: nothing is known of it before the render.
        source.kind = InputInfo::Video;
        source.info.hasVideo = true;
        return true;
    }
    // Has to precede checkReadable, which would refuse a pattern because no file has that name.
    if (isSequenceInput(path)) return openSequence(path, source, error, inputFps);
    if (!checkReadable(path, error)) return false;
    if (fx::endsWithAsciiNoCase(path, ".png")) {
        source.kind = InputInfo::Still;
        if (!readPng(path, source.picture, &error)) {
            error = "cannot read the picture " + error;
            return false;
        }
        source.info.width = source.picture.width;
        source.info.height = source.picture.height;
        premultiply(source.picture);
        return true;
    }
    if (!probeMedia(path, source.info, &error)) return false;
    // Tested before the general check below, so that a sound file gets the hint about --audio.
    if (!source.info.hasVideo && source.info.hasAudio) {
        error = path + " is a sound file, not a picture or video; give it with --audio FILE";
        return false;
    }
    if (!source.info.hasVideo || source.info.width < 1 || source.info.height < 1) {
        error = path + " is not a picture or video that ffmpeg can read";
        return false;
    }
    if (source.info.still) {
        source.kind = InputInfo::Still;
        const int orientation = jpegOrientation(path);
        // Orientations 5 to 8 include a quarter turn: a 4000x3000 picture is shown as 3000x4000,
        // and decodeStill is given that upright size.
        if (orientation >= 5) std::swap(source.info.width, source.info.height);
        std::string damage;
        if (!decodeStill(path, orientation, source.info.width, source.info.height, source.picture, &error,
                         &damage)) {
            error = "cannot read the picture " + path + ": " + error;
            return false;
        }
        // Damage does not fail the input: the decode succeeded, so the user is warned and the
        // picture is used.
        warnDamaged(source, damage);
        premultiply(source.picture);
        return true;
    }
    source.kind = InputInfo::Video;
    source.video.decodeAs(source.info);
    return true;
}

// Warns at most once per source, as damageNoted stays set; an empty damage text means there is
// nothing to report.
void warnDamaged(Source& source, const std::string& damage) {
    if (damage.empty() || source.damageNoted) return;
    warn(source.path + " is damaged (" + damage + "); the render shows it as decoded");
    source.damageNoted = true;
}

// An input of another shape than the frame, placed by --fit.
void placeSource(Source& source, int width, int height, Fit fit) {
    if (source.kind == InputInfo::TestPicture) return;
    const Placement p = placePicture(source.info.width, source.info.height, width, height, fit);
    // A picture that already fills the frame needs neither a note nor a change.
    if (p.fillsFrame(width, height)) return;
    note("the input is " + std::to_string(source.info.width) + "x" + std::to_string(source.info.height) +
         ", " + (fit == Fit::Fit ? "shown whole in the " : "cut to fill the ") + std::to_string(width) + "x" +
         std::to_string(height) + " frame (--fit " +
         (fit == Fit::Fit ? "fill cuts it, " : "fit shows it whole, ") + "stretch distorts it)");
    // A video's frames are yet to come, so its decoder is told the scaled size and offset; a still
    // is already decoded and is reshaped here. source.info keeps the input's own size.
    if (source.kind == InputInfo::Video)
        source.video.setPlacement(p.scaledWidth, p.scaledHeight, p.x, p.y);
    else
        shapePicture(source.picture, width, height, fit);
}

}  // namespace splx
