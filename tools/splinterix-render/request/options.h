#pragma once
// The command line of splinterix-render.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "splinterix-render/request/fit.h"
#include "splinterix-render/request/output_target.h"
#include "splinterix-render/request/settings_file.h"
#include "splinterix-render/request/time_units.h"

namespace splx {

// Exit status of the commands: 1 when a render failed, 2 for a malformed command line.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The largest side of a render (8K is the largest a host composes): --size takes no more, and an
// input larger than it needs --size.
inline constexpr int kMaxRenderSide = 8192;

// How progress is shown: a bar on a terminal (auto), a line every few seconds for a log or a
// script (plain, json: one JSON object a line), or not at all.
enum class ProgressStyle { Auto, Plain, Json, None };

bool progressStyleFromName(const std::string& name, ProgressStyle& style);

// What a command line asks for: a render, or a command of its own.
enum class Command { Render, Help, Version, Jobs, ListParams, ListSlices, ListGpus, Check };

// The parser's result: the decisions of one request. The parser's own notes while it reads
// (pending beat times, the order values were given in) stay inside the parser.
struct RenderOptions {
    Command command = Command::Render;  // chosen once, when the whole command line is read
    std::string input;                  // empty: the built-in test picture
    std::string output;
    OutputTarget target;        // what the output's name asks for, read once from it
    int width = 0, height = 0;  // 0: the input's size
    double fps = 0;             // 0: the input video's rate, else 30 (30000/1001 as such)
    double duration = -1;       // seconds; -1: not given
    int frames = -1;            // -1: not given
    // The values that count, in the order given: a later value of a parameter has replaced an
    // earlier one (--set, --ramp or a settings file line), and a --sheet axis any of them.
    std::vector<Setting> settings;
    std::vector<double> hits;  // seconds
    double bpm = 0;            // 0: no tempo given
    double downbeat = 0;       // --downbeat: seconds where the first bar starts
    bool downbeatGiven = false;
    std::string audio;
    float audioGain = 1.0f;
    std::string slices;
    std::string listSlices;
    bool listParams = false;
    bool check = false;
    bool verbose = false;
    int strip = 0;          // --strip N: N frames spread over the render, in a row; 0: none
    bool labels = true;     // a caption under each cell of a sheet or strip (--no-labels: none)
    std::string font;       // --font: the captions' font file; empty: the default font
    int gpu = -1;           // --gpu N: the device that draws (GlContext::devices()); -1: the default
    bool listGpus = false;  // --gpu list  // --verbose: say which OpenGL draws the frames
    bool help = false;
    std::string modulePath;  // empty: the core linked into the tool
    bool version = false;
    bool hasBackground = false;    // --background given
    std::uint32_t background = 0;  // 0xRRGGBBAA
    double at = -1;                // --at seconds; -1: not given
    // --sheet "NAME=V1,V2": the first axis runs across, a second one down.
    struct SheetAxis {
        std::string name;
        std::vector<std::string> values;
    };
    std::vector<SheetAxis> sheet;
    std::string codec;                       // --codec name; empty: the container's default
    int crf = -1;                            // --crf; -1: the codec's default
    std::vector<Ramp> ramps;                 // --ramp and the ramps of --settings files, in order
    std::string saveSettings;                // --save-settings FILE
    std::vector<std::string> settingsFiles;  // --settings FILE, each
    int showWidth = 0, showHeight = 0;       // --show-size; 0: the render is the show
    // How the slices file was named: --slices, or "Preset File" with "Target=Each Slice".
    std::string slicesGivenAs = "--slices";
    std::vector<Setting> slicesSettings;  // those settings, for --save-settings
    std::vector<std::string> notes;       // said on standard error before a render

    ProgressStyle progress = ProgressStyle::Auto;  // --progress
    double inputFps = 0;                           // --input-fps: the rate of an image sequence input; 0: 30
    Fit fit = Fit::Fit;                            // --fit: an input of another shape than the frame
    double trimIn = 0;                             // --in: seconds into the input where the render starts
    double trimOut = -1;                           // --out: seconds into the input where it ends; -1: its end
    double loop = 0;                               // --loop: seconds of a seamless loop; 0: no loop
    int rangeFirst = -1, rangeLast = -1;           // --range A-B: frames of the job; -1: all of them
    std::string jobs;                              // --jobs FILE: a queue of renders
    // The options of the command line as given, but --jobs and --skip-done: each job of the queue
    // takes them before its own line's.
    std::vector<std::string> jobWords;
    bool skipDone = false;  // --skip-done: jobs whose output is newer than their inputs
};

// The tempo a render runs at when no --bpm is given: the plug-in's own when a host sends none.
inline constexpr double kTempoWithoutBpm = 120;

// Longest render, in frames: a length that does not fit is refused rather than wrapped.
inline constexpr double kMaxFrames = 1000000000.0;

// False with a message for a malformed or self-contradicting command line (exit status 2).
bool parseCommandLine(int argc, char** argv, RenderOptions& options, std::string& error);

// The text --help prints, made from the table the parser reads.
std::string usageText();
// Every option's name as the parser takes it, in --help's order ("-i" and "-h" beside theirs).
std::vector<std::string> optionNames();

// The command of its own that the options ask for instead of a render ("--list-params",
// "--gpu list", ...); empty for a render. The only list of them: a job and a settings file
// refuse each, and only they need no output.
std::string listingCommand(const RenderOptions& options);
// The command the options ask for, by the one order of precedence (--help first, a render last).
Command commandOf(const RenderOptions& options);
// Why a settings file cannot hold the option `key` ("--audio names a file ..."); empty when it
// can.
std::string notInSettingsFile(std::string_view key);

}  // namespace splx
