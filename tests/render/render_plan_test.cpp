// The render tool's plan: sizes, frames, cells and finishing decided from the command line and
// the input, without GL or files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "splinterix-render/options.h"
#include "splinterix-render/plan.h"
#include "splinterix-render/settings_file.h"

namespace splx::test {
namespace {

// Parses a command line ("splinterix-render" is added in front).
RenderOptions parsed(std::vector<std::string> args, std::string* errorOut = nullptr, bool* ok = nullptr) {
    std::vector<char*> argv;
    std::string name = "splinterix-render";
    argv.push_back(name.data());
    for (std::string& a : args) argv.push_back(a.data());
    RenderOptions o;
    std::string error;
    const bool good = parseCommandLine(int(argv.size()), argv.data(), o, error);
    if (errorOut) *errorOut = error;
    if (ok) *ok = good;
    return o;
}

struct Planned {
    int status = -1;
    RenderPlan plan;
    std::string error;
};

Planned plan(std::vector<std::string> args, InputInfo input = {}) {
    Planned p;
    bool ok = false;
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
        ASSERT_EQ(p.status, 0) << p.error;
        EXPECT_EQ(p.plan.width, c.width);
        EXPECT_EQ(p.plan.height, c.height);
        EXPECT_EQ(p.plan.frames, c.frames);
        EXPECT_DOUBLE_EQ(p.plan.fps, c.fps);
    }
    EXPECT_EQ(plan({"--size", "321x180", "out.mp4"}).status, kExitUsage);
}

TEST(RenderPlan, SheetCellsRunAcrossThenDownWithTheirLabels) {
    const Planned p =
        plan({"--sheet", "Tone=Ice,Mono,None", "--sheet", "Shift=0,20", "--size", "16x8", "s.png"});
    ASSERT_EQ(p.status, 0) << p.error;
    EXPECT_EQ(p.plan.columns, 3u);
    EXPECT_EQ(p.plan.rows, 2u);
    ASSERT_EQ(p.plan.cells.size(), 6u);
    EXPECT_EQ(p.plan.cells[4].label, "Tone=Mono, Shift=20");
    EXPECT_EQ(p.plan.sheetWidth(), 48);
    EXPECT_EQ(p.plan.sheetHeight(), 16);
    EXPECT_TRUE(p.plan.lastFrameOnly);
}

TEST(RenderPlan, FinishingFollowsTheOutput) {
    const Planned png = plan({"out.png"}), mp4 = plan({"out.mp4"}),
                  bg = plan({"--background", "#102030", "a.png"});
    EXPECT_TRUE(png.plan.finish.straight);
    EXPECT_FALSE(png.plan.finish.flatten);
    EXPECT_TRUE(mp4.plan.finish.flatten);
    EXPECT_FALSE(mp4.plan.finish.straight);
    EXPECT_TRUE(bg.plan.finish.flatten);
    EXPECT_EQ(bg.plan.finish.background, 0x102030FFu);
    EXPECT_FALSE(mp4.plan.lastFrameOnly);
}

TEST(RenderPlan, HitsAfterTheEndAreNotedNotPressed) {
    const Planned p = plan({"--hit", "0,0.5,9", "--frames", "30", "out.mp4"});
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.plan.hitFrames, (std::vector<int>{0, 15}));
    ASSERT_EQ(p.plan.notes.size(), 1u);
    EXPECT_NE(p.plan.notes[0].find("--hit 9"), std::string::npos);
}

TEST(RenderPlan, GifsPlayAtTheirRateAndSheetsFitInMemory) {
    const Planned gif = plan({"--fps", "60", "out.gif"});
    ASSERT_EQ(gif.status, 0) << gif.error;
    EXPECT_DOUBLE_EQ(gif.plan.fps, 50);
    ASSERT_EQ(gif.plan.notes.size(), 1u);
    EXPECT_NE(gif.plan.notes[0].find("at most 50"), std::string::npos) << gif.plan.notes[0];
    EXPECT_DOUBLE_EQ(plan({"--fps", "60", "out.mp4"}).plan.fps, 60);

    const Planned big = plan({"--size", "8192x8192", "--sheet", "Seed=1,2,3", "s.png"});
    EXPECT_EQ(big.status, kExitUsage);
    EXPECT_NE(big.error.find("24576x8192"), std::string::npos) << big.error;
    InputInfo wide;
    wide.kind = InputInfo::Still;
    wide.width = 20000;
    wide.height = 100;
    EXPECT_EQ(plan({"in.png", "out.png"}, wide).status, kExitFailure);
}

TEST(RenderPlan, CodecsPickTheirSidesAndAlpha) {
    struct Case {
        std::vector<std::string> args;
        VideoCodec codec;
        int width, height;
        bool alpha;
    };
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
        SCOPED_TRACE(c.args[c.args.size() - 1]);
        ASSERT_EQ(p.status, 0) << p.error;
        EXPECT_EQ(p.plan.codec, c.codec);
        EXPECT_EQ(p.plan.width, c.width);
        EXPECT_EQ(p.plan.height, c.height);
        // Transparent gaps stay transparent unless flattened.
        EXPECT_EQ(!p.plan.finish.flatten, c.alpha);
    }
    EXPECT_EQ(plan({"--size", "642x360", "--codec", "hap", "a.mov"}).status, kExitUsage);
}

TEST(RenderPlan, LengthsAndTimesCountBeatsAndBarsAtTheTempo) {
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
        args.push_back("out.mp4");
        const Planned p = plan(args);
        SCOPED_TRACE(c.args[1] + " " + c.args[3]);
        ASSERT_EQ(p.status, 0) << p.error;
        EXPECT_EQ(p.plan.frames, c.frames);
        EXPECT_EQ(p.plan.loopFrames, c.loopFrames);
        EXPECT_EQ(p.plan.hitFrames, c.hits);
    }
    const Planned odd = plan({"--bpm", "128", "--loop", "1bar", "out.mp4"});
    ASSERT_FALSE(odd.plan.notes.empty());
    EXPECT_NE(odd.plan.notes[0].find("56 frames (1.86667 s)"), std::string::npos) << odd.plan.notes[0];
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
    const double at[][2] = {{0, 10}, {1, 10}, {2, 30}, {2.5, 40}, {3.5, 25}, {4, 0}, {9, 0}};
    for (const auto& a : at) EXPECT_DOUBLE_EQ(rampAt(r, a[0]), a[1]) << "t=" << a[0];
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
    EXPECT_FALSE(parseRamp("Shift=0:1 held", r, error));
}

TEST(RenderSettings, AHandWrittenFileReadsAndWritesBack) {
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
    EXPECT_DOUBLE_EQ(rampAt(ramps[0], 1), 0.9);

    std::vector<std::string> again;
    std::vector<Ramp> rampsAgain;
    ASSERT_TRUE(parseSettingsText(settingsText(settings, ramps), "saved", again, rampsAgain, error)) << error;
    EXPECT_EQ(again, settings);
    ASSERT_EQ(rampsAgain.size(), 1u);
    EXPECT_EQ(rampsAgain[0].keys, ramps[0].keys);

    EXPECT_FALSE(parseSettingsText("Tone = Ice\nShift 40\n", "bad.txt", settings, ramps, error));
    EXPECT_NE(error.find("bad.txt line 2"), std::string::npos) << error;
}

}  // namespace
}  // namespace splx::test
