/*
 * Reads the command line into a RenderOptions in one pass over the arguments, then settles what
 * depends on the whole line: clashing lengths, which bare names are input and output, and whether
 * an output is needed at all. Numbers are checked for form and range as they are met, and the
 * first mistake ends the parse with a message in `error`. Fields are filled along the way, so
 * after a false return `o` may hold part of the line and is not to be used.
 */
#include "splinterix-render/options.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

namespace splx {

// A raw string, printed exactly as laid out here. The limits and defaults it quotes are plain
// text, so a change to a check below has to be repeated here by hand.
const char* const kUsage = R"(usage: splinterix-render [options] [INPUT] OUTPUT

Renders the Splinterix effect over a picture or a video, the way a VJ host drives the plug-in.

  INPUT                 a PNG or JPEG picture or a video file; none: the built-in test picture
  OUTPUT                out.png (the last frame), frames%04d.png (every frame), out.mp4 or out.gif
  -i, --input FILE      the input, instead of the first name
  -o, --output FILE     the output, instead of the last name

  --size WxH            frame size (default: the input's size, 960x540 for the test picture)
  --fps N               frames per second (default: the input video's rate, else 30)
  --duration SECONDS    length (default: the input video's length; 1 s for a PNG, else 4 s)
  --frames N            length in frames, instead of --duration

  --set "NAME=VALUE"    a parameter in its own units: "Break Time=0.8", "Tone=Ice",
                        "Color A=#1B1464", "Hit On Clip Start=off" (repeatable)
  --hit T[,T...]        press "Hit" at these times in seconds (repeatable)
  --bpm N               send the host's tempo; the bar phase runs with the frames
  --audio FILE          feed the spectrum of this sound track to "Audio FFT" (the bass shakes
                        the shards); a video input's own sound is used when this is not given
  --audio-gain G        multiply the spectrum by G (default 1: a full-scale sine reads 1)
  --slices FILE         break each slice of this screen-setup XML file ("Target" = "Each Slice")

  --list-params         print the parameters with their ranges, defaults and choices
  --list-slices FILE    print the slices of a screen-setup XML file
  --check               build the effect's shaders and print the compile and link logs
  --module PATH         drive a built plug-in module (.so) instead of the linked-in core; its
                        frames then run on the wall clock, so renders are not repeatable
  -h, --help            this text
)";

namespace {

// Takes what strtod accepts, provided it uses up the whole text: "2s" stops early and is refused,
// and empty text is caught separately because strtod would also stop at its end. "inf" and "nan"
// convert but fail isfinite. `value` is written even when the result is false.
bool parseDouble(std::string_view text, double& value) {
    const std::string s(text);
    char* end = nullptr;
    value = std::strtod(s.c_str(), &end);
    return !s.empty() && end == s.c_str() + s.size() && std::isfinite(value);
}

// Decimal whole numbers only. On overflow strtol returns the limit of long, which lies outside the
// billion bound, so the range test catches it without errno; the same bound makes the cast to int
// lossless. `value` is untouched on failure.
bool parseInt(std::string_view text, int& value) {
    const std::string s(text);
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || end != s.c_str() + s.size() || v < -1000000000L || v > 1000000000L) return false;
    value = int(v);
    return true;
}

// Frame sizes above this are refused before any GL work: 8K is the largest a host composes.
constexpr int kMaxSide = 8192;
// The message for --fps spells this number out, as the one for --size does with 8192, so limit and
// text change together.
constexpr double kMaxFps = 1000;

}  // namespace

bool parseCommandLine(int argc, char** argv, RenderOptions& o, std::string& error) {
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Options take their value from the next argument or after '='.
        std::string_view key = arg, inlineValue;
        bool hasInline = false;
        // Only long options are split, and at the first '=': "--set=Tone=Ice" gives the key
        // "--set" and the value "Tone=Ice". A file name containing '=' stays whole.
        if (arg.starts_with("--") && arg.find('=') != std::string_view::npos) {
            key = arg.substr(0, arg.find('='));
            inlineValue = arg.substr(arg.find('=') + 1);
            hasInline = true;
        }
        // Taking the next argument advances the loop's own `i`, so that argument is not read again
        // as an option or a name. It is taken even when it starts with '-', which leaves
        // "--audio-gain -1" to the range check. Call this at most once per option.
        auto value = [&](std::string_view& out) {
            if (hasInline) {
                out = inlineValue;
                return true;
            }
            if (i + 1 >= argc) {
                error = std::string(key) + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        // Returns false so that a branch can set the message and leave in one statement.
        auto bad = [&](std::string_view v, const char* what) {
            error = std::string(key) + " takes " + what + ", not \"" + std::string(v) + "\"";
            return false;
        };
        std::string_view v;
        if (key == "-h" || key == "--help") {
            o.help = true;
        } else if (key == "--list-params") {
            o.listParams = true;
        } else if (key == "--check") {
            o.check = true;
        } else if (key == "-i" || key == "--input") {
            if (!value(v)) return false;
            o.input = v;
        } else if (key == "-o" || key == "--output") {
            if (!value(v)) return false;
            o.output = v;
        } else if (key == "--size") {
            if (!value(v)) return false;
            // "1920x1080" splits into 1920 and 1080. A second 'x' stays in the height text, where
            // parseInt refuses it as trailing characters.
            const std::size_t x = v.find('x');
            if (x == std::string_view::npos || !parseInt(v.substr(0, x), o.width) ||
                !parseInt(v.substr(x + 1), o.height) || o.width < 1 || o.height < 1 || o.width > kMaxSide ||
                o.height > kMaxSide)
                return bad(v, "WIDTHxHEIGHT, each from 1 to 8192");
        } else if (key == "--fps") {
            if (!value(v)) return false;
            if (!parseDouble(v, o.fps) || o.fps <= 0 || o.fps > kMaxFps) return bad(v, "a rate above 0, up to 1000");
        } else if (key == "--duration") {
            if (!value(v)) return false;
            if (!parseDouble(v, o.duration) || o.duration <= 0) return bad(v, "seconds above 0");
        } else if (key == "--frames") {
            if (!value(v)) return false;
            if (!parseInt(v, o.frames) || o.frames < 1) return bad(v, "a whole number above 0");
        } else if (key == "--set") {
            if (!value(v)) return false;
            // Kept as raw text; neither the parameter's name nor its value is checked here.
            o.settings.emplace_back(v);
        } else if (key == "--hit") {
            if (!value(v)) return false;
            // "0.5,2" yields 0.5, then 2. Without a comma, substr(0, npos) takes all that is left,
            // which ends the loop. An empty piece, as in "1,", fails parseDouble. Repeated options
            // append, and times stay in the order given, not sorted.
            std::string_view rest = v;
            while (true) {
                const std::size_t comma = rest.find(',');
                double t = 0;
                if (!parseDouble(rest.substr(0, comma), t) || t < 0) return bad(v, "times in seconds, like 0.5,2");
                o.hits.push_back(t);
                if (comma == std::string_view::npos) break;
                rest = rest.substr(comma + 1);
            }
        } else if (key == "--bpm") {
            if (!value(v)) return false;
            // Both bounds are exclusive: 1 and 1000 themselves are refused.
            if (!parseDouble(v, o.bpm) || o.bpm <= 1 || o.bpm >= 1000) return bad(v, "a tempo between 1 and 1000");
        } else if (key == "--audio") {
            if (!value(v)) return false;
            o.audio = v;
        } else if (key == "--audio-gain") {
            if (!value(v)) return false;
            double g = 0;
            if (!parseDouble(v, g) || g < 0) return bad(v, "a factor of 0 or more");
            o.audioGain = float(g);
        } else if (key == "--slices") {
            if (!value(v)) return false;
            o.slices = v;
        } else if (key == "--list-slices") {
            if (!value(v)) return false;
            o.listSlices = v;
        } else if (key == "--module") {
            if (!value(v)) return false;
            // A lone "-" fails the length test and is collected as a file name.
            o.modulePath = v;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + std::string(arg) + " (see --help)";
            return false;
        } else {
            names.emplace_back(arg);
        }
    }
    // Above 0 stands for "was given", since both branches refuse anything lower. This relies on
    // the defaults not being above 0.
    if (o.duration > 0 && o.frames > 0) {
        error = "give --duration or --frames, not both";
        return false;
    }
    // The last name is the output, one before it the input.
    if (o.output.empty() && !names.empty()) {
        o.output = names.back();
        names.pop_back();
    }
    if (o.input.empty() && !names.empty()) {
        o.input = names.back();
        names.pop_back();
    }
    if (!names.empty()) {
        error = "too many file names: " + names.front();
        return false;
    }
    // These requests print or check something and need no output. They do not cut the parse short:
    // a bad option after --help is still an error.
    const bool listing = o.help || o.listParams || o.check || !o.listSlices.empty();
    if (!listing && o.output.empty()) {
        error = "no output file given (see --help)";
        return false;
    }
    return true;
}

}  // namespace splx
