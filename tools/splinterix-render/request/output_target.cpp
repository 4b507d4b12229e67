/*
 * Turns the name of an output into the kind of file to write and, for a picture sequence, into the
 * text around its frame number. The ending of the name picks the kind first; a sequence's name is
 * then split at its %d, and SequencePattern::name joins the two halves again around a number.
 */
#include "splinterix-render/request/output_target.h"

#include <cstdio>

#include "slices/fs.h"

namespace splx {

namespace {

// The output kinds by the ending of the output's name; a .png with a % in it is a sequence.
struct OutputName {
    OutputKind kind;
    const char* extension;
};
constexpr OutputName kOutputNames[] = {{OutputKind::Png, ".png"}, {OutputKind::PngSequence, ".png"},
                                       {OutputKind::Mp4, ".mp4"}, {OutputKind::Gif, ".gif"},
                                       {OutputKind::Mov, ".mov"}, {OutputKind::Webm, ".webm"}};

}  // namespace

std::vector<VideoCodec> codecsFor(OutputKind kind) {
    for (const OutputName& n : kOutputNames)
        if (n.kind == kind) return codecsWithExtension(n.extension);
    return {};
}

std::string SequencePattern::name(int number) const {
    // The digit count is a minimum width: with 4, frame 7 gives "0007" and frame 12345 stays
    // whole; 0 gives plain "7".
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*d", this->digits, number);
    return prefix + digits + suffix;
}

bool parseSequencePattern(const std::string& path, SequencePattern& pattern, std::string& error) {
    pattern = SequencePattern{};
    bool found = false;
    // Literal text goes to the prefix until the number is found, then to the suffix.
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
        // For "%04d", j steps over the 0, reads 4 as the width and stops on the d; setting i to j
        // then resumes after the whole marker.
        std::size_t j = i + 1;
        int digits = 0;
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
        kind = path.find('%') != std::string::npos ? OutputKind::PngSequence : OutputKind::Png;
        return true;
    }
    // Both .png rows are passed over here, since that ending was settled above by the presence of
    // a %.
    for (const OutputName& n : kOutputNames)
        if (isVideo(n.kind) && fx::endsWithAsciiNoCase(path, n.extension)) {
            kind = n.kind;
            return true;
        }
    error = path +
            ": the output's name must end in .png (one picture, or a sequence with %04d), .mp4, .mov, "
            ".webm or .gif";
    return false;
}

// The pattern is parsed only for a sequence. When it is malformed, kind stays PngSequence while
// known is false, so callers should ask through is().
OutputTarget readOutputTarget(const std::string& path) {
    OutputTarget target;
    target.known =
        outputKindOf(path, target.kind, target.error) &&
        (target.kind != OutputKind::PngSequence || parseSequencePattern(path, target.pattern, target.error));
    return target;
}

}  // namespace splx
