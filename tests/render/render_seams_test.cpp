// The render tool's rooms each on their own: the parser's request, the plan made from it, the
// plug-in driven into a recording sink, and the sinks writing through a stand-in ffmpeg.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "splinterix-render/commands/jobs.h"
#include "splinterix-render/drive/input.h"
#include "splinterix-render/drive/progress.h"
#include "splinterix-render/drive/render_values.h"
#include "splinterix-render/drive/session.h"
#include "splinterix-render/plan/plan.h"
#include "splinterix-render/request/options.h"
#include "splinterix-render/request/param_names.h"
#include "splinterix-render/request/settings_file.h"
#include "splinterix-render/request/slice_source.h"
#include "splinterix-render/write/output.h"
#include "splinterix-render/write/output_files.h"
#include "splinterix-render/write/saved_render.h"

namespace splx::test {
namespace {

namespace fs = std::filesystem;

bool parse(std::vector<std::string> args, RenderOptions& o, std::string& error) {
    args.insert(args.begin(), "splinterix-render");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    o = RenderOptions{};
    return parseCommandLine(int(argv.size()), argv.data(), o, error);
}

bool planOf(const RenderOptions& o, RenderPlan& plan, std::string& error, const InputInfo& input = {}) {
    plan = RenderPlan{};
    return planOutput(o, plan, error) && planFrames(o, input, plan, error) == 0;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder of the test's own, removed with everything in it.
struct TempFolder {
    fs::path path;
    TempFolder() {
        char pattern[] = "/tmp/splx seams-XXXXXX";  // a space: paths with spaces work everywhere
        path = mkdtemp(pattern) ? fs::path(pattern) : fs::path();
    }
    ~TempFolder() { fs::remove_all(path); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// --- parse --------------------------------------------------------------------------------------

std::string rampText(const Ramp& r) {
    std::ostringstream s;
    s << r.name << ":";
    for (std::size_t k = 0; k < r.keys.size(); ++k)
        s << " " << r.keys[k].first << "=" << r.valueTexts[k] << (r.held[k] ? " (held)" : "");
    return s.str();
}

// Each command line's decisions: the command chosen, the output read once, settings and ramps as
// typed values with where they were given, times in seconds.
TEST(SeamParse, ACommandLineBecomesItsDecisions) {
    using K = OutputKind;
    struct Case {
        std::vector<std::string> args;
        Command command;
        bool known;  // the output's kind is one of the kinds
        K kind;
        std::vector<std::string> settings;  // "name|value|origin"
        std::vector<std::string> ramps;     // rampText
        std::vector<double> hits;
        double duration;
    };
    const Case cases[] = {
        {{"--help", "o.mp4"}, Command::Help, true, K::Mp4, {}, {}, {}, -1},
        {{"--list-params", "--jobs", "q.txt"}, Command::Jobs, false, K::Png, {}, {}, {}, -1},
        {{"--gpu", "list"}, Command::ListGpus, false, K::Png, {}, {}, {}, -1},
        {{"--check", "o.webm"}, Command::Check, true, K::Webm, {}, {}, {}, -1},
        {{"f_%04d.png"}, Command::Render, true, K::PngSequence, {}, {}, {}, -1},
        {{"clip.MOV"}, Command::Render, true, K::Mov, {}, {}, {}, -1},
        {{"--set", "Tone=Ice", "--set", "Color A=#102030", "o.png"},
         Command::Render,
         true,
         K::Png,
         {"Tone|Ice|--set \"Tone=Ice\"", "Color A|#102030|--set \"Color A=#102030\""},
         {},
         {},
         -1},
        {{"--bpm", "120", "--ramp", "Seed=0:1 hold,1bar:2 hold,2bars:3", "--duration", "2bars", "o.gif"},
         Command::Render,
         true,
         K::Gif,
         {},
         {"Seed: 0=1 (held) 2=2 (held) 4=3"},
         {},
         4},
        {{"--ramp", "Tone=0:Ice hold, 1.5:Blood", "o.mp4"},
         Command::Render,
         true,
         K::Mp4,
         {},
         {"Tone: 0=Ice (held) 1.5=Blood"},
         {},
         -1},
        // Beats count from the first downbeat; seconds stay seconds.
        {{"--bpm", "120", "--downbeat", "0.25", "--hit", "1b,1bar,3", "o.mp4"},
         Command::Render,
         true,
         K::Mp4,
         {},
         {},
         {0.75, 2.25, 3},
         -1},
        {{"--bpm", "90", "--duration", "4b", "o.mp4"}, Command::Render, true, K::Mp4, {}, {}, {}, 8.0 / 3},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& a : c.args) trace += a + " ";
        SCOPED_TRACE(trace);
        RenderOptions o;
        std::string error;
        ASSERT_TRUE(parse(c.args, o, error)) << error;
        EXPECT_EQ(o.command, c.command);
        EXPECT_EQ(o.target.known, c.known) << o.target.error;
        if (c.known) {
            EXPECT_EQ(o.target.kind, c.kind);
        }
        std::vector<std::string> settings, ramps;
        for (const Setting& s : o.settings) settings.push_back(s.name + "|" + s.value + "|" + s.origin);
        for (const Ramp& r : o.ramps) ramps.push_back(rampText(r));
        EXPECT_EQ(settings, c.settings);
        EXPECT_EQ(ramps, c.ramps);
        ASSERT_EQ(o.hits.size(), c.hits.size());
        for (std::size_t k = 0; k < c.hits.size(); ++k) EXPECT_DOUBLE_EQ(o.hits[k], c.hits[k]);
        EXPECT_DOUBLE_EQ(o.duration, c.duration);
    }
    // The sequence's pattern is read with its kind, once.
    RenderOptions o;
    std::string error;
    ASSERT_TRUE(parse({"out dir/f_%04d.png"}, o, error)) << error;
    EXPECT_EQ(o.target.pattern.name(7), "out dir/f_0007.png");
    EXPECT_FALSE(parse({"bad.txt"}, o, error));
    EXPECT_NE(error.find("must end in .png"), std::string::npos) << error;
}

// What a render decides, as --save-settings writes it, plus the fields of its plan.
std::string decisions(const RenderOptions& o) {
    RenderPlan plan;
    std::string error;
    if (!planOf(o, plan, error)) return "unplanned: " + error;
    std::vector<std::string> settings;
    for (const Setting& s : o.settings) settings.push_back(s.text());
    std::ostringstream s;
    s << settingsText(settings, o.ramps) << renderOptionsText(o, plan) << "frames " << plan.frames << " fps "
      << plan.fps << " size " << plan.width << "x" << plan.height << " hits";
    for (int h : plan.hitFrames) s << " " << h;
    s << " loop " << plan.loopFrames << " bpm " << o.bpm << " downbeat " << o.downbeat << " background "
      << o.hasBackground << std::hex << o.background << std::dec << " codec " << int(plan.codec) << " crf "
      << o.crf << " fit " << int(o.fit) << " in " << o.trimIn << " out " << o.trimOut << " loop " << o.loop;
    for (const Ramp& r : o.ramps) s << "\n" << rampText(r);
    return s.str();
}

// The same render given on the command line, as a settings file, as a line of a queue, and as
// --save-settings wrote it: one request, whichever way it came.
TEST(SeamParse, ASettingsFileAJobLineAndSavedSettingsGiveOneRequest) {
    struct Case {
        std::vector<std::string> args;  // before the output's name
        std::string file;               // the same as a settings file
        std::string line;               // the same as a queue's line, output included
    };
    const Case cases[] = {
        {{"--size", "64x36", "--fps", "24000/1001", "--frames", "10", "--set", "Tone=Ice", "--set",
          "Color A=#102030"},
         "--size 64x36\n--fps 24000/1001\n--frames 10\nTone = Ice\nColor A = #102030\n",
         "--size 64x36 --fps 24000/1001 --frames 10 --set 'Tone=Ice' --set \"Color A=#102030\" out.mp4"},
        {{"--size", "32x32", "--bpm", "128", "--duration", "2bars", "--hit", "1b,3b", "--ramp",
          "Seed=0:1 hold,1bar:2", "--ramp", "Shift=0:0,1.5:40"},
         "--size 32x32\n--bpm 128\n--duration 2bars\n--hit 1b,3b\nramp Seed = 0:1 hold, 1bar:2\n"
         "ramp Shift = 0:0, 1.5:40\n",
         "--size 32x32 --bpm 128 --duration 2bars --hit 1b,3b --ramp 'Seed=0:1 hold,1bar:2' "
         "--ramp Shift=0:0,1.5:40 out.mp4"},
        {{"--size", "48x24", "--bpm", "100", "--loop", "1bar", "--ramp", "Tone=0:Ice hold,2b:Gold",
          "--background", "#20304080", "--codec", "hap"},
         "--size 48x24\n--bpm 100\n--loop 1bar\nramp Tone = 0:Ice hold, 2b:Gold\n--background #20304080\n"
         "--codec hap\n",
         "--size 48x24 --bpm 100 --loop 1bar --ramp 'Tone=0:Ice hold,2b:Gold' --background '#20304080' "
         "--codec hap out.mov"},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string output = c.line.substr(c.line.rfind(' ') + 1);
        std::string error;
        RenderOptions given, fromFile, fromLine, fromSaved;
        std::vector<std::string> args = c.args;
        args.push_back(output);
        ASSERT_TRUE(parse(args, given, error)) << error;

        const fs::path file = dir.path / "look.txt";
        { std::ofstream(file) << c.file; }
        ASSERT_TRUE(parse({"--settings", file.string(), output}, fromFile, error)) << error;

        std::vector<std::string> words;
        ASSERT_TRUE(splitJobLine(c.line, words, error)) << error;
        ASSERT_TRUE(parse(words, fromLine, error)) << error;

        RenderPlan plan;
        ASSERT_TRUE(planOf(given, plan, error)) << error;
        given.saveSettings = (dir.path / "saved.txt").string();
        ASSERT_TRUE(saveSettings(given, plan, error)) << error;
        ASSERT_TRUE(parse({"--settings", given.saveSettings, output}, fromSaved, error)) << error;

        const std::string expected = decisions(given);
        EXPECT_EQ(decisions(fromFile), expected);
        EXPECT_EQ(decisions(fromLine), expected);
        EXPECT_EQ(decisions(fromSaved), expected);
        // Saving again what was read back writes the same bytes.
        fromSaved.saveSettings = (dir.path / "again.txt").string();
        ASSERT_TRUE(saveSettings(fromSaved, plan, error)) << error;
        EXPECT_EQ(slurp(dir.path / "again.txt"), slurp(dir.path / "saved.txt"));
    }
}

// --- plan ---------------------------------------------------------------------------------------

// The plan reads nothing but its request and the input's description: planned twice, it is the
// same plan, field by field.
TEST(SeamPlan, TheSameRequestAndInputGiveTheSamePlan) {
    InputInfo clip;
    clip.kind = InputInfo::Video;
    clip.width = 1920;
    clip.height = 800;
    clip.fps = 25;
    clip.duration = 6;
    const std::vector<std::string> requests[] = {
        {"--size", "64x36", "--bpm", "120", "--loop", "1bar", "--hit", "1b", "--in", "1", "out.mov"},
        {"--size", "64x36", "--sheet", "Tone=Ice,Gold", "--sheet", "Seed=1,2,3", "--at", "0.5", "sheet.png"},
        {"--strip", "4", "--frames", "12", "strip.png"},
        {"--frames", "12", "--range", "2-5", "--hit", "0.1", "f%03d.png"},
    };
    const auto fields = [](const RenderPlan& p) {
        std::ostringstream s;
        s << int(p.outputKind) << " " << int(p.codec) << " " << p.pattern.prefix << p.pattern.digits << " "
          << p.width << "x" << p.height << " " << p.fps << " " << p.frames << " " << p.seconds << " "
          << p.columns << "x" << p.rows << " " << p.labelHeight << " " << p.lastFrameOnly << " "
          << p.finish.flatten << p.finish.straight << p.finish.background << " " << p.loopFrames << " "
          << p.firstFrame << "-" << p.lastFrame << " " << p.trimIn << " " << p.trimLength;
        for (int h : p.hitFrames) s << " hit " << h;
        for (const PlannedCell& c : p.cells) {
            s << " [" << c.label << "|" << c.values;
            for (const std::string& v : c.settings) s << "|" << v;
            s << "]";
        }
        for (const std::string& n : p.notes) s << " note " << n;
        return s.str();
    };
    for (const auto& args : requests) {
        SCOPED_TRACE(args.back());
        RenderOptions o;
        std::string error;
        ASSERT_TRUE(parse(args, o, error)) << error;
        const RenderOptions before = o;
        RenderPlan first, second;
        ASSERT_TRUE(planOf(o, first, error, clip)) << error;
        ASSERT_TRUE(planOf(o, second, error, clip)) << error;
        EXPECT_EQ(fields(first), fields(second));
        EXPECT_EQ(decisions(o), decisions(before));  // the request is read, not changed
    }
}

// The frames drawn and where each sequence file's number starts: a --range part is planned as
// the same frames of the whole.
TEST(SeamPlan, ARangeIsTheSameFramesOfTheWhole) {
    struct Case {
        std::vector<std::string> args;
        int frames, first, last;
    };
    const Case cases[] = {
        {{"--frames", "10", "--range", "3-6", "o.mp4"}, 10, 3, 6},
        {{"--frames", "10", "--range", "7-9", "o.mp4"}, 10, 7, 9},
        {{"--frames", "10", "o.mp4"}, 10, 0, 9},
        {{"--bpm", "120", "--loop", "1bar", "--range", "0-29", "f%02d.png"}, 60, 0, 29},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        RenderOptions o;
        RenderPlan plan;
        std::string error;
        ASSERT_TRUE(parse(c.args, o, error)) << error;
        ASSERT_TRUE(planOf(o, plan, error)) << error;
        EXPECT_EQ(plan.frames, c.frames);
        EXPECT_EQ(plan.firstFrame, c.first);
        EXPECT_EQ(plan.lastFrame, c.last);
        EXPECT_EQ(plan.framesDrawn(), c.last - c.first + 1);
        EXPECT_FALSE(plan.lastFrameOnly);
    }
}

// Which slices each cell of a sheet breaks: the sheet's axes over the common values, each cell
// asked by its place.
TEST(SeamPlan, EachCellBreaksTheSlicesItsValuesName) {
    const auto sourceText = [](const SliceSource& s) -> std::string {
        if (s.fromPresetFile()) return "file " + s.presetFile;
        if (s.fromHostSetup()) return "host";
        return s.eachSlice ? "own" : "whole";
    };
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> cells;  // top left first, across then down
    };
    const Case cases[] = {
        {{"--sheet", "Target=Whole Frame,Each Slice", "--sheet", "Slices=Grid,Full Frame"},
         {"whole", "own", "whole", "own"}},
        {{"--set", "Preset File=a.xml", "--sheet", "Slices=Grid,Advanced Output", "--sheet",
          "Target=Each Slice,Whole Frame"},
         {"own", "file a.xml", "whole", "whole"}},
        {{"--set", "Target=Each Slice", "--sheet", "Preset File=a.xml, b.xml"}, {"file a.xml", "file b.xml"}},
        {{"--set", "Preset File=a.xml", "--sheet", "Target=Whole Frame,Each Slice"}, {"whole", "file a.xml"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("sheet.png");
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        RenderOptions o;
        RenderPlan plan;
        std::string error;
        ASSERT_TRUE(parse(args, o, error)) << error;
        ASSERT_TRUE(planOf(o, plan, error)) << error;
        ASSERT_EQ(plan.cells.size(), c.cells.size());
        std::vector<std::string> cells;
        for (std::size_t row = 0; row < plan.rows; ++row)
            for (std::size_t column = 0; column < plan.columns; ++column)
                cells.push_back(sourceText(sliceSourceOf(o, column, row)));
        EXPECT_EQ(cells, c.cells);
    }
}

// --- drive --------------------------------------------------------------------------------------

// Keeps every frame handed over, in order.
struct RecordingSink final : FrameSink {
    std::vector<Image> frames;
    bool write(const Image& frame, std::string&) override {
        frames.push_back(frame);
        return true;
    }
    bool finish(std::string&) override { return true; }
    void abort() override {}
};

class SeamDrive : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session_ = new PluginSession;
        std::string error;
        if (!session_->open("", true, error)) {
            delete session_;
            session_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete session_;
        session_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(session_, nullptr) << "no GL context for the plug-in"; }

    // The frames the plug-in draws for this command line (a tiny render, "o.mp4" added), as the
    // render command drives it but into a recording sink.
    std::vector<Image> drive(std::vector<std::string> args) {
        args.insert(args.begin(), {"--size", "16x8", "--fps", "8"});
        args.push_back("o.mp4");
        RenderOptions o;
        std::string error;
        if (!parse(args, o, error)) return ADD_FAILURE() << error, std::vector<Image>{};
        RenderPlan plan;
        if (!planOf(o, plan, error)) return ADD_FAILURE() << error, std::vector<Image>{};
        const ParamNames names(session_->params());
        std::vector<HostValue> values;
        for (const Setting& s : o.settings)
            if (!names.resolve(s.name, s.value, values, error))
                return ADD_FAILURE() << error, std::vector<Image>{};
        DrawJob job;
        job.plan = &plan;
        job.bpm = o.bpm;
        job.hitIndex = names.find("Hit");
        if (resolveRamps(o.ramps, names, session_->params(), 1, job.ramps, error) != 0)
            return ADD_FAILURE() << error, std::vector<Image>{};
        Source source;
        source.picture = Image{plan.width, plan.height, {}};
        for (int y = 0; y < plan.height; ++y)
            for (int x = 0; x < plan.width; ++x)
                for (int c = 0; c < 4; ++c)
                    source.picture.rgba.push_back(
                        std::uint8_t(c == 3 ? 255 : (x * 37 + y * 91 + c * 60) % 256));
        Progress progress(plan.framesDrawn(), false);
        RecordingSink sink;
        if (!session_->drawFrames(job, source, values, &sink, nullptr, progress, 0, error))
            ADD_FAILURE() << error;
        return sink.frames;
    }

    static PluginSession* session_;
};
PluginSession* SeamDrive::session_ = nullptr;

bool same(const Image& a, const Image& b) {
    return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

// Every frame of the plan is handed over once, in order, at the plan's size; a --range part is
// the same frames of the whole, and a render drawn twice is drawn alike.
TEST_F(SeamDrive, FramesAreHandedOverInOrderAndARangeIsPartOfTheWhole) {
    const std::vector<Image> whole = drive({"--frames", "10"});
    ASSERT_EQ(whole.size(), 10u);
    for (const Image& f : whole) {
        EXPECT_EQ(f.width, 16);
        EXPECT_EQ(f.height, 8);
        EXPECT_EQ(f.rgba.size(), 16u * 8 * 4);
    }
    EXPECT_FALSE(same(whole[0], whole[4]));  // the opening break moves: frames are told apart
    const std::vector<Image> again = drive({"--frames", "10"});
    ASSERT_EQ(again.size(), 10u);
    for (std::size_t k = 0; k < 10; ++k) EXPECT_TRUE(same(again[k], whole[k])) << "frame " << k;
    // A loop's parts too, across the loop's end (a loop is 6 frames here).
    const std::vector<std::string> loop = {"--frames", "14", "--loop", "0.75", "--hit", "0.25"};
    const std::vector<Image> looped = drive(loop);
    ASSERT_EQ(looped.size(), 14u);
    struct Range {
        const std::vector<std::string>* args;
        const std::vector<Image>* whole;
        int first, last;
    };
    const std::vector<std::string> plain = {"--frames", "10"};
    const Range ranges[] = {{&plain, &whole, 3, 6},
                            {&plain, &whole, 0, 0},
                            {&plain, &whole, 9, 9},
                            {&loop, &looped, 4, 8},
                            {&loop, &looped, 12, 13}};
    for (const Range& r : ranges) {
        std::vector<std::string> args = *r.args;
        args.insert(args.end(), {"--range", std::to_string(r.first) + "-" + std::to_string(r.last)});
        const std::vector<Image> part = drive(args);
        ASSERT_EQ(part.size(), std::size_t(r.last - r.first + 1));
        for (int k = r.first; k <= r.last; ++k)
            EXPECT_TRUE(same(part[std::size_t(k - r.first)], (*r.whole)[std::size_t(k)])) << "frame " << k;
    }
}

// Ramps, held keys and hits reach the plug-in on their frames: each frame is the frame of a
// render that holds that frame's value throughout.
TEST_F(SeamDrive, RampsHeldKeysAndHitsReachTheirFrames) {
    // At 8 fps and 120 bpm a beat is 4 frames. A held key steps on its beat.
    const std::vector<Image> held =
        drive({"--frames", "8", "--bpm", "120", "--ramp", "Tone=0:Ice hold,1b:Gold"});
    const std::vector<Image> ice = drive({"--frames", "8", "--bpm", "120", "--set", "Tone=Ice"});
    const std::vector<Image> gold = drive({"--frames", "8", "--bpm", "120", "--set", "Tone=Gold"});
    ASSERT_EQ(held.size(), 8u);
    ASSERT_EQ(ice.size(), 8u);
    ASSERT_EQ(gold.size(), 8u);
    for (std::size_t k = 0; k < 8; ++k) {
        EXPECT_FALSE(same(ice[k], gold[k])) << "frame " << k;
        EXPECT_TRUE(same(held[k], k < 4 ? ice[k] : gold[k])) << "frame " << k;
    }
    // A whole number held by the bar steps too.
    const std::vector<Image> seeds =
        drive({"--frames", "8", "--bpm", "480", "--ramp", "Seed=0:3 hold,1bar:11", "--hit", "0,0.5"});
    const std::vector<Image> seed3 =
        drive({"--frames", "8", "--bpm", "480", "--set", "Seed=3", "--hit", "0,0.5"});
    const std::vector<Image> seed11 =
        drive({"--frames", "8", "--bpm", "480", "--set", "Seed=11", "--hit", "0,0.5"});
    ASSERT_EQ(seeds.size(), 8u);
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_TRUE(same(seeds[k], k < 4 ? seed3[k] : seed11[k])) << "seed frame " << k;
    EXPECT_FALSE(same(seed3[5], seed11[5]));

    // A linear ramp: frame k draws as a render set to the ramp's value at k / 8 s.
    const std::vector<Image> ramp = drive({"--frames", "5", "--ramp", "Contrast=0:0.5,1:2.5"});
    ASSERT_EQ(ramp.size(), 5u);
    for (const auto& [frame, value] : {std::pair<int, const char*>{2, "1"}, {4, "1.5"}}) {
        const std::vector<Image> fixed = drive({"--frames", "5", "--set", std::string("Contrast=") + value});
        ASSERT_EQ(fixed.size(), 5u);
        EXPECT_TRUE(same(ramp[std::size_t(frame)], fixed[std::size_t(frame)])) << "frame " << frame;
        EXPECT_FALSE(same(ramp[0], fixed[0]));
    }

    // A hit at 0.5 s presses on frame 4, not before.
    const std::vector<Image> quiet = drive({"--frames", "8", "--set", "Hit On Clip Start=off"});
    const std::vector<Image> hit = drive({"--frames", "8", "--set", "Hit On Clip Start=off", "--hit", "0.5"});
    ASSERT_EQ(hit.size(), 8u);
    ASSERT_EQ(quiet.size(), 8u);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_TRUE(same(hit[k], quiet[k])) << "frame " << k;
    EXPECT_FALSE(same(hit[4], quiet[4]));
}

// --- write --------------------------------------------------------------------------------------

// The sinks with an ffmpeg in front of the real one that writes down its arguments, one a line;
// or one that fails once it has taken a frame.
class SeamWrite : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path.empty());
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        std::string real;
        for (std::size_t from = 0; from <= oldPath_.size() && real.empty();) {
            std::size_t end = oldPath_.find(':', from);
            if (end == std::string::npos) end = oldPath_.size();
            const fs::path candidate = fs::path(oldPath_.substr(from, end - from)) / "ffmpeg";
            if (access(candidate.c_str(), X_OK) == 0) real = candidate;
            from = end + 1;
        }
        ASSERT_FALSE(real.empty()) << "no ffmpeg";
        realFfmpeg_ = real;
        fs::create_directory(bin_);
        fs::create_directory(out_);
        setenv("PATH", (bin_.string() + ":" + oldPath_).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }

    void fakeFfmpeg(const std::string& body) {
        { std::ofstream(bin_ / "ffmpeg") << "#!/bin/sh\n" << body; }
        fs::permissions(bin_ / "ffmpeg", fs::perms::owner_all);
    }
    void recordingFfmpeg() {
        fakeFfmpeg("for a; do printf '%s\\n' \"$a\"; done > '" + (bin_ / "args").string() + "'\nexec '" +
                   realFfmpeg_ + "' \"$@\"\n");
    }
    std::vector<std::string> lastArguments() {
        std::vector<std::string> args;
        std::ifstream in(bin_ / "args");
        for (std::string line; std::getline(in, line);) args.push_back(line);
        return args;
    }
    std::vector<std::string> written() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(out_)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    static Image frame(int width, int height, std::uint8_t shade) {
        return Image{width, height, std::vector<std::uint8_t>(std::size_t(width * height * 4), shade)};
    }

    TempFolder dir_;
    fs::path bin_ = dir_.path / "bin", out_ = dir_.path / "out put";
    std::string oldPath_, realFfmpeg_;
};

bool hasRun(const std::vector<std::string>& args, const std::vector<std::string>& run) {
    return std::search(args.begin(), args.end(), run.begin(), run.end()) != args.end();
}

// What ffmpeg is asked for, by output kind: its encoder, its pixels (with alpha or without),
// and the sound mapped in only where the container takes it.
TEST_F(SeamWrite, EachKindAsksFfmpegForItsCodecPixelsAndSound) {
    const fs::path sound = dir_.path / "tone.wav";
    const std::string make =
        "'" + realFfmpeg_ + "' -nostdin -v error -y -f lavfi -i sine=d=1 '" + sound.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    recordingFfmpeg();
    struct Case {
        const char* name;
        OutputKind kind;
        VideoCodec codec;
        std::vector<std::string> encoder;  // a run of arguments
        const char* pixels;                // in the filter; empty: none named
        std::vector<std::string> sound;    // with a sound file; empty: no sound taken
    };
    const Case cases[] = {
        {"a.mp4", OutputKind::Mp4, VideoCodec::H264, {"-c:v", "libx264"}, "format=yuv420p", {"-c:a", "aac"}},
        {"a.webm",
         OutputKind::Webm,
         VideoCodec::Vp9,
         {"-c:v", "libvpx-vp9"},
         "format=yuva420p",
         {"-c:a", "libopus"}},
        {"a.mov", OutputKind::Mov, VideoCodec::HapAlpha, {"-format", "hap_alpha"}, "", {"-c:a", "pcm_s16le"}},
        {"b.mov", OutputKind::Mov, VideoCodec::Hap, {"-format", "hap"}, "format=rgb0", {"-c:a", "pcm_s16le"}},
        {"c.mov",
         OutputKind::Mov,
         VideoCodec::ProRes4444,
         {"-profile:v", "4444"},
         "format=yuva444p10le",
         {"-c:a", "pcm_s16le"}},
        {"a.gif", OutputKind::Gif, VideoCodec::Gif, {"-loop", "0"}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SinkSettings s;
        s.path = (out_ / c.name).string();
        s.kind = c.kind;
        s.video.codec = c.codec;
        s.video.width = 16;
        s.video.height = 8;
        s.video.fps = 10;
        s.video.seconds = 0.3;
        s.video.audioPath = sound.string();
        std::string error;
        std::unique_ptr<FrameSink> sink = openSink(s, error);
        ASSERT_TRUE(sink) << error;
        for (int k = 0; k < 3; ++k)
            ASSERT_TRUE(sink->write(frame(16, 8, std::uint8_t(60 * k)), error)) << error;
        ASSERT_TRUE(sink->finish(error)) << error;
        const std::vector<std::string> args = lastArguments();
        ASSERT_FALSE(args.empty());
        EXPECT_TRUE(hasRun(args, {"-f", "rawvideo", "-pix_fmt", "rgba", "-s", "16x8", "-framerate", "10"}));
        EXPECT_TRUE(hasRun(args, c.encoder));
        std::string filter;
        for (std::size_t k = 0; k + 1 < args.size(); ++k)
            if (args[k] == "-vf" || args[k] == "-filter_complex") filter = args[k + 1];
        if (*c.pixels) {
            EXPECT_NE(filter.find(c.pixels), std::string::npos) << filter;
        }
        const bool alpha = codecHasAlpha(c.codec);
        EXPECT_EQ(alpha, c.codec == VideoCodec::HapAlpha || filter.find("yuva") != std::string::npos);
        EXPECT_EQ(hasRun(args, {"-i", "file:" + sound.string()}), !c.sound.empty());
        EXPECT_EQ(hasRun(args, {"-map", "1:a:0"}), !c.sound.empty());
        if (!c.sound.empty()) {
            EXPECT_TRUE(hasRun(args, c.sound));
        }
        // ffmpeg wrote into a private part; the output's name appears at the end, alone.
        EXPECT_NE(args.back(), "file:" + s.path);
        EXPECT_TRUE(fs::exists(s.path));
    }
    EXPECT_EQ(written(), (std::vector<std::string>{"a.gif", "a.mov", "a.mp4", "a.webm", "b.mov", "c.mov"}));
}

// An ffmpeg that fails part-way, or a render that stops, leaves no file and no part, and the old
// file under the output's name as it was.
TEST_F(SeamWrite, AFailureMidWayLeavesNoFileAndNoPart) {
    fakeFfmpeg("head -c 600 >/dev/null\necho 'the encoder gave up' >&2\nexit 1\n");
    { std::ofstream(out_ / "old.mp4") << "the old file"; }
    for (const char* name : {"old.mp4", "new.webm"}) {
        SCOPED_TRACE(name);
        SinkSettings s;
        s.path = (out_ / name).string();
        s.kind = std::string(name).find(".mp4") != std::string::npos ? OutputKind::Mp4 : OutputKind::Webm;
        s.video.codec = s.kind == OutputKind::Mp4 ? VideoCodec::H264 : VideoCodec::Vp9;
        s.video.width = 16;
        s.video.height = 8;
        std::string error;
        std::unique_ptr<FrameSink> sink = openSink(s, error);
        ASSERT_TRUE(sink) << error;
        bool ok = true;
        for (int k = 0; k < 40 && ok; ++k) ok = sink->write(frame(16, 8, 90), error);
        if (ok) ok = sink->finish(error);
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find("the encoder gave up"), std::string::npos) << error;
        sink->abort();
        EXPECT_EQ(written(), std::vector<std::string>{"old.mp4"});
        EXPECT_EQ(slurp(out_ / "old.mp4"), "the old file");
    }
    // Stopped before its end (abort, or the sink let go): nothing of it stays.
    recordingFfmpeg();
    for (bool letGo : {false, true}) {
        SinkSettings s;
        s.path = (out_ / "stopped.mp4").string();
        s.kind = OutputKind::Mp4;
        s.video.width = 16;
        s.video.height = 8;
        std::string error;
        std::unique_ptr<FrameSink> sink = openSink(s, error);
        ASSERT_TRUE(sink) << error;
        ASSERT_TRUE(sink->write(frame(16, 8, 30), error)) << error;
        if (letGo)
            sink.reset();
        else
            sink->abort();
        EXPECT_EQ(written(), std::vector<std::string>{"old.mp4"}) << "let go: " << letGo;
    }
}

// A sequence's files are written under private names and take their own names only when the
// whole sequence is done; stopped, it leaves none of them, and the old files as they were.
TEST_F(SeamWrite, ASequenceTakesItsNamesOnlyAtTheEnd) {
    { std::ofstream(out_ / "f02.png") << "an old frame"; }
    for (bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "finished" : "stopped");
        SinkSettings s;
        s.path = (out_ / "f%02d.png").string();
        s.kind = OutputKind::PngSequence;
        std::string error;
        ASSERT_TRUE(parseSequencePattern(s.path, s.pattern, error)) << error;
        s.firstNumber = 1;
        std::unique_ptr<FrameSink> sink = openSink(s, error);
        ASSERT_TRUE(sink) << error;
        for (int k = 0; k < 3; ++k)
            ASSERT_TRUE(sink->write(frame(8, 4, std::uint8_t(40 * k)), error)) << error;
        // Written whole, not yet finished: no frame under its name, the old one untouched, and no
        // part with a name of the sequence.
        for (int wait = 0; wait < 1000 && sink->framesWritten() < 3; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(sink->framesWritten(), 3);
        for (const std::string& name : written()) {
            if (name == "f02.png") continue;
            EXPECT_EQ(sequenceNumber(s.pattern, (out_ / name).string()), -1) << name;
        }
        EXPECT_EQ(slurp(out_ / "f02.png"), "an old frame");
        if (!complete) {
            sink->abort();
            EXPECT_EQ(written(), std::vector<std::string>{"f02.png"});
            EXPECT_EQ(slurp(out_ / "f02.png"), "an old frame");
            continue;
        }
        ASSERT_TRUE(sink->finish(error)) << error;
        EXPECT_EQ(written(), (std::vector<std::string>{"f01.png", "f02.png", "f03.png"}));
        EXPECT_NE(slurp(out_ / "f02.png"), "an old frame");
    }
}

}  // namespace
}  // namespace splx::test
