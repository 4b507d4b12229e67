/*
 * Turns command-line words into a checked RenderOptions, and builds the help text from the same
 * table of options. readArguments looks each option up in kOptions and lets its take function
 * store the value in a Parsing; a settings file feeds its option lines back through the same path.
 * parseInto then turns beats into seconds, drops overridden values, places the file names and runs
 * the checks, in an order where later steps rely on earlier ones. A step that refuses returns
 * false with its message in the shared error string, which ends the parse.
 */
#include "splinterix-render/request/options.h"

#include "headless/core_library.h"
#include "splinterix-render/platform/words.h"
#include "splinterix-render/request/output_target.h"
#include "splinterix-render/request/param_names.h"
#include "splinterix-render/request/slice_source.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace splx {

namespace {

// The parser's scratch pad over its result: what it notes while reading, gone once it is done.
struct Parsing : RenderOptions {
    // For each setting or ramp as given, true for a ramp: a later one of a name replaces it.
    std::vector<bool> givenOrder;
    bool lengthFromFile = false;  // the length came from a settings file: a later one replaces it
    // Times given in beats or bars, turned into seconds once --bpm is known.
    struct PendingTime {
        // A copy, not a view: for an option line of a settings file the key points into words that
        // applySettingsOption destroys on return, while this entry lives until resolveTimes.
        std::string option;
        TimeValue value;
        double RenderOptions::*field = nullptr;  // nullptr: the hit at hitIndex
        // An index rather than a pointer, since later --hit values make the list of hits grow and
        // may move its elements.
        std::size_t hitIndex = 0;
    };
    // Until resolveTimes has run, the field or hit itself holds the bare number: after "--hit 1b"
    // the hit reads 1, whatever the tempo. No step before that may take it for seconds.
    std::vector<PendingTime> pendingTimes;
};

// Options only, as a settings file gives them: no file names. False with a message.
bool takeOptions(int argc, char** argv, Parsing& o, std::string& error);

// Spaces around a number are no part of it ("--hit 0.5, 2").
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Blanks are cut here; parseInt hands its text on as it is.
bool parseDouble(std::string_view text, double& value) { return parseDecimal(trimmed(text), value); }

bool parseInt(std::string_view text, int& value) {
    double v = 0;
    // Points and exponents are refused by their spelling, so "2.0" and "1e3" fail although both
    // are whole. The range is tested while the number is still a double: 1000000000 fits a 32-bit
    // int, and converting a double outside int's range is undefined. On failure the caller's value
    // is left as it was.
    if (text.find_first_of(".eE") != std::string_view::npos || !parseDecimal(text, v) || v < -1000000000.0 ||
        v > 1000000000.0)
        return false;
    value = int(v);
    return true;
}

// A settings file is a page of text; anything larger is not one.
constexpr std::size_t kMaxSettingsBytes = 1 << 20;

// Both bounds also stand in words in takeRate's message and in the help of --fps, so a change has
// to reach those texts.
constexpr double kMaxFps = 1000;
// A frame every ten seconds: below that a render of a few seconds is one frame, and a rate like
// 1e-3 is a typing mistake.
constexpr double kMinFps = 0.1;
// A sheet has at most two axes (across and down) and this many values on each.
constexpr std::size_t kMaxSheetAxes = 2;
// Also the most frames that --strip takes. The messages of --sheet and --strip spell out 32 and
// have to change with it.
constexpr std::size_t kMaxSheetValues = 32;

// The pieces between commas, empty ones included ("" gives one empty piece).
std::vector<std::string_view> splitCommas(std::string_view text) {
    // "0.5,,2" gives "0.5", "" and "2". The pieces are views and live only as long as the caller's
    // text.
    std::vector<std::string_view> pieces;
    while (true) {
        const std::size_t comma = text.find(',');
        // With no comma left, substr(0, npos) takes the whole rest, so the last piece is stored
        // before the loop ends and the result has at least one piece. The cell loops of
        // checkSliceSource count on an axis having a value.
        pieces.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return pieces;
        text = text.substr(comma + 1);
    }
}

// --slices names the slices to break: a setting that points the plug-in elsewhere would leave it
// waiting for slices that never come.
bool checkSlicesAgree(const std::string& name, const std::string& value, std::string& error) {
    // Called for single settings and for each value of a sheet axis, so one contradicting cell is
    // enough to refuse the command line.
    if (!contradictsSlicesFile(name, value)) return true;
    error = "--slices FILE sets \"Target\" to \"Each Slice\" and \"Preset File\" to FILE; \"" + name + "=" +
            value + "\" contradicts it (leave out one of them)";
    return false;
}

// One option's value as the command line gave it, and the way to refuse it.
struct OptionValue {
    // Views into the arguments being read: a take function that keeps one has to copy it.
    std::string_view key, v;
    std::string& error;
    // Returns false, so that a take function can end in "parsed || in.bad(...)" and the message is
    // built only when the parse failed.
    bool bad(const std::string& what) const {
        error = std::string(key) + " takes " + what + ", not \"" + std::string(v) + "\"";
        return false;
    }
};

bool parseSize(std::string_view v, int& width, int& height, int most) {
    // "64x36" splits at 2 into 64 and 36; a capital X is not found and the size is refused. The
    // sides may already be written when a later test fails, so they mean nothing after false.
    const std::size_t x = v.find('x');
    return x != std::string_view::npos && parseInt(v.substr(0, x), width) &&
           parseInt(v.substr(x + 1), height) && width >= 1 && height >= 1 && width <= most && height <= most;
}

bool takeSheet(const OptionValue& in, Parsing& o) {
    const std::size_t eq = in.v.find('=');
    RenderOptions::SheetAxis axis;
    if (eq != std::string_view::npos) {
        axis.name = std::string(in.v.substr(0, eq));
        // "Tone=Ice,Blood" gives the name "Tone" and the values "Ice" and "Blood". The first '='
        // splits, so a value may hold another one.
        for (std::string_view piece : splitCommas(in.v.substr(eq + 1))) axis.values.emplace_back(piece);
    }
    // Text without '=' leaves the name empty, and "Tone=" yields one empty value; both are refused
    // here along with a list that is too long.
    if (axis.name.empty() || axis.values.size() > kMaxSheetValues ||
        (axis.values.size() == 1 && axis.values[0].empty()))
        return in.bad("\"NAME=V1,V2,...\" with up to 32 values");
    // Two axes of one parameter would both claim its value in the same cell. sameTypedName does
    // the comparing, as it does where applyPrecedence matches an axis to a setting.
    for (const RenderOptions::SheetAxis& other : o.sheet)
        if (sameTypedName(other.name, axis.name)) return in.bad("another parameter than the other --sheet");
    o.sheet.push_back(std::move(axis));
    return true;
}

// One option line of a settings file ("--size 64x36" or "--size=64x36"), through the same parser
// as the command line. False with a message for an option a settings file cannot hold.
bool applySettingsOption(const std::string& line, Parsing& o, std::string& error) {
    // "--size 64x36" and "--size=64x36" both split at 6 into "--size" and "64x36". A line with no
    // blank, tab or '=' leaves split at npos, and the key is then the whole line.
    const std::size_t split = line.find_first_of(" \t=");
    const std::string key = line.substr(0, split);
    std::string value = split == std::string::npos ? "" : line.substr(split + 1);
    // Drops further blanks after the separator. If the value is nothing but blanks,
    // find_first_not_of gives npos and erase empties the string.
    value.erase(0, value.find_first_not_of(" \t"));
    // Refused before the option's take function can open or store anything. --settings is itself
    // marked kNamesAFile, so one settings file cannot pull in another, or itself. An unknown key
    // passes this test and is refused by readArguments.
    if (const std::string refused = notInSettingsFile(key); !refused.empty()) {
        error = refused;
        return false;
    }
    // readArguments skips the first word as the program's name. Key and value go as two words, so
    // a value given to a flag is left over as a name: "--verbose yes" ends in the message that
    // "yes" is no option.
    std::vector<std::string> words = {"splinterix-render", key};
    if (split != std::string::npos) words.push_back(value);
    std::vector<char*> argv;
    // The pointers lead into the strings of words, which must not grow or change until takeOptions
    // has returned.
    for (std::string& w : words) argv.push_back(w.data());
    // Compared before and after the line, because the place marks cannot tell "--gpu 1", which may
    // stand in a settings file, from "--gpu list", which is a command. One given before the file
    // is not blamed on the file's line.
    const bool wasListing = !listingCommand(o).empty();
    if (!takeOptions(int(argv.size()), argv.data(), o, error)) return false;
    if (!wasListing && !listingCommand(o).empty()) {
        error = listingCommand(o) +
                " cannot be in a settings file: it is a command of its own, not part of a look (give it on "
                "the command line)";
        return false;
    }
    // Set after takeOptions, because the take functions of these three options call
    // replaceFileLength, which clears the flag.
    if (key == "--frames" || key == "--duration" || key == "--at") o.lengthFromFile = true;
    return true;
}

bool takeSettingsFile(const OptionValue& in, Parsing& o) {
    std::string text;
    const std::string path(in.v);
    // The cannotOpen case reads errno for its reason. Clearing it first keeps an older error out
    // of the message, and if it is still 0 the plain text is used.
    errno = 0;
    switch (fx::readWholeFile(path, text, kMaxSettingsBytes)) {
    case fx::ReadResult::ok: break;
    case fx::ReadResult::tooLarge:
        in.error = "--settings " + path + " is larger than a settings file (at most 1 MiB)";
        return false;
    case fx::ReadResult::notRegular: in.error = "--settings " + path + " is not a regular file"; return false;
    case fx::ReadResult::changedWhileRead:
        in.error = "--settings: cannot read " + path + ": it changed while it was read";
        return false;
    case fx::ReadResult::cannotOpen:
        in.error =
            "--settings: cannot read " + path + ": " + (errno ? std::strerror(errno) : "cannot open it");
        return false;
    }
    o.settingsFiles.push_back(path);
    // Ramps and the order of values go straight into o; settings are collected aside, because each
    // has to be joined with its origin first, and option lines because they still have to be
    // parsed.
    std::vector<std::pair<int, std::string>> options;
    std::vector<std::string> settings, origins;
    if (!parseSettingsText(text, path, settings, o.ramps, in.error, &origins, &o.givenOrder, &options))
        return false;
    // The two lists run in parallel. The settings are appended in the file's order, since
    // applyPrecedence takes the next setting for each false it meets in o.givenOrder.
    for (std::size_t i = 0; i < settings.size(); ++i)
        o.settings.push_back(Setting::of(settings[i], origins[i]));
    // Each option line writes its refusal into in.error, which then gets the file's path and line
    // number put in front.
    for (const auto& [line, option] : options)
        if (!applySettingsOption(option, o, in.error)) {
            in.error = path + " line " + std::to_string(line) + ": " + in.error;
            return false;
        }
    return true;
}

// A time in seconds, beats or bars; one in beats or bars is turned into seconds once --bpm is known.
bool takeTime(const OptionValue& in, Parsing& o, double RenderOptions::*field, bool aboveZero) {
    TimeValue t;
    // --duration, --out and --loop ask for more than 0, as a length or end of 0 would leave
    // nothing to render; --in and --at take 0.
    if (!parseTimeValue(in.v, t) || (aboveZero && t.amount <= 0))
        return in.bad(aboveZero ? "a length above 0 in seconds, beats or bars (12, 4b, 2bars)"
                                : "a time from 0 in seconds, beats or bars (12, 4b, 2bars)");
    // Stored for beats and bars too: "4b" stores 4 now, and resolveTimes makes it 2 seconds at 120
    // BPM.
    o.*field = t.amount;
    if (t.unit != TimeValue::Unit::Seconds) o.pendingTimes.push_back({std::string(in.key), t, field, 0});
    return true;
}

// A length (--duration, --frames or --at) from a settings file gives way to one given after it.
void replaceFileLength(Parsing& o) {
    // Without this, "--frames 30" in a file and a later "--duration 2" would both reach parseInto
    // and be refused as two lengths. The flag is cleared as well, so in "--settings FILE
    // --duration 2 --frames 10" only --duration replaces the file's length, and the two typed ones
    // still clash.
    if (!o.lengthFromFile) return;
    // Negative stands for not given. For a still it has to be, since 0 is a valid moment.
    o.duration = o.at = -1;
    o.frames = -1;
    o.lengthFromFile = false;
}

// Beats and bars into seconds at --bpm.
bool resolveTimes(Parsing& o, std::string& error) {
    // Tested after the whole command line is read, not when --downbeat is taken, because --bpm may
    // follow it.
    if (o.downbeatGiven && o.bpm <= 0) {
        error = "--downbeat places the first beat of --bpm: give --bpm";
        return false;
    }
    // The downbeat first: the moments in beats count from it.
    std::stable_partition(o.pendingTimes.begin(), o.pendingTimes.end(),
                          [](const Parsing::PendingTime& p) { return p.option == "--downbeat"; });
    // "--downbeat 1b" has stored the bare 1, which becomes 0.5 s at 120 BPM; a hit in beats
    // resolved before it would count from 1 s instead. The partition is stable, so the other times
    // stay in the order given and an error names the first of them.
    for (const Parsing::PendingTime& p : o.pendingTimes) {
        double seconds = 0;
        // Moments on the beat (a hit, a still) count from the first downbeat; lengths, the
        // input's --in and --out and the downbeat itself from 0.
        const bool moment = p.option == "--at" || !p.field;
        // Only times in beats or bars get here. "--hit 1" is a second on the render's own clock,
        // and the downbeat does not move it.
        if (!beatTimeInSeconds(p.value, o.bpm, moment ? o.downbeat : 0, seconds)) {
            error = p.option + " " + timeText(p.value) + " counts the tempo's beats: give --bpm";
            return false;
        }
        if (p.field)
            o.*(p.field) = seconds;
        else
            o.hits[p.hitIndex] = seconds;
    }
    // This runs before applyPrecedence, so a ramp that a later value overrides has to resolve as
    // well.
    for (Ramp& ramp : o.ramps)
        if (!resolveRampTimes(ramp, o.bpm, error, o.downbeat)) return false;
    return true;
}

// Where an option may be given besides the command line.
enum OptionPlace : unsigned {
    // Bits, joined with '|': --module both names a file and concerns the whole run.
    // notInSettingsFile tests the first two marks and readArguments the last.
    kAnywhere = 0,
    kNamesAFile = 1,  // names a file to read or write: a settings file names none
    kWholeRun = 2,    // how the run goes (a part, a queue, the module): not a look a file keeps
    kTheQueue = 4,    // the queue itself: the jobs of --jobs do not take it from its command line
};

// Every option: its name, what --help says of it and what it does to the options. The parser
// and --help both read this table, and nothing else lists the options.
struct OptionSpec {
    const char* name;
    const char* alias;  // nullptr: none
    const char* value;  // the value's name in --help; nullptr: a flag, which takes none
    const char* help;   // --help's text, wrapped to its column
    unsigned place;
    // Stores the value, or returns false with the reason in in.error. readArguments does not look
    // at the result for a flag, so a flag's function must not fail. The lambdas in the table
    // capture nothing, which is what lets them convert to plain function pointers.
    bool (*take)(const OptionValue& in, Parsing& o);
    bool gapBefore = false;  // --help leaves a blank line before it
};

bool takeRate(const OptionValue& in, double& rate) {
    return (parseRate(in.v, rate) && rate >= kMinFps && rate <= kMaxFps) ||
           in.bad("a rate from 0.1 up to 1000, a number or a ratio like 30000/1001");
}

// The assignment yields the flag's new value, so this sets it and hands back the true that a take
// function owes.
bool sets(bool& flag) { return flag = true; }

// The rows stand in the order --help prints them. A new option needs its row here: the parser, the
// help, optionNames and the settings-file rule read it. "MAX SIDE" and "PIXEL PARAMETERS" in the
// help texts are markers that usageText fills in, so their spelling must stay.
const OptionSpec kOptions[] = {
    {"--input", "-i", "FILE", "the input, instead of the first name", kNamesAFile,
     [](const OptionValue& in, Parsing& o) {
         o.input = in.v;
         return true;
     }},
    {"--output", "-o", "FILE", "the output, instead of the last name", kNamesAFile,
     [](const OptionValue& in, Parsing& o) {
         o.output = in.v;
         return true;
     }},

    {"--size", nullptr, "WxH",
     "frame size, up to MAX SIDE a side (default: the input's, 960x540 for the test picture); MP4, "
     "WebM and ProRes take even sides, HAP multiples of 4",
     kAnywhere,
     [](const OptionValue& in, Parsing& o) {
         // Tests the range alone. Which sides the output can take depends on its name, which may
         // not have been read yet.
         return parseSize(in.v, o.width, o.height, kMaxRenderSide) ||
                in.bad("WIDTHxHEIGHT, each from 1 to " + std::to_string(kMaxRenderSide));
     },
     true},
    {"--fit", nullptr, "MODE",
     "an input of another shape than --size: fit (whole, with transparent bars; the "
     "default), fill (covering the frame, its overhang cut off) or stretch",
     kAnywhere,
     [](const OptionValue& in, Parsing& o) {
         return fitFromName(in.v, o.fit) || in.bad("fit (bars), fill (cut) or stretch");
     }},
    {"--fps", nullptr, "RATE",
     "frames per second, from 0.1 to 1000, a number or an exact ratio such as 30000/1001 "
     "(default: the input video's rate, kept exact, else 30)",
     kAnywhere, [](const OptionValue& in, Parsing& o) { return takeRate(in, o.fps); }},
    {"--input-fps", nullptr, "RATE",
     "the rate of a numbered sequence of pictures as input, as --fps takes it (default 30)", kAnywhere,
     [](const OptionValue& in, Parsing& o) { return takeRate(in, o.inputFps); }},
    {"--duration", nullptr, "LENGTH", "length (default: the input video's length; 1 s for a PNG, else 4 s)",
     kAnywhere,
     [](const OptionValue& in, Parsing& o) {
         // Has to come before takeTime, or it would wipe the length just stored.
         replaceFileLength(o);
         return takeTime(in, o, &RenderOptions::duration, true);
     }},
    {"--frames", nullptr, "N", "length in frames, instead of --duration", kAnywhere,
     [](const OptionValue& in, Parsing& o) {
         replaceFileLength(o);
         return (parseInt(in.v, o.frames) && o.frames >= 1 && o.frames < kMaxFrames) ||
                in.bad("a whole number above 0 and below 1000000000");
     }},
    {"--in", nullptr, "TIME",
     "where the render starts in the input video (and its sound); the render's time 0 is "
     "the input's --in",
     kAnywhere,
     [](const OptionValue& in, Parsing& o) { return takeTime(in, o, &RenderOptions::trimIn, false); }},
    {"--out", nullptr, "TIME", "where the render ends in the input video", kAnywhere,
     [](const OptionValue& in, Parsing& o) { return takeTime(in, o, &RenderOptions::trimOut, true); }},
    {"--trim", nullptr, "IN..OUT", "--in and --out at once: 12..20, 4bars..8bars", kAnywhere,
     [](const OptionValue& in, Parsing& o) {
         // Looks for two dots in a row, so "0.5..2" splits at 3 and not at the decimal point.
         const std::size_t dots = in.v.find("..");
         if (dots == std::string_view::npos) return in.bad("IN..OUT, like 12..20 or 4bars..8bars");
         // Each half carries its own option's name, so a refusal, or a missing --bpm found later
         // by resolveTimes, is reported for --in or --out and not for --trim.
         const OptionValue from{"--in", in.v.substr(0, dots), in.error};
         const OptionValue to{"--out", in.v.substr(dots + 2), in.error};
         // An empty half leaves its end as it was: "..20" sets only --out, "12.." only --in.
         return (dots == 0 || takeTime(from, o, &RenderOptions::trimIn, false)) &&
                (dots + 2 == in.v.size() || takeTime(to, o, &RenderOptions::trimOut, true));
     }},
    {"--loop", nullptr, "LENGTH",
     "a seamless loop of that length: the input from its start (or --in) for LENGTH, the "
     "hits, ramps and beat repeating; --duration defaults to one loop, a longer one repeats "
     "it exactly",
     kAnywhere,
     [](const OptionValue& in, Parsing& o) { return takeTime(in, o, &RenderOptions::loop, true); }},
    {"--range", nullptr, "FIRST-LAST",
     "only frames FIRST to LAST of the render (from 0), each exactly as in the whole "
     "render; a sequence's files keep their numbers in the whole render",
     kWholeRun,
     [](const OptionValue& in, Parsing& o) {
         const std::size_t dash = in.v.find('-');
         // Put together before parseInt writes over the two numbers, or the note below would name
         // the new range twice. A first frame below 0 means that no range was given yet.
         const std::string earlier =
             o.rangeFirst >= 0 ? std::to_string(o.rangeFirst) + "-" + std::to_string(o.rangeLast) : "";
         if (dash == std::string_view::npos || !parseInt(in.v.substr(0, dash), o.rangeFirst) ||
             !parseInt(in.v.substr(dash + 1), o.rangeLast) || o.rangeFirst < 0 || o.rangeLast < o.rangeFirst)
             return in.bad("frames FIRST-LAST of the render, numbered from 0, like 0-99");
         if (!earlier.empty())
             o.notes.push_back("--range " + earlier + " is overridden by --range " + std::string(in.v) +
                               ", given later: one part is rendered");
         return true;
     }},
    {"--jobs", nullptr, "FILE",
     "render each line of FILE (the options of one render) in turn; one summary at the end. "
     "Jobs that write one file, or a file another job reads, are refused before the first",
     kNamesAFile | kWholeRun | kTheQueue,
     [](const OptionValue& in, Parsing& o) {
         o.jobs = in.v;
         return true;
     }},
    {"--skip-done", nullptr, nullptr,
     "with --jobs: skip the jobs whose output is newer than their inputs and was made by the same "
     "job (its options and the tool's version, kept in .NAME.splinterix-job)",
     kWholeRun | kTheQueue, [](const OptionValue&, Parsing& o) { return sets(o.skipDone); }},

    {"--set", nullptr, "\"NAME=VALUE\"",
     "a parameter in its own units: \"Break Time=0.8\", \"Tone=Ice\", \"Color A=#1B1464\", "
     "\"Hit On Clip Start=off\" (repeatable)",
     kAnywhere,
     [](const OptionValue& in, Parsing& o) {
         if (in.v.find('=') == std::string_view::npos || in.v.find('=') == 0) return in.bad("\"NAME=VALUE\"");
         // The origin starts with "--", by which describeSetting knows a typed option and quotes
         // it as it stands.
         o.settings.push_back(Setting::of(in.v, "--set \"" + std::string(in.v) + "\""));
         // One entry goes with each setting or ramp pushed. applyPrecedence keeps only as many
         // values as it finds entries for, so a forgotten one would lose the last setting without
         // a word.
         o.givenOrder.push_back(false);
         return true;
     },
     true},
    {"--settings", nullptr, "FILE",
     "values from a file: one \"NAME = VALUE\" a line as --set takes them, \"ramp NAME = "
     "T:V, T:V\" for a ramp, '#' for comments, and the render's own options (\"--size "
     "1280x720\"); it names no files: --audio, --slices, --font and the input and output "
     "stay on the command line",
     kNamesAFile, &takeSettingsFile},
    {"--save-settings", nullptr, "FILE",
     "write everything the render used (its options, the settings and ramps that counted) "
     "to FILE in that form; FILE may only replace a settings file (its first line says so), "
     "written through a link, its mode kept; a read-only FILE is refused",
     kNamesAFile,
     [](const OptionValue& in, Parsing& o) {
         o.saveSettings = in.v;
         return true;
     }},
    {"--ramp", nullptr, "\"NAME=T:V,...\"",
     "move a number linearly between values at times (seconds, beats or bars), held "
     "before the first and after the last key: \"Shift=0:0,2:80\"; a key \"T:V hold\" keeps "
     "its value to the next, which steps whole numbers and choices too: "
     "\"Seed=0:1 hold,1bar:2 hold,2bars:3\", \"Tone=0:Ice hold,1bar:Blood\". A choice takes "
     "held keys only; a whole number between keys is rounded (repeatable)",
     kAnywhere,
     [](const OptionValue& in, Parsing& o) {
         Ramp ramp;
         // parseRamp gets the error string and words its own refusal, so bad is not called here.
         if (!parseRamp(std::string(in.v), ramp, in.error)) return false;
         ramp.origin = "--ramp \"" + std::string(in.v) + "\"";
         o.ramps.push_back(std::move(ramp));
         o.givenOrder.push_back(true);
         return true;
     }},
    {"--show-size", nullptr, "WxH",
     "the size of the show this render previews: the values in pixels "
     "(PIXEL PARAMETERS) are scaled so the render looks like the show shrunk to --size",
     kAnywhere,
     [](const OptionValue& in, Parsing& o) {
         return parseSize(in.v, o.showWidth, o.showHeight, 65536) ||
                in.bad("WIDTHxHEIGHT of the show, each from 1 to 65536");
     }},
    {"--hit", nullptr, "T[,T...]", "press \"Hit\" at these times (repeatable)", kAnywhere,
     [](const OptionValue& in, Parsing& o) {
         for (std::string_view piece : splitCommas(in.v)) {
             TimeValue t;
             if (!parseTimeValue(piece, t))
                 return in.bad("times in seconds, beats or bars, like 0.5,2 or 1b,3b");
             // Pushed at once even in beats, which keeps the hits in the order typed and fixes the
             // index below. "--hit 0.5,1b" on an empty list stores 0.5 and 1 and leaves index 1
             // pending; at 120 BPM, with beats counted from 0, that hit becomes 0.5 s too.
             o.hits.push_back(t.amount);
             if (t.unit != TimeValue::Unit::Seconds)
                 o.pendingTimes.push_back({std::string(in.key), t, nullptr, o.hits.size() - 1});
         }
         return true;
     }},
    {"--bpm", nullptr, "N",
     "send the host's tempo; the bar phase runs with the frames. Without it \"Hit On Beat\" "
     "runs at 120 BPM, as the plug-in does without a host tempo",
     kAnywhere,
     [](const OptionValue& in, Parsing& o) {
         // Both ends are excluded. As an accepted tempo is above 1, the later steps can read 0 or
         // less as no tempo given.
         return (parseDouble(in.v, o.bpm) && o.bpm > 1 && o.bpm < 1000) ||
                in.bad("a tempo between 1 and 1000");
     }},
    {"--downbeat", nullptr, "TIME",
     "with --bpm: the first downbeat is at TIME (seconds, or beats of a pick-up: 1b), not at "
     "0; the bar phase, \"Hit On Beat\" and the times in beats and bars (--hit, --at, ramp "
     "keys) count from it, in every loop",
     kAnywhere,
     [](const OptionValue& in, Parsing& o) {
         TimeValue t;
         if (!parseTimeValue(in.v, t)) return in.bad("a time from 0 in seconds, beats or bars (0.35, 1b)");
         o.downbeat = t.amount;
         // Kept beside the value because "--downbeat 0" needs --bpm like any other downbeat, and a
         // 0 alone would not show that the option was used.
         o.downbeatGiven = true;
         if (t.unit != TimeValue::Unit::Seconds)
             o.pendingTimes.push_back({std::string(in.key), t, &RenderOptions::downbeat, 0});
         return true;
     }},
    {"--audio", nullptr, "FILE",
     "feed the spectrum of this sound track to \"Audio FFT\" (the bass shakes the shards); a "
     "video input's own sound is used when this is not given",
     kNamesAFile,
     [](const OptionValue& in, Parsing& o) {
         o.audio = in.v;
         return true;
     }},
    {"--audio-gain", nullptr, "G", "multiply the spectrum by G (default 1: a full-scale sine reads 1)",
     kAnywhere,
     [](const OptionValue& in, Parsing& o) {
         double g = 0;
         if (!parseDouble(in.v, g) || g < 0) return in.bad("a factor of 0 or more");
         o.audioGain = float(g);
         return true;
     }},
    {"--slices", nullptr, "FILE",
     "break each slice of this screen-setup XML file (\"Target\" = \"Each Slice\")", kNamesAFile,
     [](const OptionValue& in, Parsing& o) {
         o.slices = in.v;
         return true;
     }},

    {"--codec", nullptr, "NAME",
     "the codec of a .mov (hap-alpha, the default; hap, hap-q, prores4444) or a .webm "
     "(vp9); alpha codecs keep the gaps transparent unless --background",
     kAnywhere,
     [](const OptionValue& in, Parsing& o) {
         VideoCodec codec{};
         // GIF and H.264 are turned down even where codecFromName knows them. Past this test
         // o.codec is a name that can be looked up, which checkOutput relies on.
         if (!codecFromName(std::string(in.v), codec) || codec == VideoCodec::Gif ||
             codec == VideoCodec::H264)
             return in.bad("hap, hap-alpha, hap-q, prores4444 or vp9");
         o.codec = in.v;
         return true;
     },
     true},
    {"--crf", nullptr, "N", "quality of an MP4 (default 18) or WebM (default 24): lower is better", kAnywhere,
     [](const OptionValue& in, Parsing& o) {
         return (parseInt(in.v, o.crf) && o.crf >= 0 && o.crf <= 51) ||
                in.bad("a quality from 0 (best) to 51");
     }},
    {"--background", nullptr, "COLOR",
     "flatten the output over #RRGGBB (default: transparent for PNG, black for MP4 and "
     "GIF, as a host shows a lone layer)",
     kAnywhere,
     [](const OptionValue& in, Parsing& o) {
         if (!parseHexColour(in.v, o.background)) return in.bad("a colour as #RRGGBB or #RRGGBBAA");
         // Records that a colour was asked for; the colour alone cannot tell, since black is a
         // choice like any other.
         o.hasBackground = true;
         return true;
     }},
    {"--at", nullptr, "TIME",
     "a still (.png) of that moment; the clock still starts at 0, so a break is caught in "
     "flight as in the show",
     kAnywhere,
     [](const OptionValue& in, Parsing& o) {
         replaceFileLength(o);
         return takeTime(in, o, &RenderOptions::at, false);
     }},
    {"--sheet", nullptr, "\"NAME=V1,V2\"",
     "one .png with a grid of frames, one per value, to compare looks; give it twice for a "
     "second axis (down). The values are printed in the order drawn",
     kAnywhere, &takeSheet},
    {"--strip", nullptr, "N", "one .png with N frames spread over the render, first to last, in a row",
     kAnywhere,
     [](const OptionValue& in, Parsing& o) {
         return (parseInt(in.v, o.strip) && o.strip >= 2 && o.strip <= int(kMaxSheetValues)) ||
                in.bad("a number of frames from 2 to 32");
     }},
    {"--no-labels", nullptr, nullptr,
     "no captions under the cells of a --sheet or --strip (by default each cell has its "
     "values or its time written under it)",
     kAnywhere,
     [](const OptionValue&, Parsing& o) {
         o.labels = false;
         return true;
     }},
    {"--font", nullptr, "FILE",
     "the captions' font (TrueType or OpenType; default DejaVu Sans, from Debian's "
     "fonts-dejavu-core, and for the glyphs it lacks a CJK font, from fonts-wqy-zenhei)",
     kNamesAFile,
     [](const OptionValue& in, Parsing& o) {
         o.font = in.v;
         return true;
     }},

    {"--progress", nullptr, "STYLE",
     "auto (a bar on a terminal, the default), plain (a line every two seconds: frame, "
     "percent, time left), json (the same as one JSON object a line) or none; on standard "
     "error",
     kAnywhere,
     [](const OptionValue& in, Parsing& o) {
         return progressStyleFromName(std::string(in.v), o.progress) || in.bad("auto, plain, json or none");
     },
     true},
    {"--list-params", nullptr, nullptr, "print the parameters with their ranges, defaults and choices",
     kAnywhere, [](const OptionValue&, Parsing& o) { return sets(o.listParams); }},
    {"--list-slices", nullptr, "FILE", "print the slices of a screen-setup XML file", kNamesAFile,
     [](const OptionValue& in, Parsing& o) {
         o.listSlices = in.v;
         return true;
     }},
    {"--check", nullptr, nullptr,
     "build the effect's shaders as the plug-in does; print the log of any stage that "
     "fails",
     kAnywhere, [](const OptionValue&, Parsing& o) { return sets(o.check); }},
    {"--module", nullptr, "PATH", kModuleHelp, kNamesAFile | kWholeRun,
     [](const OptionValue& in, Parsing& o) {
         o.modulePath = in.v;
         return true;
     }},
    {"--gpu", nullptr, "list|N", kGpuHelp, kAnywhere,
     [](const OptionValue& in, Parsing& o) {
         // "list" makes the option a command of its own, as commandOf sees it. For a number only
         // the sign is tested; whether such a device exists is not known here.
         if (in.v == "list") return o.listGpus = true;
         return (parseInt(in.v, o.gpu) && o.gpu >= 0) || in.bad("list, or a device's number from --gpu list");
     }},
    {"--verbose", nullptr, nullptr, "say which OpenGL (version, vendor, device) draws the frames", kAnywhere,
     [](const OptionValue&, Parsing& o) { return sets(o.verbose); }},
    {"--version", nullptr, nullptr, "the tool's version", kAnywhere,
     [](const OptionValue&, Parsing& o) { return sets(o.version); }},
    {"--help", "-h", nullptr, "this text", kAnywhere,
     [](const OptionValue&, Parsing& o) { return sets(o.help); }},
};

const OptionSpec* findOption(std::string_view key) {
    // The alias is tested for null first, because a string_view cannot be compared with a null
    // pointer.
    for (const OptionSpec& option : kOptions)
        if (key == option.name || (option.alias && key == option.alias)) return &option;
    return nullptr;
}

// Reads every argument into o; the names that are no option's value go into names, in order. With
// `jobWords`, the options each job of a queue takes too go there as they were given.
bool readArguments(int argc, char** argv, Parsing& o, std::vector<std::string>& names, std::string& error,
                   std::vector<std::string>* jobWords = nullptr) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // After "--" every argument is a file name, even one that starts with '-'.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            // A lone "-" is shorter than two characters and so counts as a name: it is how
            // standard input is given as the input.
            names.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Options take their value from the next argument or after '='.
        const std::size_t eq = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
        const std::string_view key = arg.substr(0, eq);
        const OptionSpec* option = findOption(key);
        if (!option) {
            error = "unknown option " + std::string(arg) + " (see --help)";
            return false;
        }
        if (!option->value) {
            if (eq != std::string_view::npos) {
                error = std::string(key) + " takes no value";
                return false;
            }
            option->take(OptionValue{key, {}, error}, o);
            if (jobWords && !(option->place & kTheQueue)) jobWords->emplace_back(arg);
            continue;
        }
        // Tested before argv[i + 1] is read. When there is a next word it is the value whatever it
        // looks like: "--audio --verbose" takes "--verbose" as the file's name.
        if (eq == std::string_view::npos && i + 1 >= argc) {
            error = std::string(key) + " needs a value";
            return false;
        }
        // Comes before the value is taken, as ++i below moves past it. Words are kept as typed,
        // one for "--size=64x36" and two for "--size 64x36". Lines inside a settings file are not
        // recorded, because takeOptions passes no list; the --settings words themselves are.
        if (jobWords && !(option->place & kTheQueue)) {
            jobWords->emplace_back(arg);
            if (eq == std::string_view::npos) jobWords->emplace_back(argv[i + 1]);
        }
        const std::string_view value =
            eq != std::string_view::npos ? arg.substr(eq + 1) : std::string_view(argv[++i]);
        if (!option->take(OptionValue{key, value, error}, o)) return false;
    }
    return true;
}

// The last name is the output, one before it the input.
bool placeFileNames(std::vector<std::string>& names, Parsing& o, std::string& error) {
    // The output is served first, so a single name is the output and the input stays empty, which
    // means the built-in test picture. "in.png out.png" fills both. With -o given, one name
    // becomes the input; a name still left after that is refused.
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
    return true;
}

// The slices of a render come from --slices, a preset file or the grid, never from whatever host
// setup lies in this machine's Documents folder; --slices and the settings must agree.
bool checkSliceSource(const RenderOptions& o, std::string& error) {
    if (!o.slices.empty()) {
        // The settings hold only the values that count by now, so an overridden "Target" cannot
        // contradict --slices.
        for (const Setting& setting : o.settings)
            if (!checkSlicesAgree(setting.name, setting.value, error)) return false;
        for (const RenderOptions::SheetAxis& axis : o.sheet)
            for (const std::string& v : axis.values)
                if (!checkSlicesAgree(axis.name, v, error)) return false;
        return true;
    }
    // The host's own setup is found in this machine's Documents folder: a render that used it
    // would come out differently on every machine. A file or the grid is asked for by name, in
    // every cell of a sheet.
    const std::size_t across = o.sheet.empty() ? 1 : o.sheet[0].values.size();
    // Without a sheet this is a single cell, so the loops still run once and test the plain
    // settings. parseInto has already refused more than two axes.
    const std::size_t down = o.sheet.size() < 2 ? 1 : o.sheet[1].values.size();
    for (std::size_t row = 0; row < down; ++row)
        for (std::size_t column = 0; column < across; ++column)
            if (sliceSourceOf(o, column, row).fromHostSetup()) {
                error =
                    "\"Target=Each Slice\" takes its slices from a file: give --slices FILE (the host's "
                    "Preferences/AdvancedOutput.xml or a preset), or \"Slices=Grid\"";
                return false;
            }
    return true;
}

// The output's kind against the options that only some outputs take.
bool checkOutput(const RenderOptions& o, std::string& error) {
    const OutputKind kind = o.target.kind;
    const bool knownKind = o.target.known;
    const bool still = o.target.is(OutputKind::Png);
    // A missing output is no error here. parseInto asks for one at its end, and only for a render,
    // so that the listing commands work without.
    if (!o.output.empty() && !knownKind) {
        error = o.target.error;
        return false;
    }
    if (!o.codec.empty() && knownKind) {
        VideoCodec codec{};
        // The result can be ignored: the take function of --codec lets through only names that
        // codecFromName knows.
        codecFromName(o.codec, codec);
        const std::vector<VideoCodec> takes = codecsFor(kind);
        if (std::find(takes.begin(), takes.end(), codec) == takes.end()) {
            error = "--codec " + o.codec + " does not go in " + o.output + ": " +
                    (kind == OutputKind::Webm  ? "a .webm takes vp9"
                     : kind == OutputKind::Mov ? "a .mov takes hap, hap-alpha, hap-q or prores4444"
                                               : "name a .mov or .webm output");
            return false;
        }
    }
    // A quality of 0 is a valid choice, so a negative number marks the option as not given.
    if (o.crf >= 0 && knownKind && kind != OutputKind::Mp4 && kind != OutputKind::Webm) {
        error = "--crf sets the quality of an MP4 or WebM; " + o.output + " is neither";
        return false;
    }
    if ((o.at >= 0 || !o.sheet.empty()) && !o.output.empty() && !still) {
        error = std::string(o.at >= 0 ? "--at" : "--sheet") +
                " makes one picture: the output must be a .png without %d";
        return false;
    }
    return true;
}

// How a note names a value: the option as it was typed, or the value and its file's line.
std::string describeSetting(const RenderOptions& o, std::size_t i) {
    const Setting& s = o.settings[i];
    return s.origin.starts_with("--") ? s.origin : "\"" + s.text() + "\" (" + s.origin + ")";
}
std::string describeRamp(const Ramp& ramp) {
    return ramp.origin.starts_with("--") ? ramp.origin : "ramp " + ramp.name + " (" + ramp.origin + ")";
}

// Later values replace earlier ones of the same parameter, whether --set, --ramp or a settings
// file gave them; a --sheet axis replaces them all in its cells. Only the values that count stay,
// and each one replaced is said in a note.
void applyPrecedence(Parsing& o) {
    struct Given {
        std::string name;
        bool ramp;
        std::size_t index;  // into settings or ramps
    };
    std::vector<Given> given;
    std::size_t settingAt = 0, rampAt = 0;
    // Two counters find each value's place in its own vector from the one list of flags. For --set
    // "Shift=1", --ramp "Shift=0:0,2:80" and --set "Tone=Ice" the flags are false, true, false,
    // and given holds setting 0, ramp 0 and setting 1.
    for (const bool ramp : o.givenOrder) {
        if (ramp && rampAt < o.ramps.size()) {
            given.push_back(Given{o.ramps[rampAt].name, true, rampAt});
            ++rampAt;
        } else if (!ramp && settingAt < o.settings.size()) {
            given.push_back(Given{o.settings[settingAt].name, false, settingAt});
            ++settingAt;
        }
    }
    const auto describe = [&](const Given& g) {
        return g.ramp ? describeRamp(o.ramps[g.index]) : describeSetting(o, g.index);
    };
    const std::size_t earlierNotes = o.notes.size();
    std::vector<bool> keep(given.size(), true);
    // Runs from the last value to the first, so that the fate of the later ones is settled when a
    // value is judged. In the example above "Tone" and the ramp stay, and setting 0 falls to the
    // ramp. Of three values for one name, the first two are both said to be overridden by the
    // third, because the second is no longer kept.
    for (std::size_t i = given.size(); i-- > 0;) {
        std::string by;
        // The sheet is asked first; once it has given a reason, the search among later values does
        // not start.
        for (const RenderOptions::SheetAxis& axis : o.sheet)
            if (sameTypedName(axis.name, given[i].name)) {
                std::string values;
                for (const std::string& v : axis.values) values += (values.empty() ? "" : ",") + v;
                by = "--sheet \"" + axis.name + "=" + values + "\" in every cell";
            }
        for (std::size_t j = i + 1; by.empty() && j < given.size(); ++j)
            if (keep[j] && sameTypedName(given[j].name, given[i].name))
                by = describe(given[j]) + ", given later";
        if (by.empty()) continue;
        keep[i] = false;
        o.notes.push_back(describe(given[i]) + " is overridden by " + by);
    }
    // The values are moved only now, since describe still had to read them in their old places for
    // the notes.
    std::vector<Setting> settings;
    std::vector<Ramp> ramps;
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (!keep[i]) continue;
        if (given[i].ramp) {
            ramps.push_back(std::move(o.ramps[given[i].index]));
        } else {
            settings.push_back(std::move(o.settings[given[i].index]));
        }
    }
    // Notes written while reading, such as the one on --range, lie before earlierNotes and keep
    // their place at the front.
    std::reverse(o.notes.begin() + std::ptrdiff_t(earlierNotes), o.notes.end());  // in the order given
    o.settings = std::move(settings);
    o.ramps = std::move(ramps);
    // The flags no longer match the shortened vectors.
    o.givenOrder.clear();
}

// "Target=Each Slice" with a "Preset File" of the default "Slices=Advanced Output" is --slices by
// another name: the file gets the same checks, and the render waits for its slices.
void presetFileAsSlices(Parsing& o) {
    if (!o.slices.empty()) return;
    // An axis that decides the source can change it from cell to cell, so there is no single file
    // to take over; checkSliceSource then tests the cells one by one.
    for (const RenderOptions::SheetAxis& axis : o.sheet)
        if (SliceSource::decides(axis.name)) return;
    // Relies on applyPrecedence having run, which left one value for each parameter: an overridden
    // "Preset File" is not picked up.
    const SliceSource source = sliceSourceOf(o.settings);
    if (!source.fromPresetFile()) return;
    o.slices = source.presetFile;
    o.slicesGivenAs = "\"Preset File\"";
    // "Target" and "Preset File" leave the settings for --save-settings, in their order.
    for (std::size_t i = o.settings.size(); i-- > 0;) {
        // Going from the back, an erase does not shift the settings still to be visited, and
        // inserting at the front puts the moved ones in their old order. The reference points into
        // the element and must not be read after the erase.
        const std::string& name = o.settings[i].name;
        if (!sameTypedName(name, "Target") && !sameTypedName(name, "Preset File")) continue;
        o.slicesSettings.insert(o.slicesSettings.begin(), o.settings[i]);
        o.settings.erase(o.settings.begin() + std::ptrdiff_t(i));
    }
}

// "Hit On Beat" follows the host's tempo; without --bpm it is the plug-in's own.
void noteTempo(Parsing& o) {
    if (o.bpm > 0) return;
    // Also relies on applyPrecedence: an overridden "Hit On Beat=On" raises no note. On a sheet
    // axis one value other than "Off" is enough.
    bool beat = false;
    for (const Setting& setting : o.settings)
        beat = beat || (sameTypedName(setting.name, "Hit On Beat") && !sameTypedName(setting.value, "Off"));
    for (const RenderOptions::SheetAxis& axis : o.sheet)
        for (const std::string& v : axis.values)
            beat = beat || (sameTypedName(axis.name, "Hit On Beat") && !sameTypedName(v, "Off"));
    if (beat)
        o.notes.push_back("\"Hit On Beat\" runs at " + std::to_string(int(kTempoWithoutBpm)) +
                          " BPM, the plug-in's tempo when the host sends none; give --bpm N to set it");
}

// Trims, loops and ranges against each other and against the output.
bool checkTiming(const RenderOptions& o, std::string& error) {
    // Both ends are in seconds by now, so "--in 2b --out 3" at 120 BPM compares 1 with 3. Equal
    // ends are refused too, as nothing lies between them.
    if (o.trimOut >= 0 && o.trimOut <= o.trimIn) {
        error = "--out " + rateText(o.trimOut) + " s is not after --in " + rateText(o.trimIn) + " s";
        return false;
    }
    if (o.strip > 0 && !o.output.empty() && !o.target.is(OutputKind::Png)) {
        error = "--strip makes one picture: the output must be a .png without %d";
        return false;
    }
    if (o.strip > 0 && (!o.sheet.empty() || o.at >= 0 || o.rangeFirst >= 0)) {
        error = "--strip is a picture of the whole render; leave out --sheet, --at and --range";
        return false;
    }
    if (o.loop > 0 && !o.sheet.empty()) {
        error = "--loop makes a clip; a --sheet is one picture";
        return false;
    }
    // The stream cannot be rewound for a second pass or another cell. If the size is missing as
    // well, that is the complaint made first.
    if (o.input == "-" && (o.loop > 0 || o.rangeFirst >= 0 || !o.sheet.empty() || o.width <= 0)) {
        error = o.width <= 0
                    ? "a stream on standard input (-) needs --size"
                    : "a stream on standard input (-) is read once: --loop, --range and --sheet need a file";
        return false;
    }
    if (o.skipDone && o.jobs.empty()) {
        error = "--skip-done skips the done jobs of --jobs FILE";
        return false;
    }
    // Frame 0 is a valid start, so a negative first frame stands for no range.
    if (o.rangeFirst >= 0) {
        if (o.target.is(OutputKind::Png)) {
            error = "--range renders part of a clip: the output must be a video or a sequence (%04d)";
            return false;
        }
        if (!o.jobs.empty()) {
            error = "--range splits one render; give it in the job's line instead";
            return false;
        }
    }
    return true;
}

}  // namespace

namespace {

constexpr std::string_view kUsageHead = R"(usage: splinterix-render [options] [INPUT] OUTPUT

Renders the Splinterix effect over a picture or a video, the way a VJ host drives the plug-in.

  INPUT                 a PNG or JPEG picture, a video file, a numbered sequence of pictures
                        (shot_%04d.png, at --input-fps, default 30) or - for a video stream on
                        standard input (with --size); none: the built-in test picture
  OUTPUT                out.png (the last frame), frames%04d.png (every frame), out.mp4, out.mov,
                        out.webm or out.gif; one that would replace a file the render reads (a
                        picture of an input sequence, the sound, slices, font or settings) is
                        refused
)";

constexpr std::string_view kUsageTail =
    R"(  --                    the names after it are files, even those that start with '-'

Times and lengths are seconds (12, 12s), beats (4b, 4beats) or bars (2bar, 2bars) at --bpm,
four beats to a bar; the times on the beat (--hit, --at, ramp keys) count from --downbeat.

One value counts for each parameter: of --set, --ramp and the lines of --settings files, the one
given last; a --sheet axis overrides them all in its cells. Each value overridden is named in a
note.

MP4, WebM and ProRes frames have even sides, HAP sides multiples of 4: a --size that does not fit
is refused, and an input of a size that does not fit is rendered that much smaller. A video
shorter than the render holds its last frame; a sound track shorter than the render is followed
by silence.

Files are written under NAME.<pid>-<random>.part and take their names only when whole; a video
counts as written only when ffmpeg reported no error and the file holds every frame.
INTERRUPTS

Exit status: 0 when written, 1 when the render failed (what was there before is kept),
2 for a malformed or self-contradicting command line. A reader that stops early (| head) ends
the output quietly, with the status the command had.
)";

// The width of --help's first column, where each option and its value stand.
constexpr std::size_t kUsageColumn = 24;
// --help's lines end by this column, as a terminal of 100 shows them.
constexpr std::size_t kUsageWidth = 98;

}  // namespace

std::string usageText() {
    // The parameters in pixels, as the table marks them: the usage names no other list of them.
    std::string pixels;
    for (const fx::ParamDescriptor& d : CoreLibrary::paramTable()) {
        if (d.unit != fx::ParamUnit::Pixels) continue;
        // The quotes do more than mark the names: the wrapping below treats quoted text as one
        // word, so a name with a space in it is not split between lines.
        pixels += pixels.empty() ? "\"" : ", \"";
        pixels += d.name;
        pixels += '"';
    }
    std::string text(kUsageHead);
    for (const OptionSpec& option : kOptions) {
        if (option.gapBefore) text += '\n';
        std::string left = "  ";
        if (option.alias) left += std::string(option.alias) + ", ";
        left += option.name;
        if (option.value) left += std::string(" ") + option.value;
        // "  --size WxH" has 12 characters and gets 12 spaces to reach the column. A left part of
        // 24 or more gets one space, and its help starts further right.
        left += left.size() < kUsageColumn ? std::string(kUsageColumn - left.size(), ' ') : " ";
        // Copied so that the markers can be replaced. That happens before the wrapping, which then
        // measures the text as it will be printed.
        std::string help = option.help;
        const std::string_view marker = "PIXEL PARAMETERS";
        if (const std::size_t at = help.find(marker); at != std::string::npos)
            help.replace(at, marker.size(), pixels);
        const std::string_view maxSide = "MAX SIDE";
        if (const std::size_t at = help.find(maxSide); at != std::string::npos)
            help.replace(at, maxSide.size(), std::to_string(kMaxRenderSide));
        // Words fill each line up to the page's width, the first beside the option; a quoted
        // example is one word, so that it can be copied whole.
        std::string line = left;
        // Kept apart from the string, which already holds the option or the indent. It saves the
        // first word an extra space and lets a word wider than the page stay on its line, where
        // breaking would leave an empty one above it.
        bool lineEmpty = true;
        for (std::size_t from = 0; from < help.size();) {
            std::size_t end = from;
            // In "Break Time=0.8", "Tone=Ice" the first word runs up to and including the comma: a
            // blank inside quotes does not end it, nor does the closing quote. A quote left open
            // in a help text would turn all the rest into one word.
            for (bool quoted = false; end < help.size() && (quoted || help[end] != ' '); ++end)
                if (help[end] == '"') quoted = !quoted;
            const std::string_view word = std::string_view(help).substr(from, end - from);
            from = end + 1;
            if (word.empty()) continue;
            // The 1 is the space before the word. A line of exactly 98 characters still fits.
            if (!lineEmpty && line.size() + 1 + word.size() > kUsageWidth) {
                text += line + "\n";
                line = std::string(kUsageColumn, ' ');
                lineEmpty = true;
            }
            line += lineEmpty ? "" : " ";
            line += word;
            lineEmpty = false;
        }
        text += line + "\n";
    }
    std::string tail(kUsageTail);
    const std::string_view interrupts = "INTERRUPTS";
    // The marker has to stay in kUsageTail: if find came back with npos, replace would throw
    // std::out_of_range.
    tail.replace(tail.find(interrupts), interrupts.size(), kInterruptHelp);
    return text + tail;
}

std::vector<std::string> optionNames() {
    std::vector<std::string> names;
    for (const OptionSpec& option : kOptions) {
        names.emplace_back(option.name);
        // Aliases are listed as names of their own, right after the option they belong to.
        if (option.alias) names.emplace_back(option.alias);
    }
    return names;
}

Command commandOf(const RenderOptions& o) {
    // The order settles which command wins when several are given: --help goes before --version,
    // and both before --jobs. It reads the plain fields and not o.command, because listingCommand
    // also calls it in mid-parse, when o.command is not set yet.
    if (o.help) return Command::Help;
    if (o.version) return Command::Version;
    if (!o.jobs.empty()) return Command::Jobs;
    if (o.listParams) return Command::ListParams;
    if (!o.listSlices.empty()) return Command::ListSlices;
    if (o.listGpus) return Command::ListGpus;
    if (o.check) return Command::Check;
    return Command::Render;
}

std::string listingCommand(const RenderOptions& o) {
    switch (commandOf(o)) {
    // An empty name means an ordinary render; applySettingsOption tests for just that.
    case Command::Render: return {};
    case Command::Help: return "--help";
    case Command::Version: return "--version";
    case Command::Jobs: return "--jobs";
    case Command::ListParams: return "--list-params";
    case Command::ListSlices: return "--list-slices";
    case Command::ListGpus: return "--gpu list";
    case Command::Check: return "--check";
    }
    return {};
}

std::string notInSettingsFile(std::string_view key) {
    const OptionSpec* option = findOption(key);
    if (!option) return {};
    // The file test comes first, so --module, which carries both marks, is refused for naming a
    // file.
    if (option->place & kNamesAFile)
        return std::string(key) +
               " cannot be in a settings file: it names a file, and a settings file names none (give it "
               "on the command line, with the input and output)";
    if (option->place & kWholeRun)
        return std::string(key) +
               " cannot be in a settings file: it says how this run goes, not how it looks (give it on "
               "the command line)";
    return {};
}

namespace {

bool takeOptions(int argc, char** argv, Parsing& o, std::string& error) {
    // Words that no option took collect here, and one is enough for a refusal, as a settings file
    // has no place for an input or output. The function is declared early because the calls form a
    // ring: a --settings row leads to applySettingsOption, which comes back here.
    std::vector<std::string> names;
    if (!readArguments(argc, argv, o, names, error)) return false;
    if (names.empty()) return true;
    error = "\"" + names.front() + "\" is no option";
    return false;
}

bool parseInto(int argc, char** argv, Parsing& o, std::string& error) {
    std::vector<std::string> names;
    // Times are resolved after all words are read, so --bpm may stand anywhere on the command
    // line.
    if (!readArguments(argc, argv, o, names, error, &o.jobWords) || !resolveTimes(o, error)) return false;
    // Comes before the two steps below, which read the settings as if each parameter had one
    // value.
    applyPrecedence(o);
    presetFileAsSlices(o);
    noteTempo(o);
    // A length from a settings file has already given way in replaceFileLength if another followed
    // it, so what meets here was not meant to replace the other.
    if (o.duration > 0 && o.frames > 0) {
        error = "give --duration or --frames, not both";
        return false;
    }
    if (!placeFileNames(names, o, error)) return false;
    // Needs the output's name, so it follows placeFileNames; checkOutput and checkTiming then read
    // the target.
    o.target = readOutputTarget(o.output);
    if (o.at >= 0 && (o.duration > 0 || o.frames > 0)) {
        error = "--at gives the moment of the still; leave out --duration and --frames";
        return false;
    }
    // Has to precede checkSliceSource, whose loops look at the first two axes and no further.
    if (o.sheet.size() > kMaxSheetAxes) {
        error = "--sheet takes two axes at most (across and down)";
        return false;
    }
    if (!checkSliceSource(o, error) || !checkOutput(o, error) || !checkTiming(o, error)) return false;
    // Set after the checks above, so a refused command line leaves it at its initial value.
    o.command = commandOf(o);
    if (o.command == Command::Render && o.output.empty()) {
        error = "no output file given (see --help)";
        return false;
    }
    return true;
}

}  // namespace

bool parseCommandLine(int argc, char** argv, RenderOptions& result, std::string& error) {
    Parsing o;
    const bool ok = parseInto(argc, argv, o, error);
    // Moves the RenderOptions part alone; the scratch fields of Parsing end with this function.
    // The result is filled after a failure too, with what had been read by then, so a caller has
    // to go by the returned value.
    result = std::move(static_cast<RenderOptions&>(o));
    return ok;
}

bool progressStyleFromName(const std::string& name, ProgressStyle& style) {
    const struct {
        const char* name;
        ProgressStyle style;
    } kStyles[] = {{"auto", ProgressStyle::Auto},
                   {"plain", ProgressStyle::Plain},
                   {"json", ProgressStyle::Json},
                   {"none", ProgressStyle::None}};
    for (const auto& s : kStyles)
        if (name == s.name) {
            style = s.style;
            return true;
        }
    // The caller's style is left as it was; the take function of --progress words the refusal.
    return false;
}

}  // namespace splx
