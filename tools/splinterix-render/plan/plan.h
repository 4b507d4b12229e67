#pragma once
// What a render will do, decided from the command line and what the input is, before any GL or
// plug-in work: the output's kind, the frame size, rate and count, the cells of a sheet and how
// the drawn pixels are finished. Pure: it reads no file and draws nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "splinterix-render/request/options.h"
#include "splinterix-render/request/output_target.h"

namespace splx {

// How the plug-in's premultiplied pixels become the output's: flattened over a background
// (0xRRGGBBAA) and/or turned into straight colour (PNG).
struct Finish {
    bool flatten = false;
    std::uint32_t background = 0x000000FF;
    bool straight = false;
};

// What the render learns about its input before planning.
struct InputInfo {
    enum Kind { TestPicture, Still, Video } kind = TestPicture;
    int width = 0, height = 0;  // as a player shows it
    double fps = 0;             // 0 when unknown
    double duration = 0;        // seconds, 0 when unknown
    bool sequence = false;      // a numbered sequence of pictures, played at --input-fps
};

// One picture of a sheet: the settings it adds to the common ones, and its label.
struct PlannedCell {
    std::vector<std::string> settings;  // "Name=value"
    std::string label;                  // "Tone=Ice, Seed=2"
    std::string values;                 // the values alone, "Ice, 2", for narrow cells
};

struct RenderPlan {
    OutputKind outputKind = OutputKind::Png;
    VideoCodec codec = VideoCodec::H264;  // videos only
    SequencePattern pattern;              // PngSequence only
    int width = 0, height = 0;
    double fps = 0;
    int frames = 0;
    double seconds = 0;  // frames / fps
    // Cells of the picture, top left first; a render that is no sheet has one cell, no settings.
    std::vector<PlannedCell> cells;
    std::size_t columns = 1, rows = 1;
    // Pixels of the caption band under each cell of a sheet or strip; 0: no captions.
    int labelHeight = 0;
    // True when every cell keeps only its last frame (one PNG or a sheet); false: every frame goes
    // to a frame sink.
    bool lastFrameOnly = true;
    Finish finish;
    std::vector<int> hitFrames;         // the frame of each --hit inside the render (of a loop: inside it)
    int loopFrames = 0;                 // frames of one loop; 0: no loop
    int firstFrame = 0, lastFrame = 0;  // the frames drawn: all of them, or --range
    double trimIn = 0;                  // seconds into the input video where the render's time 0 is
    double trimLength = -1;             // seconds of the input used from there; -1: to its end

    int framesDrawn() const { return lastFrame - firstFrame + 1; }
    // Said on standard error before the render starts.
    std::vector<std::string> notes;

    int sheetWidth() const { return width * int(columns); }
    int sheetHeight() const { return (height + labelHeight) * int(rows); }
};

inline constexpr int kDefaultWidth = 960;
inline constexpr int kDefaultHeight = 540;
inline constexpr double kDefaultFps = 30;
inline constexpr double kDefaultStillSeconds = 1.0;  // long enough for a break to run out at its defaults
inline constexpr double kDefaultVideoSeconds = 4.0;
// Browsers hold a GIF frame for at least 2 hundredths of a second: faster GIFs play slowly.
inline constexpr double kMaxGifFps = 50;
// The largest side of a sheet, whose pixels are held in memory at once (a render's is
// kMaxRenderSide, which --size checks).
inline constexpr int kMaxSheetSide = 16384;

// Captions are never drawn larger than this: a caption band is for reading, not a headline.
inline constexpr int kMaxLabelPixels = 40;

// The size of the captions under cells this tall (about a twelfth of the cell, and readable at
// the smallest cells), and the height of the band that holds them.
int labelPixels(int cellHeight);
int labelBandHeight(int cellHeight);

// The output's kind and sequence pattern, from its name. False with a message.
bool planOutput(const RenderOptions& options, RenderPlan& plan, std::string& error);

// Sizes, frames and cells for an input. Answers 0, or the exit status (with a message) of a
// render that must not start.
// `captionFont`: a font for the captions is open (without one a sheet has no caption band).
int planFrames(const RenderOptions& options, const InputInfo& input, RenderPlan& plan, std::string& error,
               bool captionFont = true);
// True when the options ask for captions under the cells (a sheet or strip, without --no-labels).
bool wantsCaptions(const RenderOptions& options);

// The frame shown in place `index` of a --strip of `count`: first to last, evenly spread.
int stripFrame(int index, int count, int frames);

}  // namespace splx
