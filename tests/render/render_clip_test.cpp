// splinterix-render for a VJ's clips: trims, seamless loops, frame ranges a farm splits, and a
// queue of renders. The tool runs as a user runs it, on tiny renders.
#include <sys/stat.h>
#include <sys/time.h>

#include "render/render_tool_fixture.h"

namespace splx::test {
namespace {

class RenderClip : public RenderToolTest {
protected:
    // The bytes of frames first..last (numbered from 1) of a sequence "prefix%03d.png".
    std::vector<std::string> sequence(const std::string& prefix, int first, int last) {
        std::vector<std::string> frames;
        for (int n = first; n <= last; ++n) {
            char name[64];
            std::snprintf(name, sizeof name, "%s%03d.png", prefix.c_str(), n);
            EXPECT_TRUE(fs::exists(at(name))) << name;
            frames.push_back(readFile(at(name)));
        }
        return frames;
    }
    // A video of three seconds at 10 fps, red, then green, then blue, with a sine for its sound.
    void colourClip(const char* name) {
        ffmpeg({"-f",
                "lavfi",
                "-i",
                "color=red:s=64x36:r=10:d=1",
                "-f",
                "lavfi",
                "-i",
                "color=lime:s=64x36:r=10:d=1",
                "-f",
                "lavfi",
                "-i",
                "color=blue:s=64x36:r=10:d=1",
                "-f",
                "lavfi",
                "-i",
                "sine=frequency=60:duration=3",
                "-filter_complex",
                "[0:v][1:v][2:v]concat=n=3[v]",
                "-map",
                "[v]",
                "-map",
                "3:a",
                "-c:v",
                "libx264",
                "-qp",
                "0",
                "-pix_fmt",
                "yuv444p",
                "-c:a",
                "pcm_s16le",
                at(name).string()});
    }
    // Which of red, green and blue a frame mostly shows.
    static int strongest(const Image& image) {
        double sum[3] = {0, 0, 0};
        for (std::size_t i = 0; i < image.rgba.size(); i += 4)
            for (int c = 0; c < 3; ++c) sum[c] += image.rgba[i + std::size_t(c)];
        return int(std::max_element(sum, sum + 3) - sum);
    }
};

// Settings under which the plug-in shows its input unchanged away from the break's middle.
const std::vector<std::string> kPlain = {"--set", "Break=0", "--set", "Contrast=1", "--set", "Grain=0"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST_F(RenderClip, TrimStartsTheRenderAtInAndEndsItAtOut) {
    colourClip("clip.mkv");
    struct Case {
        std::vector<std::string> trim;
        int frames;
        int colour;  // 0 red, 1 green, 2 blue
    };
    const Case cases[] = {
        {{"--in", "1", "--out", "2"}, 10, 1},
        {{"--trim", "2..2.5"}, 5, 2},
        {{"--bpm", "120", "--trim", "2b..4b"}, 10, 1},  // beats 2 to 4 at 120 bpm: 1 s to 2 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trim[1]);
        fs::remove_all(at("t"));
        const Result r = tool(with(with({"clip.mkv", "t/f%03d.png"}, c.trim), kPlain));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(fs::exists(at("t/f" + std::to_string(1000 + c.frames + 1).substr(1) + ".png")));
        for (int n = 1; n <= c.frames; ++n) {
            Image frame;
            char name[32];
            std::snprintf(name, sizeof name, "t/f%03d.png", n);
            ASSERT_TRUE(readPng(at(name), frame)) << name;
            EXPECT_EQ(strongest(frame), c.colour) << name;
        }
    }
    // The sound is trimmed with the pictures.
    Result r = tool({"clip.mkv", "--in", "1.5", "--out", "2.5", "--size", "64x36", "part.mp4"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=duration", "-of",
             "csv=p=0", at("part.mp4")});
    EXPECT_NEAR(std::atof(r.out.c_str()), 1.0, 0.05) << r.out;

    struct Refused {
        std::vector<std::string> args;
        const char* message;
    };
    const Refused refused[] = {
        {{"clip.mkv", "--in", "2", "--out", "1", "o.mp4"}, "is not after --in"},
        {{"clip.mkv", "--in", "5", "o.mp4"}, "past the end of the input"},
        {{"--in", "1", "o.mp4"}, "the input is a picture"},
        {{"--duration", "4b", "o.mp4"}, "--duration 4 beats counts the tempo's beats: give --bpm"},
        {{"--trim", "1-2", "o.mp4"}, "--trim takes IN..OUT"},
        {{"--loop", "2", "--sheet", "Seed=1,2", "o.png"}, "--loop makes a clip"},
    };
    for (const Refused& c : refused) {
        const Result bad = tool(c.args);
        EXPECT_EQ(bad.status, 2) << c.message;
        EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
    }
}

// The loop's state at its end leads into its start: every loop is the same, frame for frame, and
// the first is a render of one loop, with the grain, the shake, the hits and the beat on.
TEST_F(RenderClip, ALoopRepeatsExactly) {
    const std::vector<std::string> look = {
        "--size", "64x36",           "--hit", "0.5", "--bpm", "120", "--set", "Hit On Beat=1 Beat",
        "--ramp", "Shift=0:0,0.8:60"};
    Result r = tool(with({"--loop", "1", "--duration", "2", "two/f%03d.png"}, look));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("(60 frames"), std::string::npos) << r.out;
    r = tool(with({"--loop", "2b", "one/f%03d.png"}, look));  // two beats at 120 bpm: 1 s
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(at("one/f031.png")));
    const std::vector<std::string> two = sequence("two/f", 1, 60), one = sequence("one/f", 1, 30);
    for (int i = 0; i < 30; ++i) {
        EXPECT_TRUE(two[std::size_t(i)] == two[std::size_t(i + 30)]) << "frame " << i;
        EXPECT_TRUE(two[std::size_t(i)] == one[std::size_t(i)]) << "frame " << i;
    }
    // The clock does move within the loop.
    EXPECT_FALSE(two[3] == two[4]);
}

// A loop of a video shows the same part of it in every loop, with its sound looped too.
TEST_F(RenderClip, ALoopOfAVideoRepeatsItsPart) {
    colourClip("clip.mkv");
    Result r = tool(with(
        {"clip.mkv", "--in", "0.5", "--loop", "1", "--duration", "2", "--fps", "10", "l/f%03d.png"}, kPlain));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> frames = sequence("l/f", 1, 20);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(frames[std::size_t(i)] == frames[std::size_t(i + 10)]) << i;
    Image early, late;
    ASSERT_TRUE(readPng(at("l/f003.png"), early));
    ASSERT_TRUE(readPng(at("l/f008.png"), late));
    EXPECT_EQ(strongest(early), 0);  // 0.7 s of the input: red
    EXPECT_EQ(strongest(late), 1);   // 1.2 s: green
    r = tool({"clip.mkv", "--loop", "1", "--duration", "2.5", "--size", "64x36", "--codec", "hap", "l.mov"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("ends inside a loop"), std::string::npos) << r.err;
    EXPECT_EQ(frameCount("l.mov"), 25);  // at the clip's 10 fps
    EXPECT_TRUE(hasSound("l.mov"));
}

// Frames rendered in parts, in any order, are the whole render's frames, byte for byte.
TEST_F(RenderClip, RangesJoinedAreTheWholeRender) {
    std::ofstream(at("empty")).close();
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=50:duration=2", at("bass.wav").string()});
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int frames;
    };
    const Case cases[] = {
        {"hits, beats, ramps and sound",
         {"--size", "64x36", "--frames", "24", "--hit", "0.2,0.45", "--bpm", "128", "--set",
          "Hit On Beat=1 Beat", "--ramp", "Shift=0:0,0.6:80", "--audio", "bass.wav"},
         24},
        {"loops", {"--size", "64x36", "--loop", "0.3", "--duration", "0.8", "--hit", "0.1"}, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(at("whole"));
        fs::remove_all(at("parts"));
        Result r = tool(with({"whole/f%03d.png"}, c.args));
        ASSERT_EQ(r.status, 0) << r.err;
        // Uneven parts, the last first: each part starts afresh.
        for (const char* range : {"13-23", "0-3", "4-12"}) {
            r = tool(with({"--range", range, "parts/f%03d.png"}, c.args));
            ASSERT_EQ(r.status, 0) << range << ": " << r.err;
        }
        const auto whole = sequence("whole/f", 1, c.frames), parts = sequence("parts/f", 1, c.frames);
        for (int i = 0; i < c.frames; ++i)
            EXPECT_TRUE(whole[std::size_t(i)] == parts[std::size_t(i)]) << "frame " << i;
        EXPECT_FALSE(fs::exists(at("parts/f025.png")));
    }
    // A video's part starts at its own frame: the parts of a clip's render are the clip's render.
    colourClip("clip.mkv");
    ASSERT_EQ(tool({"clip.mkv", "--fps", "10", "w/f%03d.png"}).status, 0);
    ASSERT_EQ(tool({"clip.mkv", "--fps", "10", "--range", "12-29", "p/f%03d.png"}).status, 0);
    const auto whole = sequence("w/f", 13, 30), part = sequence("p/f", 13, 30);
    for (std::size_t i = 0; i < whole.size(); ++i) EXPECT_TRUE(whole[i] == part[i]) << "frame " << i + 12;
    EXPECT_FALSE(fs::exists(at("p/f012.png")));

    const Result past = tool({"--frames", "10", "--range", "5-10", "x/f%03d.png"});
    EXPECT_EQ(past.status, 2);
    EXPECT_NE(past.err.find("the render has frames 0-9"), std::string::npos) << past.err;
    const Result still = tool({"--range", "0-1", "x.png"});
    EXPECT_EQ(still.status, 2);
    EXPECT_NE(still.err.find("--range renders part of a clip"), std::string::npos) << still.err;
}

// The README's split over cores with GNU parallel, its own line run as a user pastes it with R set
// to the tool (whose path may hold spaces): the parts fill one folder with the whole render.
TEST_F(RenderClip, GnuParallelSplitsARenderOverCores) {
    std::string line;
    {
        std::ifstream readme(std::string(SPLX_SOURCE_DIR) + "/README.md");
        for (std::string text; std::getline(readme, text);) {
            const std::size_t start = text.find_first_not_of(' ');
            if (start != std::string::npos && text.compare(start, 9, "parallel ") == 0 &&
                text.find("frames/") != std::string::npos && text.find("--sshlogin") == std::string::npos) {
                line = text.substr(start);
                break;
            }
        }
    }
    ASSERT_FALSE(line.empty()) << "no GNU parallel line rendering frames/ in the README";
    ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x36:r=12:d=1", "-c:v", "libx264", "-qp", "0", "-pix_fmt",
            "yuv444p", at("clip.mp4").string()});
    ASSERT_EQ(tool({"clip.mp4", "whole/f%05d.png"}).status, 0);
    std::ofstream(at("parts")) << "0 3\n4 7\n8 11\n";
    const Result r =
        run({"bash", "-c", "R=$1; export PARALLEL=--will-cite; " + line, "bash", kTool.string()});
    ASSERT_EQ(r.status, 0) << line << "\n" << r.err;
    const auto whole = sequence("whole/f00", 1, 12), parts = sequence("frames/f00", 1, 12);
    for (std::size_t i = 0; i < whole.size(); ++i) EXPECT_TRUE(whole[i] == parts[i]) << "frame " << i;
    EXPECT_FALSE(fs::exists(at("frames/f00013.png")));
}

// Parts of a video in an intra-frame codec join without encoding again into the whole video.
TEST_F(RenderClip, HapPartsJoinIntoTheWholeVideo) {
    const std::vector<std::string> look = {"--size", "64x36", "--frames", "12",
                                           "--hit",  "0.1",   "--codec",  "hap"};
    ASSERT_EQ(tool(with({"whole.mov"}, look)).status, 0);
    ASSERT_EQ(tool(with({"--range", "0-4", "a.mov"}, look)).status, 0);
    ASSERT_EQ(tool(with({"--range", "5-11", "b.mov"}, look)).status, 0);
    std::ofstream(at("parts.txt")) << "file 'a.mov'\nfile 'b.mov'\n";
    ffmpeg({"-f", "concat", "-safe", "0", "-i", at("parts.txt").string(), "-c", "copy",
            at("joined.mov").string()});
    const auto frames = [&](const char* name) {
        const Result r = run({"ffmpeg", "-v", "error", "-i", at(name), "-map", "0:v", "-f", "framemd5", "-"});
        std::string sums;
        for (std::size_t from = 0; from < r.out.size();) {
            std::size_t end = r.out.find('\n', from);
            if (end == std::string::npos) end = r.out.size();
            const std::string line = r.out.substr(from, end - from);
            if (!line.empty() && line[0] != '#') sums += line.substr(line.rfind(',') + 1) + "\n";
            from = end + 1;
        }
        return sums;
    };
    const std::string whole = frames("whole.mov");
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 12);
    EXPECT_EQ(frames("joined.mov"), whole);
}

// A square picture or video in a wide frame: whole with transparent bars by default, cut to
// cover it with --fit fill, stretched only when asked.
TEST_F(RenderClip, AnInputOfAnotherShapeIsNotDistorted) {
    Image square{40, 40, {}};
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool top = y >= 36;  // row 0 is the bottom
            square.rgba.insert(square.rgba.end(),
                               {std::uint8_t(top ? 0 : 255), 0, std::uint8_t(top ? 255 : 0), 255});
        }
    ASSERT_TRUE(writePng(at("square.png"), square));
    ffmpeg({"-i", at("square.png").string(), "-vf", "loop=9:1", "-r", "10", "-c:v", "libx264", "-qp", "0",
            "-pix_fmt", "yuv444p", at("square.mkv").string()});
    struct Case {
        const char* input;
        const char* fit;  // nullptr: the default
        bool bars;        // transparent at the frame's left edge
        bool blueTop;     // the picture's top rows at the frame's top
    };
    const Case cases[] = {
        {"square.png", nullptr, true, false},   {"square.png", "fill", false, false},
        {"square.png", "stretch", false, true}, {"square.mkv", nullptr, true, false},
        {"square.mkv", "fill", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + (c.fit ? c.fit : "default"));
        std::vector<std::string> args =
            with({c.input, "--size", "64x36", "--frames", "2", "out.png"}, kPlain);
        if (c.fit) args.insert(args.end(), {"--fit", c.fit});
        const Result r = tool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("shown whole") != std::string::npos, c.bars) << r.err;
        Image out;
        ASSERT_TRUE(readPng(at("out.png"), out));
        EXPECT_EQ(out.at(2, 18)[3] == 0, c.bars);
        EXPECT_GT(out.at(32, 20)[0], 200);  // red in the middle
        if (!c.bars) {
            EXPECT_EQ(out.at(32, 35)[2] > 200, c.blueTop);
        }
        if (c.bars) {
            EXPECT_GT(out.at(32, 34)[2], 200);  // the square's top is inside the frame
        }
    }
    EXPECT_EQ(tool({"--fit", "crop", "out.png"}).status, 2);
}

// What --save-settings writes makes, with the same input, the same file byte for byte.
TEST_F(RenderClip, ASavedSettingsFileAloneReproducesTheClip) {
    colourClip("clip.mkv");
    Result r = tool({"clip.mkv",
                     "a.mov",
                     "--size",
                     "64x36",
                     "--fps",
                     "12",
                     "--in",
                     "0.5",
                     "--out",
                     "2.5",
                     "--bpm",
                     "100",
                     "--loop",
                     "4b",
                     "--duration",
                     "1.5",
                     "--hit",
                     "0.3,1b",
                     "--set",
                     "Tone=Ice",
                     "--ramp",
                     "Shift=0:0,1:50",
                     "--show-size",
                     "640x360",
                     "--fit",
                     "fill",
                     "--codec",
                     "hap",
                     "--background",
                     "#10203080",
                     "--save-settings",
                     "saved.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string saved = readFile(at("saved.txt"));
    for (const char* line :
         {"\n--size 64x36\n", "\n--fps 12\n", "\n--frames 18\n", "\n--in 0.5\n", "\n--loop 2.4\n",
          "\n--hit 0.3,0.6\n", "\n--codec hap\n", "\n--fit fill\n", "\nTone = Ice\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << " in:\n" << saved;
    r = tool({"--settings", "saved.txt", "clip.mkv", "b.mov"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(at("a.mov")) == readFile(at("b.mov")));
    EXPECT_EQ(frameCount("b.mov"), 18);

    // The command line after the file wins, a length too.
    r = tool({"--settings", "saved.txt", "--duration", "0.5", "clip.mkv", "c.mov"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(frameCount("c.mov"), 6);
    std::ofstream(at("files.txt")) << "Tone = Ice\n--output elsewhere.mp4\n";
    r = tool({"--settings", "files.txt", "out.png"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("files.txt line 2: --output cannot be in a settings file"), std::string::npos)
        << r.err;
}

// A held key keeps its value to the next key, whose time may be in beats.
TEST_F(RenderClip, HeldKeysInBeatsStepTheValue) {
    for (const char* moment : {"0.4", "0.6"}) {
        SCOPED_TRACE(moment);
        Result r = tool({"--size", "64x36", "--bpm", "120", "--ramp", "Shift=0:10 hold,1b:90", "--at", moment,
                         "ramp.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string shift = std::string(moment) == "0.4" ? "Shift=10" : "Shift=90";
        r = tool({"--size", "64x36", "--bpm", "120", "--set", shift, "--at", moment, "set.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(readFile(at("ramp.png")) == readFile(at("set.png")));
    }
    const Result r = tool({"--ramp", "Shift=0:10,2bars:90", "o.png"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("give --bpm"), std::string::npos) << r.err;
}

// Held keys step whole numbers and choices by the bar, as the README's example does; a whole
// number between keys that are not held slides and is rounded. Each moment is the still of the
// value the ramp has then, and a saved settings file gives it again.
TEST_F(RenderClip, HeldKeysStepWholeNumbersAndChoices) {
    struct Case {
        const char* ramp;
        const char* at;
        const char* set;     // the value the ramp has at that moment
        const char* before;  // another value, whose still differs
    };
    const Case cases[] = {
        {"Seed=0:1 hold,1bar:2 hold,2bars:3", "1", "Seed=1", "Seed=2"},
        {"Seed=0:1 hold,1bar:2 hold,2bars:3", "2.5", "Seed=2", "Seed=1"},
        {"Seed=0:1 hold,1bar:2 hold,2bars:3", "4.5", "Seed=3", "Seed=2"},
        {"Tone=0:Ice hold,1bar:Blood", "1", "Tone=Ice", "Tone=Blood"},
        {"Tone=0:ice hold,1bar:Blood", "2.5", "Tone=Blood", "Tone=Ice"},
        {"Radial Cracks=0:4,1:8", "0.55", "Radial Cracks=6", "Radial Cracks=7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ramp) + " at " + c.at);
        const std::vector<std::string> common = {"--size", "64x36", "--bpm", "120", "--at", c.at};
        Result r = tool(with({"--ramp", c.ramp, "--save-settings", "saved.txt", "ramp.png"}, common));
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(tool(with({"--set", c.set, "set.png"}, common)).status, 0);
        ASSERT_EQ(tool(with({"--set", c.before, "other.png"}, common)).status, 0);
        EXPECT_TRUE(readFile(at("ramp.png")) == readFile(at("set.png")));
        EXPECT_FALSE(readFile(at("ramp.png")) == readFile(at("other.png")));
        r = tool({"--settings", "saved.txt", "again.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(readFile(at("ramp.png")) == readFile(at("again.png"))) << readFile(at("saved.txt"));
    }
    // A choice's name may start with a digit; "Hit On Beat" switched on at the first bar hits from
    // there (its earlier frames differ from those of the value set from the start).
    Result r = tool({"--size", "64x36", "--bpm", "120", "--at", "2.5", "--ramp",
                     "Hit On Beat=0:Off hold,1bar:1 Beat", "--set", "Hit On Clip Start=off", "beat.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(
        tool({"--size", "64x36", "--bpm", "120", "--at", "2.5", "--set", "Hit On Clip Start=off", "off.png"})
            .status,
        0);
    EXPECT_FALSE(readFile(at("beat.png")) == readFile(at("off.png")));
    // A choice cannot slide, a whole number takes whole keys, and names are checked as --set does.
    struct Refused {
        const char* ramp;
        int status;
        const char* message;
    };
    const Refused refused[] = {
        {"Tone=0:Ice,1:Blood", 2, "--ramp: \"Tone\" is a choice: a ramp moves a number between keys"},
        {"Hit On Clip Start=0:on,1:off", 2, "is on or off: a ramp moves a number"},
        {"Seed=0:1.5 hold,1:2", 2, "--ramp: Seed takes whole numbers, not \"1.5\""},
        {"Tone=0:Icy hold,1:Blood", 1, "--ramp: unknown choice \"Icy\" for Tone"},
        {"Shift=0:1 held", 2, "--ramp: Shift takes numbers, not \"1 held\""},
        {"Color A=0:#102030 hold,1:#203040", 2, "\"Color A\" is none of them"},
    };
    for (const Refused& c : refused) {
        r = tool({"--size", "16x16", "--frames", "2", "--ramp", c.ramp, "no.png"});
        EXPECT_EQ(r.status, c.status) << c.ramp << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.ramp << ": " << r.err;
        EXPECT_FALSE(fs::exists(at("no.png")));
    }
}

// --downbeat puts the first bar where the track's is: "Hit On Beat" hits there as a hit pressed
// there does, and times in beats (hits, stills, ramp keys) count from it, in every loop.
TEST_F(RenderClip, ADownbeatPlacesTheBarForHitsKeysAndLoops) {
    const std::vector<std::string> common = {"--size", "32x18", "--fps", "10",
                                             "--bpm",  "120",   "--set", "Hit On Clip Start=off"};
    struct Same {
        std::vector<std::string> a, b;
    };
    const Same same[] = {
        {{"--downbeat", "0.5", "--set", "Hit On Beat=4 Beats", "--at", "0.7"},
         {"--hit", "0.5", "--at", "0.7"}},
        {{"--downbeat", "1b", "--hit", "0b", "--at", "1bar"}, {"--hit", "0.5", "--at", "2.5"}},
        {{"--downbeat", "0.5", "--ramp", "Shift=0:10 hold,1b:90", "--at", "0.9"},
         {"--set", "Shift=10", "--at", "0.9"}},
        {{"--downbeat", "0.5", "--set", "Hit On Beat=4 Beats", "--loop", "1bar", "--duration", "2bars",
          "l%03d.png"},
         {"--hit", "0.5", "--loop", "1bar", "--duration", "2bars", "h%03d.png"}},
    };
    for (const Same& c : same) {
        SCOPED_TRACE(c.a[0] + " " + c.a[1] + " " + c.a[2] + " " + c.a[3]);
        std::vector<std::string> a = with(common, c.a), b = with(common, c.b);
        const bool frames = a.back().find('%') != std::string::npos;
        if (!frames) {
            a.push_back("a.png");
            b.push_back("b.png");
        }
        Result r = tool(a);
        ASSERT_EQ(r.status, 0) << r.err;
        r = tool(b);
        ASSERT_EQ(r.status, 0) << r.err;
        if (frames) {
            EXPECT_EQ(sequence("l", 1, 40), sequence("h", 1, 40));
        } else {
            EXPECT_TRUE(readFile(at("a.png")) == readFile(at("b.png")));
        }
    }
    // Without the downbeat the bar starts at 0: no hit before the bar at 2 s.
    ASSERT_EQ(tool(with(common, {"--set", "Hit On Beat=4 Beats", "--at", "0.7", "a.png"})).status, 0);
    ASSERT_EQ(tool(with(common, {"--at", "0.7", "b.png"})).status, 0);
    EXPECT_TRUE(readFile(at("a.png")) == readFile(at("b.png")));
    // Saved with the render, the downbeat gives the same still again.
    ASSERT_EQ(tool(with(common, {"--downbeat", "0.5", "--set", "Hit On Beat=4 Beats", "--at", "0.7",
                                 "--save-settings", "saved.txt", "a.png"}))
                  .status,
              0);
    ASSERT_EQ(tool({"--settings", "saved.txt", "b.png"}).status, 0);
    EXPECT_TRUE(readFile(at("a.png")) == readFile(at("b.png"))) << readFile(at("saved.txt"));
}

// A numbered sequence of pictures plays at --input-fps; "-" reads a stream from another program.
TEST_F(RenderClip, SequencesAndStreamsAreInputs) {
    fs::create_directory(at("shot"));
    for (int n = 1; n <= 4; ++n) {
        Image picture{32, 18, {}};
        for (int i = 0; i < 32 * 18; ++i)
            picture.rgba.insert(picture.rgba.end(),
                                {std::uint8_t(n <= 2 ? 255 : 0), 0, std::uint8_t(n <= 2 ? 0 : 255), 255});
        ASSERT_TRUE(writePng(at("shot/s_" + std::to_string(n) + ".png"), picture));
    }
    Result r = tool(with({"shot/s_%d.png", "--input-fps", "2", "--fps", "4", "out/f%d.png"}, kPlain));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("(8 frames, 32x18, 4 fps)"), std::string::npos) << r.out;
    for (int n = 1; n <= 8; ++n) {
        Image frame;
        ASSERT_TRUE(readPng(at("out/f" + std::to_string(n) + ".png"), frame)) << n;
        EXPECT_EQ(strongest(frame), n <= 4 ? 0 : 2) << n;
    }
    // The tool's path reaches the shell as "$0", so a path with spaces stays one word.
    const std::string pipe =
        "ffmpeg -v error -f lavfi -i color=lime:s=48x27:r=10:d=0.5 -f yuv4mpegpipe - | "
        "\"$0\" - --size 64x36 --frames 3 --set Break=0 --set Grain=0 piped.png";
    r = run({"sh", "-c", pipe, kTool.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    Image piped;
    ASSERT_TRUE(readPng(at("piped.png"), piped));
    EXPECT_EQ(strongest(piped), 1);

    r = tool({"shot/none_%03d.png", "o.mp4"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no picture shot/none_000.png to shot/none_004.png"), std::string::npos) << r.err;
    r = tool({"-", "o.mp4"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("needs --size"), std::string::npos) << r.err;
    r = tool({"-", "--size", "64x36", "--loop", "1", "o.mp4"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is read once"), std::string::npos) << r.err;
}

// Scripts read how far a render is without a terminal.
TEST_F(RenderClip, ScriptsReadProgressAndTheRenderer) {
    Result r = tool({"--size", "32x18", "--frames", "5", "--progress", "json", "f%d.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("{\"frame\":5,\"frames\":5,\"percent\":100.0,\"fps\":"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
    r = tool({"--size", "32x18", "--frames", "5", "--progress", "plain", "f%d.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("splinterix-render: frame 5 of 5 (100%), "), std::string::npos) << r.err;
    EXPECT_EQ(tool({"--progress", "bar", "f%d.png"}).status, 2);
    // Which OpenGL drew the frames.
    r = tool({"--size", "32x18", "--frames", "1", "--verbose", "v.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("splinterix-render: OpenGL 4."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" by "), std::string::npos) << r.err;
    // The machine's EGL devices (here the software renderer alone), listed and chosen.
    r = tool({"--gpu", "list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("0: ")) << r.out;
    r = tool({"--gpu", "0", "--size", "32x18", "--frames", "2", "--verbose", "gpu.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("splinterix-render: OpenGL 4."), std::string::npos) << r.err;
    r = tool({"--gpu", "99", "--size", "32x18", "gpu.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no such EGL device"), std::string::npos) << r.err;
}

// A strip shows frames spread over the render, first to last, each the render's own frame.
TEST_F(RenderClip, AStripShowsTheClipOverTime) {
    Result r = tool(
        {"--size", "32x18", "--frames", "30", "--hit", "0.3", "--strip", "3", "--no-labels", "strip.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("cell 2: 0.5 s\n"), std::string::npos) << r.out;  // frame 15 of 0..29 (rounded)
    Image strip;
    ASSERT_TRUE(readPng(at("strip.png"), strip));
    ASSERT_EQ(strip.width, 96);
    ASSERT_EQ(strip.height, 18);
    struct Cell {
        int index;
        std::vector<std::string> moment;
    };
    const Cell cells[] = {{0, {"--at", "0"}}, {1, {"--at", "0.5"}}, {2, {"--frames", "30"}}};
    for (const Cell& c : cells) {
        r = tool(with({"--size", "32x18", "--hit", "0.3", "cell.png"}, c.moment));
        ASSERT_EQ(r.status, 0) << r.err;
        Image cell;
        ASSERT_TRUE(readPng(at("cell.png"), cell));
        bool same = true;
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 32; ++x)
                same = same && std::equal(cell.at(x, y), cell.at(x, y) + 4, strip.at(c.index * 32 + x, y));
        EXPECT_TRUE(same) << "cell " << c.index;
    }
    EXPECT_EQ(tool({"--strip", "3", "s.mp4"}).status, 2);
    EXPECT_EQ(tool({"--strip", "1", "s.png"}).status, 2);
}

TEST_F(RenderClip, AQueueRendersEveryJobAndSkipsWhatIsDone) {
    std::ofstream(at("look.txt")) << "Tone = Ice\n";
    std::ofstream(at("show.txt")) << "# the show's clips\n"
                                     "--settings look.txt a.png\n"
                                     "--set 'Tone=Gold' \"b c.png\"  # a name with a space\n"
                                     "--set Tone=Icy bad.png\n"
                                     "\n"
                                     "--frames 3 seq/f%02d.png\n";
    Result r = tool({"--jobs", "show.txt", "--size", "32x18", "--frames", "2"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("jobs: 3 written, 0 skipped, 1 failed\n  failed: show.txt line 4 (bad.png)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("unknown choice \"Icy\""), std::string::npos) << r.err;
    for (const char* name : {"a.png", "b c.png", "seq/f01.png", "seq/f03.png"})
        EXPECT_TRUE(fs::exists(at(name))) << name;
    EXPECT_FALSE(fs::exists(at("seq/f04.png")));  // the job's own --frames wins
    Image a;
    ASSERT_TRUE(readPng(at("a.png"), a));
    EXPECT_EQ(a.width, 32);  // the queue's --size

    // Done jobs are skipped; one whose input changed after its output is rendered again.
    struct timeval later[2] = {{std::time(nullptr) + 10, 0}, {std::time(nullptr) + 10, 0}};
    ASSERT_EQ(utimes(at("look.txt").c_str(), later), 0);
    r = tool({"--jobs", "show.txt", "--skip-done", "--size", "32x18", "--frames", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("skipped b c.png"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("jobs: 1 written, 2 skipped, 1 failed"), std::string::npos) << r.out;

    std::ofstream(at("broken.txt")) << "a.png 'open\n";
    EXPECT_EQ(tool({"--jobs", "broken.txt"}).status, 2);
    EXPECT_EQ(tool({"--jobs", "show.txt", "out.png"}).status, 2);
}

// --skip-done skips only a file this very job made: a line that asks for another look, another
// --size on the queue's command line, or a file another command wrote since is rendered again;
// an unchanged job is skipped, and so is one whose command line changed only in how it speaks.
TEST_F(RenderClip, SkipDoneRendersAgainAJobThatAsksForSomethingElse) {
    const auto queue = [&](const char* first) {
        std::ofstream(at("show.txt")) << "--set Tone=" << first << " a.png\n--frames 3 seq/f%02d.png\n";
    };
    const auto run = [&](std::vector<std::string> more) {
        std::vector<std::string> args = {"--jobs", "show.txt", "--skip-done", "--frames", "2"};
        args.insert(args.end(), more.begin(), more.end());
        const Result r = tool(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    queue("Ice");
    EXPECT_NE(run({"--size", "32x18"}).find("jobs: 2 written, 0 skipped"), std::string::npos);
    const std::string ice = readFile(at("a.png"));
    EXPECT_NE(run({"--size", "32x18", "--progress", "plain"}).find("jobs: 0 written, 2 skipped"),
              std::string::npos);

    queue("Blood");
    std::string out = run({"--size", "32x18"});
    EXPECT_NE(out.find("wrote a.png"), std::string::npos) << out;
    EXPECT_NE(out.find("jobs: 1 written, 1 skipped"), std::string::npos) << out;
    EXPECT_FALSE(readFile(at("a.png")) == ice);

    out = run({"--size", "64x36"});
    EXPECT_NE(out.find("jobs: 2 written, 0 skipped"), std::string::npos) << out;
    Image a;
    ASSERT_TRUE(readPng(at("a.png"), a));
    EXPECT_EQ(a.width, 64);

    // Another command wrote a.png since: this job's record no longer describes it.
    const Result other = tool({"--size", "16x16", "--frames", "2", "a.png"});
    ASSERT_EQ(other.status, 0) << other.err;
    out = run({"--size", "64x36"});
    EXPECT_NE(out.find("jobs: 1 written, 1 skipped"), std::string::npos) << out;
    ASSERT_TRUE(readPng(at("a.png"), a));
    EXPECT_EQ(a.width, 64);
}

}  // namespace
}  // namespace splx::test
