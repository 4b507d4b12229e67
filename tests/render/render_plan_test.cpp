// The render tool's plan: sizes, frames, cells and finishing decided from the command line and
// the input, without GL or files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "splinterix-render/drive/input.h"
#include "splinterix-render/drive/pipeline.h"
#include "splinterix-render/drive/progress.h"
#include "splinterix-render/drive/session.h"
#include "splinterix-render/media/media.h"
#include "splinterix-render/plan/plan.h"
#include "splinterix-render/request/options.h"
#include "splinterix-render/request/settings_file.h"
#include "splinterix-render/request/time_units.h"

namespace splx::test {
namespace {

// Parses a command line ("splinterix-render" is added in front).
RenderOptions parsed(std::vector<std::string> args, std::string* errorOut = nullptr, bool* ok = nullptr) {
    // argv holds pointers into the strings' own buffers, so the vector must not outlive name and
    // args. Taking args by value gives writable copies that stay in place until the parse is done.
    std::vector<char*> argv;
    std::string name = "splinterix-render";
    argv.push_back(name.data());
    for (std::string& a : args) argv.push_back(a.data());
    RenderOptions o;
    std::string error;
    const bool good = parseCommandLine(int(argv.size()), argv.data(), o, error);
    // Both outputs are optional. The options are returned even when the parse fails, so a test
    // that depends on a good parse has to pass ok and look at it.
    if (errorOut) *errorOut = error;
    if (ok) *ok = good;
    return o;
}

// The outcome of one planning run. A status of 0 means planned, and -1 means no stage has set it;
// plan() sets it on each of its return paths.
struct Planned {
    int status = -1;
    RenderPlan plan;
    std::string error;
};

// Runs the stages in order: parse, planOutput, then planFrames, stopping at the first that
// refuses. The first two report only true or false, so their failures become kExitUsage here.
// planFrames gives its own status, which lets a test tell a bad command line from a bad input. The
// default input is for command lines that name no input file.
Planned plan(std::vector<std::string> args, InputInfo input = {}) {
    Planned p;
    bool ok = false;
    // All three stages write to the same error string, so after a failure it holds the message of
    // the stage that stopped the run.
    const RenderOptions o = parsed(std::move(args), &p.error, &ok);
    if (!ok) {
        p.status = kExitUsage;
        return p;
    }
    if (!planOutput(o, p.plan, p.error)) {
        p.status = kExitUsage;
        return p;
    }
    p.status = planFrames(o, input, p.plan, p.error);
    return p;
}

// Builds the measurements of a clip by hand, so a case can name in.mp4 without such a file
// existing.
InputInfo video(int w, int h, double fps, double seconds) {
    InputInfo in;
    in.kind = InputInfo::Video;
    in.width = w;
    in.height = h;
    in.fps = fps;
    in.duration = seconds;
    return in;
}

TEST(RenderPlan, SizesRatesAndLengthsComeFromTheInputUnlessGiven) {
    // The frame count is length times rate. A 2 s clip at 25 fps gives 50 frames, and the same
    // clip with --fps 10 gives 20, since the length is kept and not the count. With --at 2 at 30
    // fps the wanted picture has index 60, so 61 frames are needed to reach it.
    struct Case {
        std::vector<std::string> args;
        InputInfo input;
        int width, height, frames;
        double fps;
    };
    const Case cases[] = {
        {{"out.png"}, {}, 960, 540, 30, 30},                                // test picture, 1 s
        {{"out.mp4"}, {}, 960, 540, 120, 30},                               // 4 s of video
        {{"in.mp4", "out.mp4"}, video(640, 360, 25, 2), 640, 360, 50, 25},  // the clip's own
        {{"--size", "320x180", "--fps", "10", "in.mp4", "out.gif"}, video(640, 360, 25, 2), 320, 180, 20, 10},
        {{"in.mp4", "out.mp4"}, video(641, 361, 25, 1), 640, 360, 25, 25},  // even sides
        {{"--at", "2", "out.png"}, {}, 960, 540, 61, 30},                   // frame at 2 s is the last
        {{"--frames", "7", "out%03d.png"}, {}, 960, 540, 7, 30},
    };
    for (const Case& c : cases) {
        const Planned p = plan(c.args, c.input);
        SCOPED_TRACE(c.args.back());
        // The assertion ends the whole test, not just this case, since the plan's fields mean
        // nothing after a refusal.
        ASSERT_EQ(p.status, 0) << p.error;
        EXPECT_EQ(p.plan.width, c.width);
        EXPECT_EQ(p.plan.height, c.height);
        EXPECT_EQ(p.plan.frames, c.frames);
        EXPECT_DOUBLE_EQ(p.plan.fps, c.fps);
    }
    // An odd side that was typed is refused, while the odd sides of an input are rounded down, as
    // with 641x361 above.
    EXPECT_EQ(plan({"--size", "321x180", "out.mp4"}).status, kExitUsage);
}

TEST(RenderPlan, SheetCellsRunAcrossThenDownWithTheirLabels) {
    // The first --sheet runs across and the second down: three tones make the columns, two shifts
    // the rows. Cells are stored row by row, so index 4 is 1 * 3 + 1, the second row's second
    // column, which is Mono with 20.
    const Planned p =
        plan({"--sheet", "Tone=Ice,Mono,None", "--sheet", "Shift=0,20", "--size", "16x8", "s.png"});
    ASSERT_EQ(p.status, 0) << p.error;
    EXPECT_EQ(p.plan.columns, 3u);
    EXPECT_EQ(p.plan.rows, 2u);
    ASSERT_EQ(p.plan.cells.size(), 6u);
    EXPECT_EQ(p.plan.cells[4].label, "Tone=Mono, Shift=20");
    EXPECT_EQ(p.plan.cells[4].values, "Mono, 20");
    // Three columns of 16 pixels. Captions add to the height only.
    EXPECT_EQ(p.plan.sheetWidth(), 48);
    EXPECT_GT(p.plan.labelHeight, 0);  // a caption band under each row
    EXPECT_EQ(p.plan.sheetHeight(), 2 * (8 + p.plan.labelHeight));
    EXPECT_TRUE(p.plan.lastFrameOnly);
    const Planned bare = plan({"--sheet", "Tone=Ice,Mono", "--no-labels", "--size", "16x8", "s.png"});
    // One row of 8 pixels: with --no-labels the caption band takes no space at all.
    EXPECT_EQ(bare.plan.sheetHeight(), 8);
    EXPECT_EQ(plan({"--size", "16x8", "s.png"}).plan.labelHeight, 0) << "a still has no caption";
}

TEST(RenderPlan, FinishingFollowsTheOutput) {
    // A PNG keeps its transparency unless --background is given, while an MP4 is flattened without
    // being asked. The three plans differ only in output name or background, so each expectation
    // below isolates one of these causes.
    const Planned png = plan({"out.png"}), mp4 = plan({"out.mp4"}),
                  bg = plan({"--background", "#102030", "a.png"});
    EXPECT_TRUE(png.plan.finish.straight);
    EXPECT_FALSE(png.plan.finish.flatten);
    EXPECT_TRUE(mp4.plan.finish.flatten);
    EXPECT_FALSE(mp4.plan.finish.straight);
    EXPECT_TRUE(bg.plan.finish.flatten);
    // Six hex digits become red, green, blue and alpha from the high byte down, with full opacity
    // filled in as FF.
    EXPECT_EQ(bg.plan.finish.background, 0x102030FFu);
    EXPECT_FALSE(mp4.plan.lastFrameOnly);
}

TEST(RenderPlan, HitsAfterTheEndAreNotedNotPressed) {
    // 30 frames at the default 30 fps last 1 s. The hits at 0 and 0.5 s land on frames 0 and 15; 9
    // s would be frame 270, past the last index of 29, so it becomes a note and the plan still
    // succeeds.
    const Planned p = plan({"--hit", "0,0.5,9", "--frames", "30", "out.mp4"});
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.plan.hitFrames, (std::vector<int>{0, 15}));
    ASSERT_EQ(p.plan.notes.size(), 1u);
    EXPECT_NE(p.plan.notes[0].find("--hit 9"), std::string::npos);
}

// What is taken though it does little or nothing is said once, in a note.
TEST(RenderPlan, OddButTakenOptionsAreNoted) {
    InputInfo picture;
    picture.kind = InputInfo::Still;
    picture.width = 64;
    picture.height = 36;
    InputInfo sequence = video(64, 36, 24, 1);
    sequence.sequence = true;
    struct Case {
        std::vector<std::string> args;
        InputInfo input;
        const char* note;  // nullptr: none
    };
    const Case cases[] = {
        {{"--input-fps", "24", "o.png"}, picture, "--input-fps is the rate of a numbered sequence"},
        {{"--input-fps", "24", "o.mp4"}, video(64, 36, 30, 2), "a video has its own rate"},
        {{"--input-fps", "24000/1001", "o.mp4"}, sequence, nullptr},
        {{"--strip", "8", "--frames", "3", "o.png"}, {}, "--strip 8 of a render of 3 frames shows frames"},
        {{"--strip", "3", "--frames", "3", "o.png"}, {}, nullptr},
        {{"--hit", "100", "o.mp4"}, {}, "--hit 100 is after the end; not pressed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const Planned p = plan(c.args, c.input);
        ASSERT_EQ(p.status, 0) << p.error;
        std::string notes;
        for (const std::string& n : p.plan.notes) notes += n + "\n";
        if (c.note) {
            EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
        } else {
            EXPECT_EQ(notes, "");
        }
    }
    // A second --range replaces the first, and says so.
    const RenderOptions o = parsed({"--range", "0-9", "--range", "10-19", "o.mp4"});
    EXPECT_EQ(o.rangeFirst, 10);
    EXPECT_EQ(o.notes, std::vector<std::string>{
                           "--range 0-9 is overridden by --range 10-19, given later: one part is rendered"});
}

TEST(RenderPlan, GifsPlayAtTheirRateAndSheetsFitInMemory) {
    // GIF stores frame delays in hundredths of a second, and 50 fps is a delay of two. The rate is
    // lowered with a note instead of an error, and the MP4 below shows that the limit belongs to
    // GIF alone.
    const Planned gif = plan({"--fps", "60", "out.gif"});
    ASSERT_EQ(gif.status, 0) << gif.error;
    EXPECT_DOUBLE_EQ(gif.plan.fps, 50);
    ASSERT_EQ(gif.plan.notes.size(), 1u);
    EXPECT_NE(gif.plan.notes[0].find("at most 50"), std::string::npos) << gif.plan.notes[0];
    EXPECT_DOUBLE_EQ(plan({"--fps", "60", "out.mp4"}).plan.fps, 60);

    // Each cell is allowed by itself, but three across make 3 * 8192 = 24576 pixels. The message
    // is matched only up to the x because the height also includes the caption band.
    const Planned big = plan({"--size", "8192x8192", "--sheet", "Seed=1,2,3", "s.png"});
    EXPECT_EQ(big.status, kExitUsage);
    EXPECT_NE(big.error.find("is 24576x"), std::string::npos) << big.error;  // captions below
    InputInfo wide;
    wide.kind = InputInfo::Still;
    wide.width = 20000;
    wide.height = 100;
    // The hint is one that helps: a video is scaled as it is read, a picture goes in whole.
    const Planned still = plan({"in.png", "out.png"}, wide);
    // The command line is valid here and the input picture is what does not fit, hence
    // kExitFailure and not kExitUsage.
    EXPECT_EQ(still.status, kExitFailure);
    EXPECT_NE(still.error.find("scale the picture to 8192 on a side at most first"), std::string::npos)
        << still.error;
    const Planned clip = plan({"in.mp4", "out.mp4"}, video(20000, 100, 25, 1));
    EXPECT_NE(clip.error.find("give --size with sides up to 8192"), std::string::npos) << clip.error;
}

TEST(RenderPlan, CodecsPickTheirSidesAndAlpha) {
    struct Case {
        std::vector<std::string> args;
        VideoCodec codec;
        int width, height;
        bool alpha;
    };
    // The size is picked so that the rounding rules give different results. 642 is even but not a
    // multiple of four, and 361 is odd: even sides give 642x360, the multiples of four that Hap
    // needs give 640x360, and GIF keeps 642x361.
    const InputInfo odd = video(642, 361, 25, 1);
    const Case cases[] = {
        {{"in.mp4", "a.mp4"}, VideoCodec::H264, 642, 360, false},
        {{"in.mp4", "a.mov"}, VideoCodec::HapAlpha, 640, 360, true},
        {{"--codec", "hap", "in.mp4", "a.mov"}, VideoCodec::Hap, 640, 360, false},
        {{"--codec", "prores4444", "in.mp4", "a.mov"}, VideoCodec::ProRes4444, 642, 360, true},
        {{"in.mp4", "a.webm"}, VideoCodec::Vp9, 642, 360, true},
        {{"--background", "#000000", "in.mp4", "a.webm"}, VideoCodec::Vp9, 642, 360, false},
        {{"in.mp4", "a.gif"}, VideoCodec::Gif, 642, 361, false},
    };
    for (const Case& c : cases) {
        const Planned p = plan(c.args, odd);
        // The trace shows the output name, the last argument. Several cases share a.mov or a.webm,
        // so read it together with the codec in the failure.
        SCOPED_TRACE(c.args[c.args.size() - 1]);
        ASSERT_EQ(p.status, 0) << p.error;
        EXPECT_EQ(p.plan.codec, c.codec);
        EXPECT_EQ(p.plan.width, c.width);
        EXPECT_EQ(p.plan.height, c.height);
        // Transparent gaps stay transparent unless flattened.
        EXPECT_EQ(!p.plan.finish.flatten, c.alpha);
    }
    // A typed size is not adjusted to suit the codec: 642 is no multiple of four, so Hap refuses
    // it, though the same width from an input is cut to 640.
    EXPECT_EQ(plan({"--size", "642x360", "--codec", "hap", "a.mov"}).status, kExitUsage);
}

TEST(RenderPlan, LengthsAndTimesCountBeatsAndBarsAtTheTempo) {
    // At 120 bpm a beat is 0.5 s and a bar of four beats 2 s. So 2bars is 4 s or 120 frames, and a
    // hit at 3.5b falls at 1.75 s, or 52.5 frames, which rounds up to 53. In the one-bar loop the
    // hit at 5b would be frame 75 of 60, and it adds no entry of its own. A loopFrames of 0 means
    // no loop was asked for.
    struct Case {
        std::vector<std::string> args;
        int frames, loopFrames;
        std::vector<int> hits;
    };
    const Case cases[] = {
        {{"--bpm", "120", "--duration", "2bars"}, 120, 0, {}},
        {{"--bpm", "120", "--duration", "4beats", "--hit", "1b,3.5b"}, 60, 0, {15, 53}},
        {{"--duration", "1.5s", "--hit", "0.5s"}, 45, 0, {15}},
        // A loop is one loop long unless --duration says more; its hits are inside the loop.
        {{"--bpm", "120", "--loop", "1bar", "--hit", "1b,5b"}, 60, 60, {15}},
        {{"--bpm", "120", "--loop", "2b", "--duration", "2bar"}, 120, 30, {}},
        {{"--bpm", "128", "--loop", "1bar"}, 56, 56, {}},  // 1.875 s: the nearest whole frame
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The output name comes last on the command line, so the cases list options only.
        args.push_back("out.mp4");
        const Planned p = plan(args);
        // Each case needs at least four arguments, because the trace reads indexes 1 and 3.
        SCOPED_TRACE(c.args[1] + " " + c.args[3]);
        ASSERT_EQ(p.status, 0) << p.error;
        EXPECT_EQ(p.plan.frames, c.frames);
        EXPECT_EQ(p.plan.loopFrames, c.loopFrames);
        EXPECT_EQ(p.plan.hitFrames, c.hits);
    }
    // One bar at 128 bpm is 1.875 s, or 56.25 frames at 30 fps. A loop must be a whole number of
    // frames, so it becomes 56, and the note gives the length really used, 56 / 30 s.
    const Planned odd = plan({"--bpm", "128", "--loop", "1bar", "out.mp4"});
    ASSERT_FALSE(odd.plan.notes.empty());
    EXPECT_NE(odd.plan.notes[0].find("56 frames (1.86667 s)"), std::string::npos) << odd.plan.notes[0];
    // A length is an unsigned number with its unit directly behind it, so a space, a sign, a
    // missing number or an unknown unit is refused. The tempo is given so that a missing --bpm
    // cannot be the reason for the refusal.
    for (const char* bad : {"4bb", "-1b", "2 bars", "b", "1e", "bars2"}) {
        std::string error;
        bool ok = true;
        parsed({"--bpm", "120", "--duration", bad, "out.mp4"}, &error, &ok);
        EXPECT_FALSE(ok) << bad;
        EXPECT_NE(error.find("--duration takes a length"), std::string::npos) << error;
    }
}

TEST(RenderSettings, RampsAreLinearBetweenKeysAndHeldOutside) {
    Ramp r;
    std::string error;
    ASSERT_TRUE(parseRamp("Shift=1:10, 3:50,4:0", r, error)) << error;
    EXPECT_EQ(r.name, "Shift");
    // Time 2 is halfway from 1:10 to 3:50, giving 30, and 3.5 is halfway from 50 down to 0, giving
    // 25. Before the first key and after the last, that key's value holds.
    const double at[][2] = {{0, 10}, {1, 10}, {2, 30}, {2.5, 40}, {3.5, 25}, {4, 0}, {9, 0}};
    for (const auto& a : at) EXPECT_DOUBLE_EQ(rampAt(r, a[0]), a[1]) << "t=" << a[0];
    // Refused in turn: no keys, no name, a key without a value, two keys at one time, times
    // running backwards, a time that is no number, and a trailing comma.
    for (const char* bad :
         {"Shift", "=1:2", "Shift=1", "Shift=1:2,1:3", "Shift=2:1,1:3", "Shift=a:1", "Shift=1:2,"})
        EXPECT_FALSE(parseRamp(bad, r, error)) << bad;
}

TEST(RenderSettings, KeysCountBeatsAndHeldKeysStep) {
    Ramp r;
    std::string error;
    ASSERT_TRUE(parseRamp("Seed=0:1, 1b:5 hold, 2b:9", r, error)) << error;
    EXPECT_FALSE(resolveRampTimes(r, 0, error));
    EXPECT_NE(error.find("give --bpm"), std::string::npos) << error;
    ASSERT_TRUE(resolveRampTimes(r, 120, error)) << error;
    const double at[][2] = {{0.25, 3}, {0.5, 5}, {0.75, 5}, {0.999, 5}, {1, 9}, {2, 9}};
    for (const auto& a : at) EXPECT_DOUBLE_EQ(rampAt(r, a[0]), a[1]) << "t=" << a[0];
    // Saved in seconds, the held key kept.
    std::vector<std::string> settings;
    std::vector<Ramp> ramps;
    ASSERT_TRUE(parseSettingsText(settingsText({}, {r}), "saved", settings, ramps, error)) << error;
    ASSERT_EQ(ramps.size(), 1u);
    EXPECT_EQ(ramps[0].keys, r.keys);
    EXPECT_EQ(ramps[0].held, r.held);
    // Order is checked in seconds: one beat at 120 bpm comes before 1 s.
    ASSERT_TRUE(parseRamp("Shift=1:0, 1b:5", r, error)) << error;
    EXPECT_FALSE(resolveRampTimes(r, 120, error));
    EXPECT_NE(error.find("out of time order"), std::string::npos) << error;
    // A key's value that is no number is a name (of a choice): "1 held" is refused as a number
    // once the ramp meets its parameter; "0x10" is never a name.
    ASSERT_TRUE(parseRamp("Shift=0:1 held", r, error)) << error;
    EXPECT_EQ(r.valueTexts, std::vector<std::string>{"1 held"});
    EXPECT_FALSE(r.held[0]);
    EXPECT_FALSE(parseRamp("Shift=0:0x10 hold", r, error));
    // Names are kept as given and saved as such, in seconds.
    ASSERT_TRUE(parseRamp("Tone=0:Ice hold, 1bar:Pink Blue", r, error)) << error;
    ASSERT_TRUE(resolveRampTimes(r, 120, error)) << error;
    ASSERT_TRUE(parseSettingsText(settingsText({}, {r}), "saved", settings, ramps, error)) << error;
    ASSERT_EQ(ramps.size(), 2u);
    EXPECT_EQ(ramps[1].valueTexts, (std::vector<std::string>{"Ice", "Pink Blue"}));
    EXPECT_EQ(ramps[1].held, (std::vector<bool>{true, false}));
    EXPECT_EQ(ramps[1].keys[1].first, 2.0);
}

TEST(RenderSettings, AHandWrittenFileReadsAndWritesBack) {
    // Spaces around names and values are trimmed but kept inside names. The # that starts a colour
    // stays in the value, while the remark after it is dropped. A comma in a plain setting does
    // not split it, and a leading "ramp" marks a ramp.
    const std::string text =
        "# chorus\n"
        "Tone = Ice\n"
        "  Color A = #1B1464   # the darks\n"
        "\n"
        "Name Filter = a,b\n"
        "ramp Break Time = 0:0.3, 2:1.5\n";
    std::vector<std::string> settings;
    std::vector<Ramp> ramps;
    std::string error;
    ASSERT_TRUE(parseSettingsText(text, "chorus.txt", settings, ramps, error)) << error;
    EXPECT_EQ(settings, (std::vector<std::string>{"Tone=Ice", "Color A=#1B1464", "Name Filter=a,b"}));
    ASSERT_EQ(ramps.size(), 1u);
    EXPECT_EQ(ramps[0].name, "Break Time");
    // Halfway between the keys at 0 and 2: 0.3 + (1.5 - 0.3) / 2 = 0.9.
    EXPECT_DOUBLE_EQ(rampAt(ramps[0], 1), 0.9);

    std::vector<std::string> again;
    std::vector<Ramp> rampsAgain;
    // Writing and reading back must change nothing, so that a saved look can be loaded and saved
    // again without drifting.
    ASSERT_TRUE(parseSettingsText(settingsText(settings, ramps), "saved", again, rampsAgain, error)) << error;
    EXPECT_EQ(again, settings);
    ASSERT_EQ(rampsAgain.size(), 1u);
    EXPECT_EQ(rampsAgain[0].keys, ramps[0].keys);

    EXPECT_FALSE(parseSettingsText("Tone = Ice\nShift 40\n", "bad.txt", settings, ramps, error));
    EXPECT_NE(error.find("bad.txt line 2"), std::string::npos) << error;
}

// One value counts for each parameter: the one given last, whether by --set, --ramp or a
// settings file's line; a --sheet axis over all of them. Each value overridden is named.
TEST(RenderSettings, TheLaterValueWinsAndASheetAxisWinsOverAll) {
    const std::filesystem::path look = std::filesystem::path(::testing::TempDir()) / "splx-look.txt";
    { std::ofstream(look) << "# look\nShift = 40\nramp Zoom = 0:1, 1:2\n"; }
    const std::string file = look.string();
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> settings;  // the values that count
        std::vector<std::string> ramps;     // the names of the ramps that count
        std::vector<std::string> notes;     // in the order given
    };
    const Case cases[] = {
        {{"--set", "Shift=10", "--set", "shift = 20"},
         {"shift = 20"},
         {},
         {"--set \"Shift=10\" is overridden by --set \"shift = 20\", given later"}},
        {{"--set", "Shift=10", "--ramp", "Shift=0:0,1:50"},
         {},
         {"Shift"},
         {"--set \"Shift=10\" is overridden by --ramp \"Shift=0:0,1:50\", given later"}},
        {{"--ramp", "Shift=0:0,1:50", "--set", "Shift=10"},
         {"Shift=10"},
         {},
         {"--ramp \"Shift=0:0,1:50\" is overridden by --set \"Shift=10\", given later"}},
        {{"--set", "Shift=10", "--settings", file},
         {"Shift=40"},
         {"Zoom"},
         {"--set \"Shift=10\" is overridden by \"Shift=40\" (" + file + " line 2), given later"}},
        {{"--settings", file, "--set", "Shift=10", "--ramp", "Zoom=0:3"},
         {"Shift=10"},
         {"Zoom"},
         {"\"Shift=40\" (" + file + " line 2) is overridden by --set \"Shift=10\", given later",
          "ramp Zoom (" + file + " line 3) is overridden by --ramp \"Zoom=0:3\", given later"}},
        {{"--set", "Tone=Gold", "--ramp", "Shift=0:9", "--sheet", "Tone=Ice,Mono", "--sheet", "Shift=1,2"},
         {},
         {},
         {"--set \"Tone=Gold\" is overridden by --sheet \"Tone=Ice,Mono\" in every cell",
          "--ramp \"Shift=0:9\" is overridden by --sheet \"Shift=1,2\" in every cell"}},
        // Different parameters do not compete.
        {{"--set", "Shift=10", "--ramp", "Zoom=0:1"}, {"Shift=10"}, {"Zoom"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("out.png");
        std::string error;
        bool ok = false;
        const RenderOptions o = parsed(args, &error, &ok);
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        ASSERT_TRUE(ok) << error;
        std::vector<std::string> settings;
        for (const Setting& s : o.settings) settings.push_back(s.text());
        EXPECT_EQ(settings, c.settings);
        std::vector<std::string> ramps;
        for (const Ramp& r : o.ramps) ramps.push_back(r.name);
        EXPECT_EQ(ramps, c.ramps);
        EXPECT_EQ(o.notes, c.notes);
    }
    std::filesystem::remove(look);
}

// "Target=Each Slice" with a "Preset File" is --slices by another name; "Hit On Beat" without a
// tempo says the tempo it runs at.
TEST(RenderSettings, PresetFilesAreSlicesAndABeatWithoutTempoIsSaid) {
    RenderOptions o = parsed({"--set", "Target=Each Slice", "--set", "Preset File=/nowhere/x.xml", "o.png"});
    // Both settings move out of the plain list into slicesSettings, and slicesGivenAs keeps the
    // name the user wrote in place of --slices.
    EXPECT_EQ(o.slices, "/nowhere/x.xml");
    EXPECT_EQ(o.slicesGivenAs, "\"Preset File\"");
    EXPECT_TRUE(o.settings.empty());
    EXPECT_EQ(o.slicesSettings.size(), 2u);
    // On the grid the file is not read: nothing to check.
    o = parsed({"--set", "Target=Each Slice", "--set", "Slices=Grid", "--set", "Preset File=x.xml", "o.png"});
    EXPECT_TRUE(o.slices.empty());

    o = parsed({"--set", "Hit On Beat=4 Beats", "o.png"});
    ASSERT_EQ(o.notes.size(), 1u);
    EXPECT_NE(o.notes[0].find("runs at 120 BPM"), std::string::npos) << o.notes[0];
    // The note appears only when the beat is on and no tempo was given; a --bpm or the value Off
    // each removes the need for it.
    EXPECT_TRUE(parsed({"--set", "Hit On Beat=4 Beats", "--bpm", "128", "o.png"}).notes.empty());
    EXPECT_TRUE(parsed({"--set", "Hit On Beat=Off", "o.png"}).notes.empty());
}

// Numbers as people write them: decimal, with a point or an exponent; hex and words are refused.
TEST(RenderSettings, NumbersAreDecimalAndRatesExactRatios) {
    struct Number {
        const char* text;
        bool ok;
        double value;
    };
    const Number numbers[] = {{"40", true, 40},   {"-0.5", true, -0.5}, {".5", true, 0.5},  {"5.", true, 5},
                              {"1e2", true, 100}, {"+3", true, 3},      {"0x10", false, 0}, {"inf", false, 0},
                              {"nan", false, 0},  {"1e", false, 0},     {"", false, 0},     {".", false, 0},
                              {"16px", false, 0}, {" 4", false, 0},     {"1e999", false, 0}};
    for (const Number& n : numbers) {
        double v = -1;
        EXPECT_EQ(parseDecimal(n.text, v), n.ok) << n.text;
        if (n.ok) {
            EXPECT_DOUBLE_EQ(v, n.value) << n.text;
        }
    }
    Ramp ramp;
    std::string error;
    EXPECT_FALSE(parseRamp("Shift=0:0x10", ramp, error));
    bool ok = true;
    parsed({"--fps", "0x1e", "o.mp4"}, &error, &ok);
    EXPECT_FALSE(ok);
    parsed({"--frames", "0x10", "o.mp4"}, &error, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(parsed({"--hit", "0.5, 2", "o.mp4"}).hits, (std::vector<double>{0.5, 2}));

    // A rate keeps the ratio it was given as, from the command line to ffmpeg's arguments.
    EXPECT_DOUBLE_EQ(parsed({"--fps", "30000/1001", "o.mp4"}).fps, 30000.0 / 1001);
    // A sequence's rate is read as --fps reads it, and so is ffprobe's.
    EXPECT_DOUBLE_EQ(parsed({"--input-fps", "24000/1001", "o.mp4"}).inputFps, 24000.0 / 1001);
    double rate = -1;
    EXPECT_TRUE(parseRate(" 25/1", rate));
    EXPECT_DOUBLE_EQ(rate, 25);
    for (const char* bad : {"0/0", "30/", "/2", "1/0x2", "a/b", ""})
        EXPECT_FALSE(parseRate(bad, rate)) << bad;
    parsed({"--fps", "30000/0", "o.mp4"}, &error, &ok);
    EXPECT_FALSE(ok);
    const std::pair<double, const char*> rates[] = {
        {30000.0 / 1001, "30000/1001"},
        {24000.0 / 1001, "24000/1001"},
        {60000.0 / 1001, "60000/1001"},
        {29.97, "2997/100"},
        {23.976, "2997/125"},
        {30, "30"},
        {12.5, "25/2"},
    };
    for (const auto& [fps, text] : rates) EXPECT_EQ(rateRatio(fps), text) << fps;
    VideoEncoding encoding;
    encoding.fps = 30000.0 / 1001;
    const std::vector<std::string> args = encoderArguments(encoding, "file:x.mp4");
    const auto at = std::find(args.begin(), args.end(), "-framerate");
    ASSERT_NE(at, args.end());
    EXPECT_EQ(at[1], "30000/1001");
}

TEST(RenderSettings, FilesWithAByteOrderMarkReadAndNameTheirLines) {
    std::vector<std::string> settings, origins;
    std::vector<Ramp> ramps;
    std::string error;
    ASSERT_TRUE(parseSettingsText("\xEF\xBB\xBFTone = Ice\n\nramp Shift = 0:1\n", "bom.txt", settings, ramps,
                                  error, &origins))
        << error;
    EXPECT_EQ(settings, std::vector<std::string>{"Tone=Ice"});
    EXPECT_EQ(origins, std::vector<std::string>{"bom.txt line 1"});
    ASSERT_EQ(ramps.size(), 1u);
    EXPECT_EQ(ramps[0].origin, "bom.txt line 3");
}

// A video's first frames fill the encoder's look-ahead far faster than frames are encoded later:
// the time left follows the recent rate, not the rate since the start.
TEST(RenderProgress, TimeLeftFollowsTheRecentRate) {
    RateWindow window;
    // 60 frames into the buffers in the first second, then 15 a second, sampled from 1 s on.
    for (double t = 1.0; t <= 3.0001; t += 0.1) window.add(t, int(60 + 15 * (t - 1.0) + 1e-6));
    // By 3 s the count is 60 + 15 * 2 = 90 frames. The tolerance is there because the samples are
    // whole frames, so their slope is not exactly 15.
    EXPECT_NEAR(window.rate(), 15.0, 0.5);
    // 300 frames, 90 done at 15 a second: 14 s left (the rate since the start would say 7).
    EXPECT_NE(Progress::line(90, 300, window.rate(), 80).find("0:14 left"), std::string::npos)
        << Progress::line(90, 300, window.rate(), 80);
    RateWindow young;
    young.add(1.0, 10);
    young.add(1.5, 20);
    // A rate of 0 stands for not known yet, and the progress line then shows dashes instead of a
    // time guessed from half a second of samples.
    EXPECT_EQ(young.rate(), 0);  // not a second of samples yet
    EXPECT_NE(Progress::line(20, 300, young.rate(), 80).find("--:-- left"), std::string::npos);
}

// A short render shows an estimate from its first frames, before the recent rate is known.
TEST(RenderProgress, AShortRenderEstimatesFromItsFirstFrames) {
    RateWindow young;
    young.add(1.0, 10);
    young.add(1.5, 20);
    EXPECT_DOUBLE_EQ(Progress::shownRate(young, 1.5, 20), 20 / 1.5);
    EXPECT_EQ(Progress::line(20, 300, Progress::shownRate(young, 1.5, 20), 80).find("--:--"),
              std::string::npos);
    RateWindow known;
    for (double t = 1.0; t <= 3.0001; t += 0.1) known.add(t, int(60 + 15 * (t - 1.0) + 1e-6));
    EXPECT_NEAR(Progress::shownRate(known, 3, 90), 15.0, 0.5);  // the recent rate, once it is known
}

// A frame of a written clip counts once the writer has written it, not when it is drawn: the
// frames in the read-back ring and the writer's queue are not yet in the files.
TEST(RenderProgress, AFrameCountsOnceItIsWritten) {
    PluginSession session;
    std::string error;
    ASSERT_TRUE(session.open("", true, error)) << error;
    RenderPlan plan;
    plan.width = 32;
    plan.height = 18;
    plan.fps = 30;
    plan.frames = 12;
    plan.lastFrame = 11;
    DrawJob job;
    job.plan = &plan;
    Source source;
    source.picture = Image{32, 18, std::vector<std::uint8_t>(32 * 18 * 4, 200)};
    Progress progress(plan.frames, false);
    // A writer slower than the drawing, which notes how many frames the progress counted as it
    // starts each frame.
    struct SlowWriter final : FrameSink {
        Progress& progress;
        std::vector<int>& counted;
        SlowWriter(Progress& p, std::vector<int>& c) : progress(p), counted(c) {}
        bool write(const Image&, std::string&) override {
            counted.push_back(progress.framesDone());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return true;
        }
        bool finish(std::string&) override { return true; }
        void abort() override {}
    };
    std::vector<int> counted;
    std::unique_ptr<FrameSink> sink = pipelinedSink(std::make_unique<SlowWriter>(progress, counted), Finish{},
                                                    [&progress](int n) { progress.update(n); });
    ASSERT_TRUE(session.drawFrames(job, source, {}, sink.get(), nullptr, progress, 0, error)) << error;
    ASSERT_TRUE(sink->finish(error)) << error;
    std::vector<int> expected(12);
    for (int k = 0; k < 12; ++k) expected[std::size_t(k)] = k;
    EXPECT_EQ(counted, expected);
    EXPECT_EQ(progress.framesDone(), 12);
}

}  // namespace
}  // namespace splx::test
