/*
 * Turns the parsed options and what is known of the input into a RenderPlan, in two calls.
 * planOutput comes first, because the output kind and codec it stores decide the size multiple,
 * the GIF rate limit and the finish in planFrames. planFrames then runs its helpers in order:
 * timing fills the frame count, rate and loop length that the hits and the strip note read. The
 * first step that fails ends the planning with its message in `error`, and the plan may by then be
 * partly filled. What the user should know but need not change goes to plan.notes.
 */
#include "splinterix-render/plan/plan.h"

#include <algorithm>
#include <cmath>

#include "splinterix-render/media/media.h"

namespace splx {

bool planOutput(const RenderOptions& o, RenderPlan& plan, std::string& error) {
    if (!o.target.known) {
        error = o.target.error;
        return false;
    }
    plan.outputKind = o.target.kind;
    plan.pattern = o.target.pattern;
    // Provisional: planFrames sets this again, since a sheet also keeps only last frames.
    plan.lastFrameOnly = plan.outputKind == OutputKind::Png;
    const std::vector<VideoCodec> codecs = codecsFor(plan.outputKind);
    // The first codec listed for the kind is the default; a kind without codecs leaves plan.codec
    // untouched.
    if (!codecs.empty()) plan.codec = codecs.front();
    if (!o.codec.empty() && !codecFromName(o.codec, plan.codec)) {
        error = "unknown codec " + o.codec;
        return false;
    }
    return true;
}

namespace {

// The frame's size: --size, else the input's (the test picture's default); a video's sides
// rounded down to what its codec takes.
int planSize(const RenderOptions& o, const InputInfo& input, RenderPlan& plan, std::string& error) {
    const bool test = input.kind == InputInfo::TestPicture;
    int width = o.width > 0 ? o.width : test ? kDefaultWidth : input.width;
    int height = o.height > 0 ? o.height : test ? kDefaultHeight : input.height;
    // Only a size taken from the input is measured here; one given with --size has its own check
    // against the same limit.
    if (o.width <= 0 && (width > kMaxRenderSide || height > kMaxRenderSide)) {
        // A video is scaled as it is decoded, so --size helps; a picture goes to the plug-in whole.
        const std::string most = std::to_string(kMaxRenderSide);
        error = "the input is " + std::to_string(width) + "x" + std::to_string(height) +
                ", larger than a render (" + most + " on a side); " +
                (input.kind == InputInfo::Video ? "give --size with sides up to " + most
                                                : "scale the picture to " + most +
                                                      " on a side at most first (for example ffmpeg -i IN "
                                                      "-vf \"scale='min(" +
                                                      most + ",iw)':'min(" + most +
                                                      ",ih)':force_original_aspect_ratio="
                                                      "decrease\" OUT.png)");
        return kExitFailure;
    }
    // A multiple of 1 leaves no remainder, so the rounding below is skipped for outputs that are
    // not videos.
    const int multiple = isVideo(plan.outputKind) ? codecSideMultiple(plan.codec) : 1;
    if (width % multiple != 0 || height % multiple != 0) {
        // H.264, VP9 and ProRes take even sides here, HAP multiples of 4.
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        // Dropping the remainder turns 1921x1081 into 1920x1080 for a multiple of 2. The max keeps
        // a tiny side from reaching 0: with a multiple of 4, a side of 3 becomes 4.
        width = std::max(multiple, width - width % multiple);
        height = std::max(multiple, height - height % multiple);
        const std::string fits = std::to_string(width) + "x" + std::to_string(height);
        const std::string what = std::string(codecName(plan.codec)) + " takes sides that are multiples of " +
                                 std::to_string(multiple);
        // A size the user typed is refused with a suggestion; one that came from the input is
        // adjusted and noted.
        if (o.width > 0) {
            error = "--size " + size + " does not fit: " + what + "; try " + fits;
            return kExitUsage;
        }
        plan.notes.push_back("the input is " + size + "; the video is " + fits + " (" + what + ")");
    }
    plan.width = width;
    plan.height = height;
    return 0;
}

// --in and --out: a part of the input video; refused for pictures, which have no time.
int planTrim(const RenderOptions& o, const InputInfo& input, RenderPlan& plan, std::string& error) {
    plan.trimIn = o.trimIn;
    // A negative trimOut means --out was not given, and the length -1 then stands for "to the
    // end"; --in 2 --out 5 gives 3.
    plan.trimLength = o.trimOut >= 0 ? o.trimOut - o.trimIn : -1;
    const bool trimmed = o.trimIn > 0 || o.trimOut >= 0;
    if (!trimmed) return 0;
    if (input.kind != InputInfo::Video) {
        error = "--in and --out take a part of a video; the input is a picture";
        return kExitUsage;
    }
    // A duration of 0 is unknown, so neither end can be checked against it.
    if (input.duration > 0 && o.trimIn >= input.duration) {
        error = "--in " + rateText(o.trimIn) + " s is past the end of the input (" +
                rateText(input.duration) + " s)";
        return kExitUsage;
    }
    // The millisecond of slack keeps an --out equal to a rounded duration from being reported.
    // Being past the end is only noted, and trimLength stays as asked.
    if (input.duration > 0 && o.trimOut > input.duration + 1e-3)
        plan.notes.push_back("--out " + rateText(o.trimOut) + " s is past the end of the input (" +
                             rateText(input.duration) + " s)");
    return 0;
}

// The rate and the number of frames: from the options, else the input video's, else defaults.
int planTiming(const RenderOptions& o, const InputInfo& input, RenderPlan& plan, std::string& error) {
    const bool video = input.kind == InputInfo::Video;
    double fps = o.fps > 0 ? o.fps : video && input.fps > 0 ? input.fps : kDefaultFps;
    // The cap comes before any count is made from the rate: 2 s asked at 60 fps becomes 100
    // frames, not 120.
    if (plan.outputKind == OutputKind::Gif && fps > kMaxGifFps) {
        plan.notes.push_back("a GIF plays at most " + rateText(kMaxGifFps) +
                             " frames a second (browsers hold a frame "
                             "for 2 hundredths at least); rendering at " +
                             rateText(kMaxGifFps) + " fps, not " + rateText(fps));
        fps = kMaxGifFps;
    }
    // Must run before inputSeconds is worked out, which reads the trimIn and trimLength set here.
    if (const int status = planTrim(o, input, plan, error)) return status;
    // The input's part: from --in to --out or its end.
    const double inputSeconds = plan.trimLength > 0  ? plan.trimLength
                                : input.duration > 0 ? std::max(0.0, input.duration - plan.trimIn)
                                                     : 0;
    // The first that applies wins. A 10 s video with --in 4 and no other length gives 6 s.
    double seconds = o.duration > 0                       ? o.duration
                     : o.loop > 0                         ? o.loop
                     : video && inputSeconds > 0          ? inputSeconds
                     : plan.outputKind == OutputKind::Png ? kDefaultStillSeconds
                                                          : kDefaultVideoSeconds;
    // --at replaces even an explicit --duration.
    if (o.at >= 0) seconds = o.at;
    // Compared as doubles, so a huge length is refused before it is converted to an int below.
    // With --frames the length does not decide the count, and the test is skipped.
    if (o.frames <= 0 && seconds * fps >= kMaxFrames) {
        error = rateText(seconds) + " s at " + rateText(fps) + " fps is more frames than a render takes (" +
                rateText(kMaxFrames) + ")";
        return kExitUsage;
    }
    // --at: the frame at that moment (or just before it) is the last one drawn.
    plan.frames = o.frames > 0 ? o.frames
                  : o.at >= 0  ? int(std::floor(o.at * fps + 1e-6)) + 1
                               : std::max(1, int(std::lround(seconds * fps)));
    plan.fps = fps;
    // Taken from the whole frames, so it can differ from the length asked for: 1.01 s at 30 fps is
    // 30 frames, 1 s.
    plan.seconds = plan.frames / fps;
    plan.loopFrames = 0;
    if (o.loop > 0) {
        // A loop is a whole number of frames: the nearest to its length.
        plan.loopFrames = std::max(1, int(std::lround(o.loop * fps)));
        if (std::fabs(plan.loopFrames / fps - o.loop) > 1e-6)
            plan.notes.push_back("a loop of " + rateText(o.loop) + " s is not a whole number of frames at " +
                                 rateText(fps) + " fps; it is " + std::to_string(plan.loopFrames) +
                                 " frames (" + rateText(plan.loopFrames / fps) + " s)");
        if (o.bpm > 0) {
            // Uses the rounded loop, not o.loop: 60 frames at 30 fps are 4 beats at 120 bpm, but
            // 3.33 at 100 bpm, which is noted.
            const double beats = plan.loopFrames / fps * o.bpm / 60.0;
            if (std::fabs(beats - std::round(beats)) > 0.01)
                plan.notes.push_back("the loop is " + rateText(beats) + " beats at " + rateText(o.bpm) +
                                     " bpm: \"Hit On Beat\" hits fall at other places in each loop (a loop "
                                     "of whole beats in whole frames keeps them in place)");
        }
        if (plan.frames % plan.loopFrames != 0)
            plan.notes.push_back("the render ends inside a loop (" + std::to_string(plan.frames) +
                                 " frames, loops of " + std::to_string(plan.loopFrames) + ")");
    }
    plan.firstFrame = 0;
    plan.lastFrame = plan.frames - 1;
    // A range narrows only what is drawn: frames keep their numbers, and plan.frames and
    // plan.seconds still describe the full render.
    if (o.rangeFirst >= 0) {
        if (o.rangeLast >= plan.frames) {
            error = "--range " + std::to_string(o.rangeFirst) + "-" + std::to_string(o.rangeLast) +
                    " is past the end: the render has frames 0-" + std::to_string(plan.frames - 1);
            return kExitUsage;
        }
        plan.firstFrame = o.rangeFirst;
        plan.lastFrame = o.rangeLast;
    }
    return 0;
}

// The sheet's cells, top left first, each with its own settings after the common ones.
void planCells(const RenderOptions& o, RenderPlan& plan) {
    // The first axis runs across and the second down. Without a sheet both counts are 1 and the
    // axis loop adds nothing, leaving one cell without settings.
    plan.columns = o.sheet.empty() ? 1 : o.sheet[0].values.size();
    plan.rows = o.sheet.size() < 2 ? 1 : o.sheet[1].values.size();
    plan.cells.clear();
    for (std::size_t r = 0; r < plan.rows; ++r) {
        for (std::size_t c = 0; c < plan.columns; ++c) {
            PlannedCell cell;
            for (std::size_t axis = 0; axis < o.sheet.size(); ++axis) {
                const RenderOptions::SheetAxis& a = o.sheet[axis];
                const std::string& value = a.values[axis == 0 ? c : r];
                const std::string setting = a.name + "=" + value;
                cell.settings.push_back(setting);
                cell.label += (cell.label.empty() ? "" : ", ") + setting;
                cell.values += (cell.values.empty() ? "" : ", ") + value;
            }
            plan.cells.push_back(std::move(cell));
        }
    }
}

// The frame of the first hit at or after each time; times past the end are dropped with a note.
void planHits(const RenderOptions& o, RenderPlan& plan) {
    plan.hitFrames.clear();
    // In a loop, hits are placed within one loop, so its length is the limit.
    const int end = plan.loopFrames > 0 ? plan.loopFrames : plan.frames;
    for (double t : o.hits) {
        // Rounds up, so a hit is not drawn before its time: 0.51 s at 30 fps is frame 16. The 1e-6
        // keeps a product a hair above a whole number on that frame.
        const double frame = std::ceil(t * plan.fps - 1e-6);
        if (frame < end)
            plan.hitFrames.push_back(int(frame));
        else
            plan.notes.push_back("--hit " + rateText(t) + " is after the end" +
                                 (plan.loopFrames > 0 ? " of the loop" : "") + "; not pressed");
    }
}

}  // namespace

bool wantsCaptions(const RenderOptions& o) { return (!o.sheet.empty() || o.strip > 0) && o.labels; }

int planFrames(const RenderOptions& o, const InputInfo& input, RenderPlan& plan, std::string& error,
               bool captionFont) {
    if (const int status = planSize(o, input, plan, error)) return status;
    if (const int status = planTiming(o, input, plan, error)) return status;
    planCells(o, plan);
    planHits(o, plan);

    plan.lastFrameOnly = !o.sheet.empty() || plan.outputKind == OutputKind::Png;
    // Done after planCells, so the strip widens the picture while plan.cells stays as it was.
    if (o.strip > 0) plan.columns = std::size_t(o.strip);
    if (o.strip > plan.frames)
        plan.notes.push_back("--strip " + std::to_string(o.strip) + " of a render of " +
                             std::to_string(plan.frames) + " frame" + (plan.frames == 1 ? "" : "s") +
                             " shows frames more than once");
    if (o.inputFps > 0 && !input.sequence)
        plan.notes.push_back(
            "--input-fps is the rate of a numbered sequence of pictures; " +
            std::string(input.kind == InputInfo::Video ? "a video has its own rate" : "a picture has none") +
            ", so it changes nothing (--fps sets the render's)");
    // Set before the size check, because sheetHeight adds the band to every row: 28 rows of 540
    // make 15120, but 16800 with their 60-pixel bands, over the limit.
    plan.labelHeight = wantsCaptions(o) && captionFont ? labelBandHeight(plan.height) : 0;
    if (plan.sheetWidth() > kMaxSheetSide || plan.sheetHeight() > kMaxSheetSide) {
        error = "a sheet of " + std::to_string(plan.columns) + "x" + std::to_string(plan.rows) +
                " cells of " + std::to_string(plan.width) + "x" + std::to_string(plan.height) + " is " +
                std::to_string(plan.sheetWidth()) + "x" + std::to_string(plan.sheetHeight()) +
                ", more than " + std::to_string(kMaxSheetSide) + " on a side; give a smaller --size";
        return kExitUsage;
    }

    // The plug-in draws premultiplied colour. A PNG holds straight colour; a video shows the frame
    // over the background, black unless --background says otherwise.
    plan.finish = Finish{};
    // Alpha codecs, like PNG, keep the gaps transparent in straight colour.
    const bool alpha = !isVideo(plan.outputKind) || codecHasAlpha(plan.codec);
    plan.finish.straight = alpha;
    // Without alpha the frame must be flattened, over the default black if need be; with alpha
    // only --background asks for it.
    plan.finish.flatten = o.hasBackground || !alpha;
    if (o.hasBackground) plan.finish.background = o.background;
    return 0;
}

int stripFrame(int index, int count, int frames) {
    // For 5 places over 100 frames, index 1 is 24.75, so frame 25, and index 4 is frame 99. A
    // single place shows the last frame, which also avoids dividing by zero.
    return count < 2 ? frames - 1 : int(std::lround(double(index) * (frames - 1) / (count - 1)));
}

// A cell of 540 would give 45 and is held to 40; one of 96 would give 8 and is raised to 10.
int labelPixels(int cellHeight) { return std::clamp(cellHeight / 12, 10, kMaxLabelPixels); }

int labelBandHeight(int cellHeight) { return labelPixels(cellHeight) * 3 / 2; }

}  // namespace splx
