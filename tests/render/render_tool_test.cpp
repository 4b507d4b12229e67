// splinterix-render end to end: the built tool run as a user runs it, on tiny inputs, with ffmpeg
// and ffprobe from the system for the video checks.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "headless/png_io.h"

extern char** environ;

namespace splx::test {
namespace {

namespace fs = std::filesystem;

// The tool is built beside the plug-in module, in the build folder's tools/.
const fs::path kTool = fs::path(SPLX_MODULE_PATH).parent_path() / "tools/splinterix-render/splinterix-render";
const std::string kExampleSetup = std::string(SPLX_SOURCE_DIR) + "/examples/stage-two-screens.xml";

struct Result {
    int status = -1;
    std::string out, err;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class RenderToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kTool)) << kTool << " is not built";
        char pattern[] = "/tmp/splx-render-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs a program from an argument vector in the test folder; PATH may be replaced.
    Result run(std::vector<std::string> argv, const char* path = nullptr) {
        const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (!path || std::string_view(*e).substr(0, 5) != "PATH=") env.emplace_back(*e);
        if (path) env.push_back(std::string("PATH=") + path);
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        for (auto& e : env) envp.push_back(e.data());
        args.push_back(nullptr);
        envp.push_back(nullptr);
        const std::string cwd = fs::current_path();
        fs::current_path(dir_);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
        fs::current_path(cwd);
        posix_spawn_file_actions_destroy(&actions);
        Result r;
        if (rc != 0) return r;
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = readFile(out);
        r.err = readFile(err);
        fs::remove(out);
        fs::remove(err);
        return r;
    }
    Result tool(std::vector<std::string> args, const char* path = nullptr) {
        args.insert(args.begin(), kTool.string());
        return run(std::move(args), path);
    }
    // What the test folder holds, by name.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path at(const char* name) const { return dir_ / name; }

    fs::path dir_;
};

TEST_F(RenderToolTest, RendersAStillOfTheTestPictureToPng) {
    const Result r = tool({"--size", "64x36", "still.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    Image image;
    std::string error;
    ASSERT_TRUE(readPng(at("still.png"), image, &error)) << error;
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 36);
    EXPECT_EQ(files(), std::vector<std::string>{"still.png"});
    EXPECT_TRUE(r.err.empty()) << r.err;  // no progress bar when stderr is not a terminal
}

TEST_F(RenderToolTest, TenFramesGoToMp4AndComeBackThroughFfmpegAsRendered) {
    // No grain: noise is what a codec loses most of at this size.
    const std::vector<std::string> common = {"--size", "64x36", "--frames", "10", "--hit", "0.1", "--set", "Grain=0"};
    auto args = common;
    args.push_back("clip.mp4");
    Result r = tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    args = common;
    args.push_back("frame%02d.png");
    r = tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(at("frame10.png")));

    r = run({"ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=width,height,nb_read_frames", "-of",
             "csv=p=0", at("clip.mp4")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "64,36,10\n");

    // Decoded back, every frame is the frame written as PNG, the same way up, up to the codec's
    // loss (about 12 per channel at this size; an upside-down frame is about 90, most others 20 to 100).
    r = run({"ffmpeg", "-v", "error", "-i", at("clip.mp4"), "-f", "rawvideo", "-pix_fmt", "rgb24", "-vf", "vflip",
             at("back.rgb")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string back = readFile(at("back.rgb"));
    const std::size_t frameBytes = 64 * 36 * 3;
    ASSERT_EQ(back.size(), 10 * frameBytes);
    for (int f = 0; f < 10; ++f) {
        Image png;
        char name[32];
        std::snprintf(name, sizeof name, "frame%02d.png", f + 1);
        ASSERT_TRUE(readPng(at(name), png));
        double sum = 0;
        for (std::size_t p = 0; p < 64 * 36; ++p)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(png.rgba[p * 4 + c]) - int(std::uint8_t(back[f * frameBytes + p * 3 + c])));
        EXPECT_LT(sum / (64 * 36 * 3), 20.0) << "frame " << f + 1;
    }
}

TEST_F(RenderToolTest, SetErrorsNameTheValidChoicesAndWriteNothing) {
    struct Case {
        const char* setting;
        const char* message;
    };
    const Case cases[] = {
        {"Brake Time=1", "unknown parameter \"Brake Time\"; the parameters are: Target, Slices"},
        {"Tone=Icy", "unknown choice \"Icy\" for Tone; choose one of: Original, Mono, Pink Blue, Ice,"},
        {"Target=Each", "choose one of: Whole Frame, Each Slice"},
        {"Break Time=5", "Break Time ranges from 0.03 to 3"},
        {"Seed=2.5", "Seed takes a whole number from 0 to 999"},
        {"Shift=wide", "Shift takes a number from 0 to 200"},
        {"Hit On Beat=3", "choose one of: Off, 16 Beats, 8 Beats, 4 Beats, 2 Beats, 1 Beat"},
        {"Hit On Clip Start=maybe", "is on or off"},
        {"Color A=#12345", "Color A takes a colour as #RRGGBB"},
        {"Hit=1", "--hit"},
        {"Tone", "NAME=VALUE"},
    };
    for (const Case& c : cases) {
        const Result r = tool({"--size", "64x36", "--set", c.setting, "out.png"});
        EXPECT_EQ(r.status, 1) << c.setting;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.setting << " gave: " << r.err;
        EXPECT_TRUE(files().empty()) << c.setting;
    }
    // Names and choices ignore case; colours, switches and texts take their own forms.
    const Result ok = tool({"--size", "64x36", "--frames", "2", "--set", "break time=0.8", "--set", "tone=ice", "--set",
                         "Color A=#1B1464", "--set", "Color B=ffc8f080", "--set", "New Pattern On Hit=off", "--set",
                         "Name Filter=Panel; Star", "out.png"});
    EXPECT_EQ(ok.status, 0) << ok.err;
}

TEST_F(RenderToolTest, FailuresExitNonZeroAndLeaveNoOutput) {
    std::ofstream(at("garbage.png")) << "not a picture";
    std::ofstream(at("garbage.jpg")) << "not a picture either";
    struct Case {
        std::vector<std::string> args;
        const char* path;  // PATH for the run; nullptr keeps the test's
        const char* message;
    };
    const Case cases[] = {
        {{"missing.png", "out.png"}, nullptr, "cannot read missing.png"},
        {{"garbage.png", "out.png"}, nullptr, "cannot read the picture"},
        {{"garbage.jpg", "out.mp4"}, nullptr, "garbage.jpg"},
        {{"--frames", "3", "--size", "64x36", "out.mp4"}, "/nonexistent", "ffmpeg not found"},
        {{"--frames", "3", "--size", "64x36", "--module", "missing.so", "out.png"}, nullptr, "cannot load the plug-in"},
        {{"--frames", "3", "--size", "64x36", "--module", "garbage.png", "out.png"}, nullptr, "cannot load the plug-in"},
        {{"--size", "64x36", "out.webm"}, nullptr, "must end in .png"},
        {{"--size", "64x36", "out%d%d.png"}, nullptr, "one %d"},
        {{"--slices", "garbage.png", "out.png"}, nullptr, "not a screen setup"},
    };
    for (const Case& c : cases) {
        const Result r = tool(c.args, c.path);
        EXPECT_NE(r.status, 0) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << "wanted \"" << c.message << "\", got: " << r.err;
        EXPECT_EQ(files(), (std::vector<std::string>{"garbage.jpg", "garbage.png"})) << c.message;
    }
}

TEST_F(RenderToolTest, SlicesOfTheExampleSetupAreListedAndBrokenEach) {
    Result r = tool({"--list-slices", kExampleSetup});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2 screens, composition 1920x1080, 6 slices"), std::string::npos) << r.out;
    // Name, screen, enabled, points, rectangular.
    for (const char* row : {"Center Tilt       1      yes       4  yes", "Star              2      yes      10  no",
                            "Spare             2       no       4  yes"})
        EXPECT_NE(r.out.find(row), std::string::npos) << row << " not in:\n" << r.out;

    r = tool({"--size", "96x54", "--slices", kExampleSetup, "slices.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = tool({"--size", "96x54", "whole.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(readFile(at("slices.png")), readFile(at("whole.png")));
}

TEST_F(RenderToolTest, TheSameCommandGivesTheSameBytes) {
    Result r = run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=55:sample_rate=44100:duration=1",
                 at("bass.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    struct Command {
        std::vector<std::string> args;
        const char* extension;
    };
    const Command commands[] = {
        {{"--size", "64x36", "--frames", "12", "--hit", "0.1,0.25", "--bpm", "128", "--set", "Hit On Beat=1 Beat",
          "--audio", "bass.wav", "--set", "Tone=Pink Blue"},
         ".mp4"},
        {{"--size", "64x36", "--frames", "4", "--slices", kExampleSetup, "--set", "Explode=0.6"}, ".png"},
    };
    for (const Command& c : commands) {
        std::string bytes[2];
        for (int i = 0; i < 2; ++i) {
            const std::string name = "run" + std::to_string(i) + c.extension;
            auto args = c.args;
            args.push_back(name);
            r = tool(args);
            ASSERT_EQ(r.status, 0) << r.err;
            bytes[i] = readFile(at(name.c_str()));
        }
        EXPECT_FALSE(bytes[0].empty());
        EXPECT_TRUE(bytes[0] == bytes[1]) << c.extension << " output differs between two runs";
    }
}

}  // namespace
}  // namespace splx::test
