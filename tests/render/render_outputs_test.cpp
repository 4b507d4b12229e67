// splinterix-render reads its inputs as a player shows them, refuses what it cannot do with a
// clear word, and writes videos that a player or a VJ host shows as the tool saw them.
#include <sys/stat.h>

#include "render/render_tool_fixture.h"

namespace splx::test {
namespace {

class RenderIo : public RenderToolTest {
protected:
    // A picture of one colour everywhere.
    void solid(const char* name, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
               std::uint8_t a) {
        Image image{w, h, {}};
        for (int i = 0; i < w * h; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, a});
        ASSERT_TRUE(writePng(at(name), image));
    }
    // One field of ffprobe's first video stream ("codec_name", "pix_fmt", "color_space", ...).
    std::string probe(const char* name, const char* field) {
        const Result r = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                              std::string("stream=") + field, "-of", "csv=p=0", at(name)});
        std::string out = r.out;
        while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
        return out;
    }
    // The first frame of a video as ffmpeg decodes it (with its alpha), row 0 at the bottom. Raw
    // pixels, not a PNG: a PNG would carry the video's gamma tag, which a reader applies.
    Image firstFrame(const char* name, int width, int height) {
        ffmpeg({"-i", at(name).string(), "-frames:v", "1", "-vf", "vflip", "-f", "rawvideo", "-pix_fmt",
                "rgba", at("frame.rgba").string()});
        Image image{width, height, {}};
        const std::string bytes = readFile(at("frame.rgba"));
        EXPECT_EQ(bytes.size(), std::size_t(width) * height * 4) << name;
        image.rgba.assign(bytes.begin(), bytes.end());
        image.rgba.resize(std::size_t(width) * height * 4);
        return image;
    }
};

// Settings under which the plug-in shows its input unchanged away from the break's middle.
const std::vector<std::string> kPlain = {"--set", "Break=0", "--set", "Contrast=1", "--set", "Grain=0"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.begin(), more.begin(), more.end());
    return args;
}

TEST_F(RenderIo, SemiTransparentInputsKeepTheirColours) {
    solid("logo.png", 32, 32, 100, 150, 200, 128);
    // The same picture as ProRes 4444, which keeps straight alpha too.
    ffmpeg({"-i", at("logo.png").string(), "-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt",
            "yuva444p10le", at("logo.mov").string()});
    for (const char* input : {"logo.png", "logo.mov"}) {
        const Result r = tool(with({"--frames", "1", input, "out.png"}, kPlain));
        ASSERT_EQ(r.status, 0) << r.err;
        Image out;
        ASSERT_TRUE(readPng(at("out.png"), out));
        const std::uint8_t* p = out.at(4, 20);
        const int want[4] = {100, 150, 200, 128};
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(p[k], want[k], 4) << input << " channel " << k;
    }
}

TEST_F(RenderIo, TurnedAndWidePixelVideosComeOutAsAPlayerShowsThem) {
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x32:rate=10", "-t", "0.3", "-c:v", "libx264", "-pix_fmt",
            "yuv420p", at("flat.mp4").string()});
    ffmpeg({"-i", at("flat.mp4").string(), "-c", "copy", "-metadata:s:v:0", "rotate=90",
            at("phone.mp4").string()});
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x32:rate=10", "-t", "0.3", "-vf", "setsar=2", "-c:v",
            "libx264", "-pix_fmt", "yuv420p", at("wide.mp4").string()});
    struct Case {
        const char* input;
        int width, height;
    };
    for (const Case& c : {Case{"phone.mp4", 32, 64}, Case{"wide.mp4", 128, 32}}) {
        const Result r = tool({"--frames", "1", c.input, "out.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        Image out;
        ASSERT_TRUE(readPng(at("out.png"), out));
        EXPECT_EQ(out.width, c.width) << c.input;
        EXPECT_EQ(out.height, c.height) << c.input;
    }
}

// What a player shows is what the tool drew: HD colours survive a BT.709 decode, and every video
// says how its samples are made.
TEST_F(RenderIo, VideosCarryTheirCodecAlphaAndColourTags) {
    solid("green.png", 1280, 720, 0, 251, 0, 255);
    Result r = tool(with({"--frames", "2", "green.png", "hd.mp4"}, kPlain));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probe("hd.mp4", "codec_name,color_space,color_transfer,color_primaries"),
              "h264,bt709,bt709,bt709");
    const Image hd = firstFrame("hd.mp4", 1280, 720);
    EXPECT_NEAR(hd.at(40, 600)[1], 251, 3);
    EXPECT_LE(hd.at(40, 600)[0], 4);
    // faststart: the index (moov) comes before the frames (mdat).
    const std::string bytes = readFile(at("hd.mp4"));
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));

    struct Case {
        const char* output;
        const char* codec;   // nullptr: the container's default
        const char* probed;  // codec_name,pix_fmt
    };
    const Case cases[] = {
        {"a.mov", nullptr, "hap,rgba"},     {"b.mov", "hap", "hap,rgb0"},
        {"c.mov", "hap-q", "hap,rgb0"},     {"d.mov", "prores4444", "prores,yuva444p12le"},
        {"e.webm", nullptr, "vp9,yuv420p"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--size", "64x32", "--frames", "3"};
        if (c.codec) args.insert(args.end(), {"--codec", c.codec});
        args.push_back(c.output);
        r = tool(args);
        ASSERT_EQ(r.status, 0) << c.output << ": " << r.err;
        EXPECT_EQ(probe(c.output, "codec_name,pix_fmt"), c.probed) << c.output;
        EXPECT_EQ(frameCount(c.output), 3) << c.output;
    }
    EXPECT_EQ(probe("d.mov", "color_space"), "bt709");
    // HAP's RGB: sRGB-coded BT.709 primaries (a MOV's colour atom holds no range).
    EXPECT_EQ(probe("a.mov", "color_space,color_transfer,color_primaries"), "gbr,iec61966-2-1,bt709");
    EXPECT_EQ(probe("e.webm", "color_space"), "bt709");
    // VP9 keeps its alpha beside the picture, which ffprobe says as a tag.
    const Result alpha = run({"ffprobe", "-v", "error", "-show_entries", "stream_tags=alpha_mode", "-of",
                              "csv=p=0", at("e.webm")});
    EXPECT_NE(alpha.out.find('1'), std::string::npos) << alpha.out;
}

// A HAP Alpha clip goes through ffmpeg and back with the plug-in's transparency.
TEST_F(RenderIo, HapAlphaRoundTripsItsAlpha) {
    solid("white.png", 16, 16, 255, 255, 255, 255);
    const Result r =
        tool(with({"white.png", "--frames", "1", "--set", "FX Opacity=0.5", "half.mov"}, kPlain));
    ASSERT_EQ(r.status, 0) << r.err;
    const Image back = firstFrame("half.mov", 16, 16);
    const std::uint8_t* p = back.at(2, 14);  // away from the crushed middle
    EXPECT_NEAR(p[3], 128, 3);
    EXPECT_GE(p[0], 250);
    // --background flattens it: opaque, over black.
    const Result flat = tool(with({"white.png", "--frames", "1", "--set", "FX Opacity=0.5", "--background",
                                   "#000000", "--codec", "prores4444", "flat.mov"},
                                  kPlain));
    ASSERT_EQ(flat.status, 0) << flat.err;
    const Image f = firstFrame("flat.mov", 16, 16);
    EXPECT_EQ(f.at(2, 14)[3], 255);
    EXPECT_NEAR(f.at(2, 14)[0], 128, 4);
}

TEST_F(RenderIo, WhatCannotBeDoneIsRefusedWithItsReason) {
    solid("long.png", 20000, 4, 10, 20, 30, 255);
    { std::ofstream(at("bad.mp4")) << "not a video"; }
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.2", at("tone.wav").string()});
    fs::create_directory(at("taken.png"));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // (Malformed command lines, exit 2, are in render_tool_test.cpp.)
    const Case cases[] = {
        {{"long.png", "out.png"}, 1, "larger than a render (8192 on a side); scale the picture to 8192"},
        {{"--size", "200x4", "long.png", "out.png"}, 1, "larger than this OpenGL takes"},
        {{"tone.wav", "out.png"}, 1, "is a sound file"},
        {{"--size", "16x16", "--frames", "1", "taken.png"}, 1, "taken.png: Is a directory"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> before = files();
        const Result r = tool(c.args);
        EXPECT_EQ(r.status, c.status) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos)
            << "wanted \"" << c.message << "\", got: " << r.err;
        EXPECT_EQ(files(), before) << c.message;
    }
    // A video that ffmpeg cannot read names its path once.
    const Result bad = tool({"bad.mp4", "out.png"});
    EXPECT_EQ(bad.status, 1);
    const std::size_t first = bad.err.find("bad.mp4");
    ASSERT_NE(first, std::string::npos) << bad.err;
    EXPECT_EQ(bad.err.find("bad.mp4", first + 1), std::string::npos) << bad.err;
}

TEST_F(RenderIo, CommandLineEdgesAndWriteErrors) {
    // "--" ends the options: a file may start with '-'.
    Result r = tool({"--size", "16x16", "--frames", "1", "--", "-dash.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(at("-dash.png")));
    // A full standard output is a failure.
    r = run({"sh", "-c", "\"$0\" --list-params > /dev/full", kTool.string()});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("cannot write the standard output"), std::string::npos) << r.err;
    // The longest name a file system takes is written, though its temporary name would be longer.
    const std::string longName = std::string(251, 'n') + ".png";
    r = tool({"--size", "16x16", "--frames", "1", longName});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(at(longName)));
    // The temporary files of killed renders (this version's, whose process is gone, and the plain
    // ".part" of earlier ones) are named, not touched; a live render's is not named.
    for (const char* left : {"kept.png.part", "kept.png.999999999-0a1b2c.part"})
        std::ofstream(at(left)) << "left over";
    const std::string live = "kept.png." + std::to_string(getpid()) + "-0a1b2c.part";
    std::ofstream(at(live)) << "being written";
    r = tool({"--size", "16x16", "--frames", "1", "kept.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("kept.png.999999999-0a1b2c.part is left from a render that was killed (and 1 more"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find(live), std::string::npos) << r.err;
    EXPECT_EQ(readFile(at("kept.png.part")), "left over");
}

// Ctrl-C on a still far into the timeline stops it: frames are not only queued.
TEST_F(RenderIo, InterruptingALongStillWritesNothing) {
    const pid_t pid = start({kTool.string(), "--size", "320x180", "--at", "120", "late.png"});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(pid, SIGINT);
    const Result r = wait(pid);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(at("late.png")));
}

// A moving look from a hand-written file: each frame is the still look of the ramp's value then,
// and --save-settings writes what reads back to the same render.
TEST_F(RenderIo, SettingsFilesAndRampsMoveALook) {
    {
        std::ofstream(at("look.txt"))
            << "# a look that moves\nTone = Ice\nramp Shift = 0:10, 0.2:90  # slides\n";
    }
    struct Case {
        const char* at;
        const char* shift;
    };
    for (const Case& c : {Case{"0", "10"}, Case{"0.1", "50"}, Case{"0.3", "90"}}) {
        Result r = tool({"--size", "64x36", "--settings", "look.txt", "--save-settings", "saved.txt", "--at",
                         c.at, "moving.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        r = tool({"--size", "64x36", "--set", "Tone=Ice", "--set", std::string("Shift=") + c.shift, "--at",
                  c.at, "still.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(readFile(at("moving.png")) == readFile(at("still.png"))) << "at " << c.at;
        r = tool({"--size", "64x36", "--settings", "saved.txt", "--at", c.at, "again.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(readFile(at("moving.png")) == readFile(at("again.png"))) << readFile(at("saved.txt"));
    }
    const Result tone = tool({"--ramp", "Tone=0:1,1:2", "--size", "16x16", "t.png"});
    EXPECT_EQ(tone.status, 2);
    EXPECT_NE(tone.err.find("moves a number"), std::string::npos) << tone.err;
}

// A small render with --show-size looks like the big render shrunk: closer to it than the same
// small render without the option.
TEST_F(RenderIo, APreviewOfTheShowLooksLikeTheShowShrunk) {
    const std::vector<std::string> look = {"--set",         "Shift=60", "--set",   "Chromatic=12", "--set",
                                           "Crack Width=6", "--set",    "Grain=0", "--at",         "0.5"};
    ASSERT_EQ(tool(with({"--size", "640x360", "big.png"}, look)).status, 0);
    ASSERT_EQ(tool(with({"--size", "160x90", "--show-size", "640x360", "preview.png"}, look)).status, 0);
    ASSERT_EQ(tool(with({"--size", "160x90", "plain.png"}, look)).status, 0);
    // The big render shrunk by ffmpeg's area average, as a viewer would see it at that size.
    ffmpeg({"-i", at("big.png").string(), "-vf", "scale=160:90:flags=area", at("shrunk.png").string()});
    Image shrunk, preview, plain;
    ASSERT_TRUE(readPng(at("shrunk.png"), shrunk));
    ASSERT_TRUE(readPng(at("preview.png"), preview));
    ASSERT_TRUE(readPng(at("plain.png"), plain));
    const auto distance = [&](const Image& a) {
        double sum = 0;
        for (std::size_t i = 0; i < a.rgba.size(); ++i) sum += std::abs(int(a.rgba[i]) - int(shrunk.rgba[i]));
        return sum / double(a.rgba.size());
    };
    const double withShow = distance(preview), without = distance(plain);
    EXPECT_LT(withShow, without * 0.7) << "preview " << withShow << ", plain " << without;
    EXPECT_LT(withShow, 12.0);
}

// The host's preferences file that only names a preset renders that preset, said by name; a setup
// with more slices than the plug-in breaks is said too.
TEST_F(RenderIo, SlicesFollowThePresetTheHostNamesAndSayTheirLimit) {
    const fs::path host = at("Resolume Arena");
    fs::create_directories(host / "Preferences");
    fs::create_directories(host / "Presets" / "Advanced Output");
    fs::copy_file(kExampleSetup, host / "Presets" / "Advanced Output" / "Show.xml");
    {
        std::ofstream(host / "Preferences" / "AdvancedOutput.xml")
            << "<XmlState><ScreenSetup name=\"ScreenSetup\" "
               "presetFile=\"Show\"><versionInfo/></ScreenSetup></XmlState>";
    }
    Result r = tool({"--size", "64x36", "--frames", "2", "--slices",
                     (host / "Preferences" / "AdvancedOutput.xml").string(), "pointer.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("names the preset \"Show\": its slices come from"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Presets/Advanced Output/Show.xml"), std::string::npos) << r.err;
    r = tool({"--size", "64x36", "--frames", "2", "--slices", kExampleSetup, "direct.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(at("pointer.png")) == readFile(at("direct.png")));

    // 1100 copies of one slice.
    std::string text = readFile(kExampleSetup);
    const std::size_t from = text.find("<Slice "), to = text.find("</Slice>", from) + 8;
    ASSERT_NE(from, std::string::npos);
    const std::string slice = text.substr(from, to - from);
    std::string many;
    for (int i = 0; i < 1100; ++i) many += slice;
    text.insert(to, many);
    { std::ofstream(at("many.xml")) << text; }
    r = tool({"--size", "64x36", "--frames", "1", "--slices", "many.xml", "many.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("the plug-in breaks at most 1024"), std::string::npos) << r.err;
}

// The slices are read once, as the render starts: a setup file rewritten during the render
// changes none of its frames. A stand-in ffmpeg holds the input video after two frames while the
// file is rewritten, for longer than the plug-in takes to notice a changed setup file.
TEST_F(RenderIo, RewritingTheSlicesFileMidRenderChangesNoFrame) {
    const std::string original = readFile(kExampleSetup);
    std::string allOff = original;  // no screen or slice enabled: the plug-in breaks the whole frame
    const std::string enabled = "name=\"Enabled\" T=\"BOOL\" default=\"1\" value=\"1\"";
    for (std::size_t i = 0; (i = allOff.find(enabled, i)) != std::string::npos; i += enabled.size())
        allOff[i + enabled.size() - 2] = '0';
    ASSERT_NE(allOff, original);
    { std::ofstream(at("setup.xml")) << original; }
    // A still look on a still picture, losslessly stored: every frame of the render is the same.
    ffmpeg({"-f", "lavfi", "-i", "smptebars=size=64x36:rate=30", "-t", "1", "-c:v", "ffv1", at("bars.mkv")});
    const std::vector<std::string> look = {"--set",   "Grain=0", "--set",
                                           "Shake=0", "--set",   "Hit On Clip Start=off"};

    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    const auto onPath = [&](const char* name) {
        for (std::size_t from = 0, end; from <= path.size(); from = end + 1) {
            end = std::min(path.find(':', from), path.size());
            const fs::path candidate = fs::path(path.substr(from, end - from)) / name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        return fs::path(name);
    };
    const fs::path bin = at("bin");
    fs::create_directory(bin);
    fs::create_symlink(onPath("ffprobe"), bin / "ffprobe");
    {
        // Two 64x36 RGBA frames, then the rest once ./go appears.
        std::ofstream(bin / "ffmpeg") << "#!/bin/sh\nPATH='" << path << "'\n'" << onPath("ffmpeg").string()
                                      << "' \"$@\" | { dd bs=18432 count=1 iflag=fullblock 2>/dev/null; "
                                         "touch held; while [ ! -e go ]; do sleep 0.02; done; cat; }\n";
    }
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);

    auto args = with({"--frames", "8", "--slices", "setup.xml", "bars.mkv", "f%02d.png"}, look);
    args.insert(args.begin(), kTool.string());
    const pid_t pid = start(args, bin.c_str());
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 3000 && !fs::exists(at("held")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool held = fs::exists(at("held"));
    if (held) {
        { std::ofstream(at("setup.xml")) << allOff; }
        // The plug-in looks at a setup file it reads once a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    }
    { std::ofstream(at("go")); }
    Result r = wait(pid);
    ASSERT_TRUE(held) << "the render never reached its input: " << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string first = readFile(at("f01.png"));
    for (const char* frame : {"f02.png", "f03.png", "f04.png", "f05.png", "f06.png", "f07.png", "f08.png"})
        EXPECT_TRUE(readFile(at(frame)) == first) << frame << " differs from the first frame";

    // The rewritten file does change the picture.
    r = tool(with({"--frames", "1", "--slices", "setup.xml", "bars.mkv", "off%02d.png"}, look));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("has no enabled slice"), std::string::npos) << r.err;
    EXPECT_FALSE(readFile(at("off01.png")) == first);
}

// Inputs as a player shows them: an untagged video in the matrix players assume for its height, a
// WebM's alpha (the tool's own too), an NTSC rate as its exact ratio, a damaged picture named.
TEST_F(RenderIo, InputsAreReadAsPlayersShowThem) {
    // (200,100,50) in YUV: untagged with BT.709 just above 576 lines and with BT.601 at 576, and
    // tagged BT.709 below.
    const std::string colour = "color=0xC86432:rate=30:size=";
    ffmpeg({"-f", "lavfi", "-i", colour + "64x578", "-frames:v", "2", "-vf",
            "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p", "-c:v", "libx264", at("hd.mp4")});
    ffmpeg({"-f", "lavfi", "-i", colour + "64x576", "-frames:v", "2", "-vf",
            "scale=out_color_matrix=bt601:out_range=tv,format=yuv420p", "-c:v", "libx264", at("sd.mp4")});
    ffmpeg({"-f", "lavfi", "-i", colour + "64x360", "-frames:v", "2", "-vf",
            "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p", "-c:v", "libx264", "-colorspace",
            "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", at("tagged.mp4")});
    ASSERT_EQ(probe("hd.mp4", "color_space"), "unknown");
    for (const char* input : {"hd.mp4", "sd.mp4", "tagged.mp4"}) {
        const Result r =
            tool(with({"--size", "64x36", "--fit", "stretch", "--frames", "1", input, "out.png"}, kPlain));
        ASSERT_EQ(r.status, 0) << input << ": " << r.err;
        Image out;
        ASSERT_TRUE(readPng(at("out.png"), out));
        const int want[3] = {200, 100, 50};
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out.at(4, 4)[k], want[k], 5) << input << " channel " << k;
    }

    // Half-transparent VP9: ffmpeg's and the tool's own.
    ffmpeg({"-f", "lavfi", "-i", "color=0x64c832@0.5:size=64x32,format=rgba", "-frames:v", "2", "-c:v",
            "libvpx-vp9", "-pix_fmt", "yuva420p", at("half.webm")});
    solid("white.png", 16, 16, 255, 255, 255, 255);
    Result r = tool(with({"white.png", "--frames", "2", "--set", "FX Opacity=0.5", "own.webm"}, kPlain));
    ASSERT_EQ(r.status, 0) << r.err;
    struct Alpha {
        const char* input;
        int x, y;
    };
    for (const Alpha& a : {Alpha{"half.webm", 4, 4}, Alpha{"own.webm", 2, 14}}) {
        r = tool(with({"--frames", "1", a.input, "out.png"}, kPlain));
        ASSERT_EQ(r.status, 0) << a.input << ": " << r.err;
        Image out;
        ASSERT_TRUE(readPng(at("out.png"), out));
        EXPECT_NEAR(out.at(a.x, a.y)[3], 128, 8) << a.input;
    }

    // 30000/1001 stays so from the input to the output, and --fps takes a ratio.
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x18:rate=30000/1001", "-t", "0.2", "-pix_fmt", "yuv420p",
            at("ntsc.mp4")});
    r = tool({"--frames", "3", "ntsc.mp4", "ntsc-out.mp4"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probe("ntsc-out.mp4", "r_frame_rate"), "30000/1001");
    r = tool({"--fps", "24000/1001", "--size", "32x16", "--frames", "3", "film.mov"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probe("film.mov", "r_frame_rate"), "24000/1001");

    // A JPEG cut short: rendered as ffmpeg decodes it, and said.
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x64", "-frames:v", "1", at("full.jpg")});
    { std::ofstream(at("cut.jpg"), std::ios::binary) << readFile(at("full.jpg")).substr(0, 1500); }
    r = tool({"--frames", "1", "cut.jpg", "cut.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: cut.jpg is damaged (ffmpeg: "), std::string::npos) << r.err;
    r = tool({"--frames", "1", "full.jpg", "full.png"});
    EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
    // A video cut short loses the frames after the cut: a failure, not a held last frame.
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x64:rate=10", "-t", "4", "-c:v", "libx264", "-g", "5", "-bf",
            "0", "-pix_fmt", "yuv420p", at("whole.mkv")});
    const std::string clip = readFile(at("whole.mkv"));
    { std::ofstream(at("cut.mkv"), std::ios::binary) << clip.substr(0, clip.size() / 2); }
    r = tool({"--size", "32x32", "cut.mkv", "cut.mp4"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot read the video cut.mkv: it is damaged"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(at("cut.mp4")));
}

// The value a note says counts is the one drawn: a --set after a --ramp, a --sheet over a ramp.
TEST_F(RenderIo, TheValueThatCountsIsTheOneDrawn) {
    const std::vector<std::string> common = {"--size", "32x18", "--frames", "2", "--set", "Explode=0.5"};
    ASSERT_EQ(tool(with({"--set", "Shift=10", "single.png"}, common)).status, 0);
    Result r = tool(with({"--ramp", "Shift=0:80", "--set", "Shift=10", "later.png"}, common));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("--ramp \"Shift=0:80\" is overridden by --set \"Shift=10\""), std::string::npos)
        << r.err;
    EXPECT_TRUE(readFile(at("later.png")) == readFile(at("single.png")));
    r = tool(with({"--ramp", "Shift=0:80", "--sheet", "Shift=10", "--no-labels", "sheet.png"}, common));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(at("sheet.png")) == readFile(at("single.png")));
}

// Small mistakes, said as a user expects: where, why, and with the exit status of their kind.
TEST_F(RenderIo, SmallMistakesAreSaidWhereTheyAre) {
    { std::ofstream(at("bom.txt"), std::ios::binary) << "\xEF\xBB\xBFTone = Ice\n"; }
    { std::ofstream(at("bad.txt")) << "# a look\nTone = Icy\n"; }
    { std::ofstream(at("ramps.txt")) << "ramp Shift = 0:500\n"; }
    // What stays on the command line: the files a render reads, and the commands of their own.
    { std::ofstream(at("audio.txt")) << "Tone = Ice\n--audio song.wav\n"; }
    { std::ofstream(at("slices.txt")) << "--slices setup.xml\n"; }
    { std::ofstream(at("font.txt")) << "# captions\n\n--font big.ttf\n"; }
    { std::ofstream(at("list.txt")) << "Tone = Ice\n--list-params\n"; }
    { std::ofstream(at("gpus.txt")) << "--gpu 0\n--gpu list\n"; }
    ASSERT_EQ(::mkfifo(at("fifo.xml").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;  // on standard error, once
    };
    const Case cases[] = {
        {{"--settings", "bom.txt"}, 0, ""},
        {{"--settings", "bad.txt"}, 1, "bad.txt line 2: unknown choice \"Icy\" for Tone"},
        {{"--settings", "nothere.txt"}, 2, "cannot read nothere.txt: No such file or directory"},
        {{"--settings", "ramps.txt"}, 2, "ramps.txt line 1: Shift takes values from 0 to 200, not 500"},
        {{"--ramp", "Shift=0:-5"}, 2, "--ramp: Shift takes values from 0 to 200, not -5"},
        {{"--ramp", "Shift=0:500"}, 2, "--ramp: Shift takes values from 0 to 200, not 500"},
        {{"--set", "Shift=0x10"}, 1, "Shift takes a number from 0 to 200, not \"0x10\""},
        {{"--size", "320x180", "--show-size", "32x18", "--set", "Shift=150"},
         0,
         "\"Shift\" would be 1500 at this size; it takes 200 at most"},
        {{"--set", "Target=Each Slice", "--set", "Preset File=/nonexistent/x.xml"},
         1,
         "cannot read /nonexistent/x.xml"},
        {{"--set", "Target=Each Slice", "--set", "Preset File=fifo.xml"},
         2,
         "\"Preset File\" fifo.xml is a named pipe, not a screen-setup file"},
        {{"--sheet", "Target=Whole Frame,Each Slice", "--set", "Preset File=fifo.xml"},
         2,
         "\"Preset File\" fifo.xml is a named pipe, not a screen-setup file"},
        {{"--set", "Hit On Beat=4 Beats"}, 0, "\"Hit On Beat\" runs at 120 BPM"},
        {{"--settings", "audio.txt"}, 2, "audio.txt line 2: --audio cannot be in a settings file"},
        {{"--settings", "slices.txt"}, 2, "slices.txt line 1: --slices cannot be in a settings file"},
        {{"--settings", "font.txt"}, 2, "font.txt line 3: --font cannot be in a settings file"},
        {{"--settings", "list.txt"}, 2, "list.txt line 2: --list-params cannot be in a settings file"},
        {{"--settings", "gpus.txt"}, 2, "gpus.txt line 2: --gpu list cannot be in a settings file"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--size", "16x16", "--frames", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("out.png");
        const Result r = tool(args);
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::size_t first = r.err.find(c.message);
        EXPECT_NE(first, std::string::npos) << "wanted \"" << c.message << "\", got: " << r.err;
        if (*c.message) {
            EXPECT_EQ(r.err.find(c.message, first + 1), std::string::npos) << r.err;
        }
        EXPECT_EQ(fs::exists(at("out.png")), c.status == 0);
        fs::remove(at("out.png"));
    }

    // A reader that stops early ends the listing quietly.
    std::string text = readFile(kExampleSetup);
    const std::size_t from = text.find("<Slice "), to = text.find("</Slice>", from) + 8;
    ASSERT_NE(from, std::string::npos);
    std::string many;
    for (int i = 0; i < 3000; ++i) many += text.substr(from, to - from);
    text.insert(to, many);
    { std::ofstream(at("big.xml")) << text; }
    const Result head = run(
        {"bash", "-c", "set -o pipefail; \"$0\" --list-slices big.xml | head -1 >/dev/null", kTool.string()});
    EXPECT_EQ(head.status, 0) << head.err;
    EXPECT_EQ(head.err, "");
}

}  // namespace
}  // namespace splx::test
