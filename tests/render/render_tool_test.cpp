// splinterix-render end to end: the built tool run as a user runs it, on tiny inputs, with ffmpeg
// and ffprobe from the system for the video checks.
#include <sys/stat.h>

#include <map>
#include <sstream>

#include "render/render_tool_fixture.h"
#include "splinterix-render/request/options.h"
#include "splinterix-render/write/labels.h"

namespace splx::test {
namespace {

// Nothing but a size and a .png name is given, so this pins the defaults: 30 frames at 30 fps are
// counted, yet a name without a frame number yields a single picture.
TEST_F(RenderToolTest, RendersAStillOfTheTestPictureToPng) {
    const Result r = tool({"--size", "64x36", "still.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    Image image;
    std::string error;
    ASSERT_TRUE(readPng(at("still.png"), image, &error)) << error;
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 36);
    // The comparison covers the whole list, so a stray temporary file beside the picture fails
    // here too; files() does report .part files, as the interruption test relies on.
    EXPECT_EQ(files(), std::vector<std::string>{"still.png"});
    EXPECT_TRUE(r.err.empty()) << r.err;  // no progress bar when stderr is not a terminal
    // The last line says what was made, also without a terminal.
    EXPECT_TRUE(r.out.starts_with("wrote still.png (30 frames, 64x36, 30 fps) in ") &&
                r.out.ends_with(" s\n"))
        << r.out;
}

// Renders the same ten frames twice, once as MP4 and once as numbered PNGs, then decodes the MP4
// to raw bytes and compares it with the PNGs frame by frame. The two commands differ only in the
// output name, so a large difference points at the encoding path.
TEST_F(RenderToolTest, TenFramesGoToMp4AndComeBackThroughFfmpegAsRendered) {
    // No grain: noise is what a codec loses most of at this size.
    const std::vector<std::string> common = {"--size", "64x36", "--frames", "10",
                                             "--hit",  "0.1",   "--set",    "Grain=0"};
    auto args = common;
    args.push_back("clip.mp4");
    Result r = tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    args = common;
    args.push_back("frame%02d.png");
    r = tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Ten frames ending at frame10.png means that the numbering starts at 1; counted from 0, the
    // last would be frame09.png.
    ASSERT_TRUE(fs::exists(at("frame10.png")));

    // -count_frames makes ffprobe decode the stream and count what it really reads, rather than
    // trust a number in the header. csv=p=0 leaves out the section name, so the output is just the
    // three values.
    r = run({"ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=width,height,nb_read_frames",
             "-of", "csv=p=0", at("clip.mp4")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "64,36,10\n");

    // Decoded back, every frame is the frame written as PNG, the same way up, up to the codec's
    // loss (about 12 per channel at this size; an upside-down frame is about 90, most others 20 to 100).
    r = run({"ffmpeg", "-v", "error", "-i", at("clip.mp4"), "-f", "rawvideo", "-pix_fmt", "rgb24", "-vf",
             "vflip", at("back.rgb")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string back = readFile(at("back.rgb"));
    // rgb24 has three bytes per pixel and no padding between rows, so a frame is 64 * 36 * 3 =
    // 6912 bytes and the ten together are 69120.
    const std::size_t frameBytes = 64 * 36 * 3;
    // An ASSERT, because the loop below indexes into back without checking bounds.
    ASSERT_EQ(back.size(), 10 * frameBytes);
    for (int f = 0; f < 10; ++f) {
        Image png;
        char name[32];
        // The loop counts from 0 and the files from 1: f = 0 reads frame01.png, f = 9 reads
        // frame10.png.
        std::snprintf(name, sizeof name, "frame%02d.png", f + 1);
        ASSERT_TRUE(readPng(at(name), png));
        double sum = 0;
        // The PNG pixels step by four bytes and the decoded ones by three, so p is scaled
        // differently on each side and alpha is left out. The cast to uint8_t matters where char
        // is signed: a byte of 200 would otherwise count as -56. vflip above brought the decoded
        // rows into the bottom-first order that Image uses.
        for (std::size_t p = 0; p < 64 * 36; ++p)
            for (int c = 0; c < 3; ++c)
                sum +=
                    std::abs(int(png.rgba[p * 4 + c]) - int(std::uint8_t(back[f * frameBytes + p * 3 + c])));
        // The mean absolute difference per channel. The limit of 20 lies above the codec's usual
        // loss of about 12 and far below the 90 or so of a flipped picture.
        EXPECT_LT(sum / (64 * 36 * 3), 20.0) << "frame " << f + 1;
    }
}

// Each bad --set value must end with status 1, a message that tells the user what would be
// accepted, and an empty folder. Command lines that are malformed as such end with status 2 and
// have their own test below.
TEST_F(RenderToolTest, SetErrorsNameTheValidChoicesAndWriteNothing) {
    struct Case {
        const char* setting;
        const char* message;
    };
    // One case for each kind of mistake: an unknown name, an unknown choice, a number out of
    // range, a fraction where a whole number is due, a word for a number, a bad switch, a colour
    // one digit short, and a setting that has its own option. The messages are searched for as
    // substrings, so they may be cut anywhere.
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
    };
    for (const Case& c : cases) {
        const Result r = tool({"--size", "64x36", "--set", c.setting, "out.png"});
        EXPECT_EQ(r.status, 1) << c.setting;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.setting << " gave: " << r.err;
        // The folder is shared by all cases, so a file left by one of them would also fail those
        // after it.
        EXPECT_TRUE(files().empty()) << c.setting;
    }
    // Names and choices ignore case; colours, switches and texts take their own forms.
    const Result ok = tool({"--size", "64x36", "--frames", "2", "--set", "break time=0.8", "--set",
                            "tone=ice", "--set", "Color A=#1B1464", "--set", "Color B=ffc8f080", "--set",
                            "New Pattern On Hit=off", "--set", "Name Filter=Panel; Star", "out.png"});
    EXPECT_EQ(ok.status, 0) << ok.err;
}

// Failures met while carrying out a well-formed command: status 1, a message naming the cause, and
// a folder that holds exactly the three files made here. Wrong command lines get status 2 instead.
TEST_F(RenderToolTest, FailuresExitNonZeroAndLeaveNoOutput) {
    std::ofstream(at("garbage.png")) << "not a picture";
    std::ofstream(at("garbage.jpg")) << "not a picture either";
    // 4 x 4 pixels of four bytes make the 64 bytes. It has to be a valid picture: the --audio case
    // is about a readable file that has no sound track, not about a file that cannot be read.
    Image grey{4, 4, std::vector<std::uint8_t>(64, 128)};
    ASSERT_TRUE(writePng(at("silent.png"), grey));
    struct Case {
        std::vector<std::string> args;
        const char* path;  // PATH for the run; nullptr keeps the test's
        const char* message;
    };
    // A case that needs a missing program sets PATH to a folder that does not exist, so that
    // ffmpeg cannot be found even where it is installed. garbage.png serves three times, as a
    // picture, as a plug-in and as a screen setup, each with its own message.
    const Case cases[] = {
        {{"missing.png", "out.png"}, nullptr, "cannot read missing.png"},
        {{"garbage.png", "out.png"}, nullptr, "cannot read the picture"},
        {{"garbage.jpg", "out.mp4"}, nullptr, "garbage.jpg"},
        {{"--frames", "3", "--size", "64x36", "out.mp4"}, "/nonexistent", "ffmpeg not found"},
        {{"--frames", "3", "--size", "64x36", "--module", "missing.so", "out.png"},
         nullptr,
         "cannot load the plug-in"},
        {{"--frames", "3", "--size", "64x36", "--module", "garbage.png", "out.png"},
         nullptr,
         "cannot load the plug-in"},
        {{"--slices", "garbage.png", "out.png"}, nullptr, "not a screen setup"},
        // In the tool's own words, before anything is drawn.
        {{"--frames", "2", "--size", "64x36", "--audio", "silent.png", "out.mp4"},
         nullptr,
         "silent.png has no sound track"},
        {{"--frames", "2", "--size", "64x36", "/proc/out.mp4"}, nullptr, "cannot write in the folder /proc"},
        // A folder made for the output goes again when the render fails.
        {{"--size", "64x36", "--set", "Tone=Icy", "new/deeper/f%04d.png"}, nullptr, "unknown choice \"Icy\""},
    };
    for (const Case& c : cases) {
        const Result r = tool(c.args, c.path);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos)
            << "wanted \"" << c.message << "\", got: " << r.err;
        // Vectors compare in order, so the expected names are written alphabetically. A new input
        // file made at the top of this test must be added here in its place.
        EXPECT_EQ(files(), (std::vector<std::string>{"garbage.jpg", "garbage.png", "silent.png"}))
            << c.message;
    }
}

// Command lines that can be refused from their options, names and file types alone. Status 2 sets
// them apart from status 1, which a render that fails gives.
TEST_F(RenderToolTest, MalformedOrContradictingCommandLinesExitTwoAtOnce) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Some limits worked out: 1e7 seconds at 1000 fps would be 1e10 frames, and 1e9 seconds at the
    // default 30 fps would be 3e10. Three cells of 8192 side by side are 24576 wide, over the
    // 16384 allowed. For 321x181 the message must offer the next smaller even size, 320x180.
    const Case cases[] = {
        {{"--size", "64x36", "--bogus", "out.png"}, "unknown option --bogus"},
        {{"--size", "64x36", "--duration", "1e9", "out.png"}, "more frames than a render takes"},
        {{"--size", "64x36", "--duration", "1e7", "--fps", "1000", "out.png"},
         "more frames than a render takes"},
        {{"--slices", kExampleSetup, "--set", "Target=Whole Frame", "out.png"},
         "\"Target=Whole Frame\" contradicts"},
        {{"--slices", kExampleSetup, "--set", "preset file=other.xml", "out.png"}, "contradicts"},
        {{"--slices", kExampleSetup, "--sheet", "Slices=Grid,Full Frame", "out.png"}, "contradicts"},
        {{"--size", "321x181", "--frames", "2", "out.mp4"},
         "--size 321x181 does not fit: h264 takes sides that are multiples of 2; try 320x180"},
        {{"--at", "1", "--frames", "3", "out.png"}, "leave out --duration and --frames"},
        {{"--at", "1", "out.mp4"}, "the output must be a .png"},
        {{"--sheet", "Seed=1,2", "f%02d.png"}, "the output must be a .png"},
        {{"--sheet", "Seed=1", "--sheet", "Tone=Ice", "--sheet", "Zoom=0", "out.png"}, "two axes at most"},
        {{"--background", "red", "out.png"}, "--background takes a colour"},
        {{"--size", "64x36", "--set", "Tone", "out.png"}, "--set takes \"NAME=VALUE\""},
        {{"--size", "64x36", "out.avi"}, "must end in .png"},
        {{"--size", "64x36", "out%d%d.png"}, "one %d"},
        {{"--frames", "1000000000", "out.png"}, "below 1000000000"},
        {{"--set", "Target=Each Slice", "out.png"}, "give --slices FILE"},
        {{"--sheet", "Target=Whole Frame,Each Slice", "out.png"}, "give --slices FILE"},
        {{"--set", "Target=Each Slice", "--sheet", "Slices=Advanced Output,Grid", "out.png"},
         "give --slices FILE"},
        {{"--size", "8192x8192", "--sheet", "Seed=1,2,3", "s.png"}, "more than 16384 on a side"},
        {{"--codec", "vp9", "out.mov"}, "does not go in"},
        {{"--crf", "20", "out.gif"}, "--crf sets the quality"},
        {{"--ramp", "Shift=1:2,0:3", "out.png"}, "out of time order"},
        // Not a file: refused without opening it (a pipe with no writer would wait for ever).
        {{"--slices", "pipe.xml", "out.png"}, "--slices pipe.xml is a named pipe, not a screen-setup file"},
        {{"--slices", "/dev/zero", "out.png"}, "--slices /dev/zero is a device, not a screen-setup file"},
        {{"--slices", ".", "out.png"}, "--slices . is a folder, not a screen-setup file"},
        // Rates from a frame every ten seconds: 1e-3 is a typing mistake, not a render of 1 frame.
        {{"--fps", "1e-3", "out.png"}, "--fps takes a rate from 0.1 up to 1000"},
        {{"--input-fps", "24000/0", "out.png"}, "--input-fps takes a rate from 0.1 up to 1000"},
        {{"--verbose=yes", "out.png"}, "--verbose takes no value"},
        {{"--downbeat", "0.5", "out.png"}, "--downbeat places the first beat of --bpm: give --bpm"},
    };
    // Made before the loop and kept throughout, which is why every case expects pipe.xml, and
    // nothing else, in the folder.
    ASSERT_EQ(::mkfifo(at("pipe.xml").c_str(), 0600), 0);
    for (const Case& c : cases) {
        // steady_clock never jumps when the system time is set, so the limit below measures only
        // elapsed time.
        const auto started = std::chrono::steady_clock::now();
        const Result r = tool(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos)
            << "wanted \"" << c.message << "\", got: " << r.err;
        EXPECT_EQ(files(), std::vector<std::string>{"pipe.xml"}) << c.message;
        // Refused before any drawing or waiting (the slices used to wait 10 s first).
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 5.0)
            << c.message;
    }
    const Result version = tool({"--version"});
    EXPECT_EQ(version.status, 0);
    // Only the major number is pinned, so a new minor version does not break the test.
    EXPECT_TRUE(version.out.starts_with("splinterix-render 1.")) << version.out;
    const Result check = tool({"--check"});
    EXPECT_EQ(check.status, 0) << check.out;
    // Both variants must be reported as built, in this order and on consecutive lines.
    EXPECT_NE(check.out.find("shatter: built\nshatter without explode: built\n"), std::string::npos)
        << check.out;
}

// --help is made from the table the parser reads: each option once, with the rules it holds to.
// A listing command is one list: a job line or a settings file that holds one says so, with its
// line, and the queue goes on.
TEST_F(RenderToolTest, HelpListsEachOptionOnceAndListingsAreNoJobs) {
    const Result help = tool({"--help"});
    ASSERT_EQ(help.status, 0);
    // The options a line of --help describes: "  -i, --input FILE  ..." describes -i and --input.
    std::map<std::string, int> described;
    // Walks the text line by line: from is the start of a line and end its newline. Only lines
    // with exactly two spaces before a dash describe an option; continuation lines are indented
    // differently and are passed over.
    for (std::size_t from = 0, end; (end = help.out.find('\n', from)) != std::string::npos; from = end + 1) {
        if (help.out.compare(from, 3, "  -") != 0) continue;
        std::istringstream line(help.out.substr(from, end - from));
        // For "  -i, --input FILE" the words are "-i,", which loses its comma and is counted, then
        // "--input", which is counted, then "FILE", which has no dash and ends the loop. Options
        // mentioned later in the descriptive text are therefore not counted.
        for (std::string word; line >> word && word.starts_with("-");) {
            if (word.ends_with(",")) word.pop_back();
            ++described[word];
            // At the end of the line peek() gives end-of-file rather than a space, which stops the
            // loop as well. A bare "--" is counted but nothing after it is.
            if (line.peek() != ' ' || word == "--") break;  // the option's value, or its text
        }
    }
    // Looking up a name with [] adds it with a count of 0 if it was not found, so an option
    // missing from --help fails as 0 and one described twice fails as 2.
    for (const std::string& name : optionNames())
        EXPECT_EQ(described[name], 1) << name << " in\n" << help.out;
    EXPECT_NE(help.out.find("--input-fps RATE"), std::string::npos);
    EXPECT_NE(help.out.find("HAP multiples of 4"), std::string::npos);
    EXPECT_NE(help.out.find("\"Seed=0:1 hold,1bar:2 hold,2bars:3\""), std::string::npos);
    // The length is in bytes and does not include the newline.
    for (std::size_t from = 0, end; (end = help.out.find('\n', from)) != std::string::npos; from = end + 1)
        EXPECT_LE(end - from, 98u) << help.out.substr(from, end - from);

    std::ofstream(at("jobs.txt")) << "--gpu list\n--size 16x16 --frames 1 ok.png\n--list-params\n--check\n";
    Result r = tool({"--jobs", "jobs.txt"});
    EXPECT_EQ(r.status, 1) << r.err;
    for (const char* said : {"jobs.txt line 1: --gpu list is a command of its own; a job is one render",
                             "jobs.txt line 3: --list-params is a command of its own",
                             "jobs.txt line 4: --check is a command of its own"})
        EXPECT_NE(r.err.find(said), std::string::npos) << said << " in " << r.err;
    // The four lines must add up: one written and three failed. The failures alone make the status
    // 1, although a picture was written.
    EXPECT_NE(r.out.find("jobs: 1 written, 0 skipped, 3 failed"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(at("ok.png")));
}

// Checks the listing of the example setup first, then that the setup really changes the drawing,
// then the warnings for filters that leave nothing to break.
TEST_F(RenderToolTest, SlicesOfTheExampleSetupAreListedAndBrokenEach) {
    Result r = tool({"--list-slices", kExampleSetup});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2 screens, composition 1920x1080, 6 slices"), std::string::npos) << r.out;
    // Name, screen, enabled, points, rectangular.
    for (const char* row :
         {"Center Tilt       1      yes       4  yes", "Star              2      yes      10  no",
          "Spare             2       no       4  yes"})
        EXPECT_NE(r.out.find(row), std::string::npos) << row << " not in:\n" << r.out;

    r = tool({"--size", "96x54", "--slices", kExampleSetup, "slices.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Without a filter, a setup whose slices can be used must not bring up the warnings tested
    // below.
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    r = tool({"--size", "96x54", "whole.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The two commands differ only in --slices, so equal files would mean that the setup never
    // reached the drawing.
    EXPECT_NE(readFile(at("slices.png")), readFile(at("whole.png")));

    // A filter that leaves no slice is named; the render still goes on as the plug-in draws it.
    struct Filter {
        const char* setting;
        const char* warning;
    };
    // Each filter misses in its own way: the setup has 2 screens, so screen 5 is empty; no slice
    // is called nowhere; and 9 lies past the last slice. The listing shows 6 slices with Spare
    // disabled, and the last message counts 5.
    const Filter filters[] = {
        {"Screen=5", "\"Screen=5\" selects none of the slices"},
        {"Name Filter=nowhere", "\"Name Filter=nowhere\" matches no slice name"},
        {"Slice From=9", "\"Slice From=9\" selects none of the 5 slices"},
    };
    for (const Filter& f : filters) {
        // A single small frame is enough, because only the status and the warning are looked at.
        // Each run writes over the filtered.png of the one before.
        r = tool({"--size", "32x18", "--frames", "1", "--slices", kExampleSetup, "--set", f.setting,
                  "filtered.png"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(f.warning), std::string::npos)
            << "wanted \"" << f.warning << "\", got: " << r.err;
    }
}

// Renders each command twice and compares the files byte for byte, so anything that varies from
// run to run, in the drawing or in the file around it, shows up.
TEST_F(RenderToolTest, TheSameCommandGivesTheSameBytes) {
    Result r = run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                    "sine=frequency=55:sample_rate=44100:duration=1", at("bass.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    struct Command {
        std::vector<std::string> args;
        const char* extension;
    };
    // The first command brings hits, tempo and sound together. Its 12 frames at 30 fps last 0.4 s,
    // so the hits at 0.1 and 0.25 both fall inside the clip. The second covers slices and a still
    // picture.
    const Command commands[] = {
        {{"--size", "64x36", "--frames", "12", "--hit", "0.1,0.25", "--bpm", "128", "--set",
          "Hit On Beat=1 Beat", "--audio", "bass.wav", "--set", "Tone=Pink Blue"},
         ".mp4"},
        {{"--size", "64x36", "--frames", "4", "--slices", kExampleSetup, "--set", "Explode=0.6"}, ".png"},
    };
    for (const Command& c : commands) {
        std::string bytes[2];
        for (int i = 0; i < 2; ++i) {
            // The two outputs have different names, run0 and run1, so a file that stored its own
            // name would fail the comparison as well.
            const std::string name = "run" + std::to_string(i) + c.extension;
            auto args = c.args;
            args.push_back(name);
            r = tool(args);
            ASSERT_EQ(r.status, 0) << r.err;
            bytes[i] = readFile(at(name.c_str()));
        }
        // Two empty files would be equal, so the comparison below means something only together
        // with this check.
        EXPECT_FALSE(bytes[0].empty());
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both files' binary contents on
        // a failure.
        EXPECT_TRUE(bytes[0] == bytes[1]) << c.extension << " output differs between two runs";
    }
}

// {sound shorter, as long, longer} x {--audio, the video's own track}: the MP4 keeps every frame
// and its sound; a video that ends early holds its last frame.
TEST_F(RenderToolTest, SoundOfAnyLengthKeepsEveryFrame) {
    // For each length this makes a sound file and a clip. The picture in the clip is always 1 s at
    // 10 fps, thus 10 frames; only its sound track is 0.5, 1 or 2 seconds long.
    for (const char* seconds : {"0.5", "1", "2"}) {
        ffmpeg({"-f", "lavfi", "-i", std::string("sine=frequency=55:duration=") + seconds,
                at("sound" + std::string(seconds) + ".wav")});
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x36:rate=10:duration=1", "-f", "lavfi", "-i",
                std::string("sine=frequency=55:duration=") + seconds, "-c:v", "libx264", "-pix_fmt",
                "yuv420p", "-c:a", "aac", at("clip" + std::string(seconds) + ".mp4")});
    }
    struct Case {
        std::vector<std::string> args;
        int frames;
    };
    const Case cases[] = {
        {{"--audio", "sound0.5.wav"}, 10},
        {{"--audio", "sound1.wav"}, 10},
        {{"--audio", "sound2.wav"}, 10},
        {{"clip0.5.mp4"}, 10},
        {{"clip1.mp4"}, 10},
        {{"clip2.mp4"}, 10},
        // Longer than the video and its sound: the last frame is held, silence follows.
        {{"clip0.5.mp4", "--duration", "2"}, 20},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--size", "64x36", "--fps", "10"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The cases of 10 frames get --duration 1, which at 10 fps is exactly 10 frames. The case
        // of 20 frames brings its own --duration 2 and must not be given a second one.
        if (c.frames == 10) args.insert(args.end(), {"--duration", "1"});
        args.push_back("out.mp4");
        const Result r = tool(args);
        const std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        EXPECT_EQ(frameCount("out.mp4"), c.frames) << what;
        EXPECT_TRUE(hasSound("out.mp4")) << what;
        // This is the one case that asks for more time than the video has: frames 11 to 20 have no
        // picture of their own, and the user must be told.
        if (c.frames == 20) {
            EXPECT_NE(r.err.find("its last frame is held"), std::string::npos) << r.err;
        }
        // Removed so that the next case cannot pass on the file this one made.
        fs::remove(at("out.mp4"));
    }
}

// Writing to a file that is also being read would destroy it, so the tool must refuse with status
// 2 and leave every input byte for byte as it was.
TEST_F(RenderToolTest, AnOutputThatIsTheInputIsRefusedAndTheInputKept) {
    // The clip has a sound track because the last case uses it as --audio; its 0.3 s at 10 fps
    // keep it to 3 frames.
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x18:rate=10:duration=0.3", "-f", "lavfi", "-i",
            "sine=duration=0.3", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", at("same.mp4")});
    Image grey{8, 8, std::vector<std::uint8_t>(256, 90)};
    ASSERT_TRUE(writePng(at("same.png"), grey));
    // The pattern f%02d.png reaches this name at its third frame, so the clash lies in a file the
    // sequence would make and not in the pattern as typed.
    ASSERT_TRUE(writePng(at("f03.png"), grey));
    // A hard link is a second name for the same file. Comparing paths, even resolved ones, cannot
    // find this; the files themselves must be compared.
    fs::create_hard_link(at("same.mp4"), at("link.mp4"));
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"same.mp4", "same.mp4"}, "is the input"},
        {{"same.mp4", "./same.mp4"}, "is the input"},
        {{"same.mp4", dir_ / "same.mp4"}, "is the input"},
        {{"same.mp4", "link.mp4"}, "is the input"},
        {{"same.png", "same.png"}, "is the input"},
        {{"f03.png", "f%02d.png"}, "is the input"},
        {{"--audio", "same.mp4", "same.mp4"}, "is the sound"},
    };
    // Read before the first run, so each case is checked against the untouched contents and not
    // against what an earlier case left.
    const std::string clip = readFile(at("same.mp4")), picture = readFile(at("same.png")),
                      frame = readFile(at("f03.png"));
    for (const Case& c : cases) {
        const Result r = tool(c.args);
        EXPECT_EQ(r.status, 2) << c.args[1];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(readFile(at("same.mp4")) == clip) << c.args[1];
        EXPECT_TRUE(readFile(at("same.png")) == picture) << c.args[1];
        EXPECT_TRUE(readFile(at("f03.png")) == frame) << c.args[1];
        // The inputs must also be alone in the folder: a refused run may not leave a part file
        // behind.
        EXPECT_EQ(files(), (std::vector<std::string>{"f03.png", "link.mp4", "same.mp4", "same.png"}));
    }
}

// PNG stores colour that is not multiplied by alpha, so the drawn 128 at alpha 128 must be divided
// back: 128 * 255 / 128 = 255. A background adds its share of 127/255 instead: black adds nothing
// and gives 128, while red adds 127 to the first channel only, giving 255, 128, 128. With a
// background the result is opaque.
TEST_F(RenderToolTest, PngHoldsStraightColourAndBackgroundsFlattenIt) {
    Image white{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 255)};
    ASSERT_TRUE(writePng(at("white.png"), white));
    struct Case {
        const char* background;  // nullptr: none given
        std::uint8_t rgba[4];
    };
    // Half opacity over white: the plug-in draws (128,128,128,128) premultiplied.
    const Case cases[] = {
        {nullptr, {255, 255, 255, 128}},
        {"#000000", {128, 128, 128, 255}},
        {"#FF0000", {255, 128, 128, 255}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"white.png",      "--frames", "1",      "--set",
                                         "FX Opacity=0.5", "--set",    "Grain=0"};
        if (c.background) args.insert(args.end(), {"--background", c.background});
        args.push_back("half.png");
        const Result r = tool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        Image back;
        ASSERT_TRUE(readPng(at("half.png"), back));
        // The middle, away from the cracks' centre and the frame's edges.
        const std::uint8_t* p = back.at(12, 4);
        // A tolerance of 1, because half of 255 is 127.5 and may round either way at each step.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(p[k], c.rgba[k], 1)
                << (c.background ? c.background : "no background") << " channel " << k;
    }
}

// Renders a short sequence, starts a much longer one over the same names and interrupts it. The
// earlier files must survive with their contents, which holds only if finished frames do not
// replace them one at a time while the render runs.
TEST_F(RenderToolTest, AnInterruptedSequenceKeepsTheEarlierFiles) {
    Result r = tool({"--size", "32x18", "--frames", "3", "seq_%04d.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> before = files();
    std::vector<std::string> bytes;
    // The names alone would not show a file that was overwritten in place, so the contents are
    // kept too.
    for (const std::string& name : before) bytes.push_back(readFile(at(name)));

    // 100000 frames keep the tool busy until the signal arrives. Tone=Ice is not in the first
    // command, so that a replaced file has other bytes and is noticed. start() returns while the
    // tool is still running.
    const pid_t pid =
        start({kTool.string(), "--size", "32x18", "--frames", "100000", "--set", "Tone=Ice", "seq_%04d.png"});
    // This must stop the test: kill() with -1 would signal every process the user may signal, and
    // with 0 the test's own process group.
    ASSERT_GT(pid, 0);
    // Interrupted once it has drawn past the earlier sequence's length.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The earlier sequence ends at 3, so a part file for frame 5 shows that the new render has
    // already dealt with all the names the two have in common. The text between .png. and .part is
    // left open.
    const auto drawnPastIt = [&] {
        for (const std::string& name : files())
            if (name.starts_with("seq_0005.png.") && name.ends_with(".part")) return true;
        return false;
    };
    // If the deadline passes first, the tool is interrupted all the same, so that it never
    // outlives the test.
    while (!drawnPastIt() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGINT);
    // Waits for the process to end before the folder is read; its cleaning up after the signal is
    // part of what is tested.
    r = wait(pid);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
    // Neither a seq_0004.png nor a part file may remain.
    EXPECT_EQ(files(), before);
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(readFile(at(before[i])) == bytes[i]) << before[i];
}

// The folder frames does not exist beforehand, so the tool has to make it, and after a render that
// succeeds it must stay.
TEST_F(RenderToolTest, ReadmeSequenceExampleMakesItsFolder) {
    const Result r = tool({"--frames", "2", "--size", "32x18", "frames/f%04d.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(at("frames/f0001.png")));
    EXPECT_TRUE(fs::exists(at("frames/f0002.png")));
}

// H.264 in 4:2:0 takes even sides: an odd --size is refused (above), an odd input is rendered one
// pixel smaller, with a note.
TEST_F(RenderToolTest, AnMp4OfAnOddSizedInputIsOnePixelSmaller) {
    // PNG has no rule about even sides, so the tool can make the odd input itself.
    Result r = tool({"--size", "33x19", "--frames", "1", "odd.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = tool({"odd.png", "--frames", "2", "odd.mp4"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each side goes down to the next even number: 33 to 32 and 19 to 18. The note must give both
    // sizes.
    EXPECT_NE(r.err.find("the input is 33x19; the video is 32x18"), std::string::npos) << r.err;
    r = run(
        {"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", at("odd.mp4")});
    EXPECT_EQ(r.out, "32,18\n");
}

// A 16-bit grey PNG keeps its grey; a JPEG with an EXIF orientation comes out upright.
TEST_F(RenderToolTest, PicturesAreReadAsAViewerShowsThem) {
    ffmpeg({"-f", "lavfi", "-i", "color=0x1d1d1d:size=16x16", "-frames:v", "1", "-pix_fmt", "gray16be",
            at("grey16.png")});
    // Stored 32x16, red left, blue right; EXIF orientation 6 turns it a quarter clockwise to show.
    ffmpeg({"-f", "lavfi", "-i", "color=red:size=16x16", "-f", "lavfi", "-i", "color=blue:size=16x16",
            "-filter_complex", "hstack", "-frames:v", "1", at("plain.jpg")});
    const std::string plain = readFile(at("plain.jpg"));
    // The length of 26 is given because the bytes contain zeros: built from the literal alone, the
    // string would end at the first of them. The same goes for the 6 below.
    const std::string tiff =
        std::string("MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
    const std::string exif = std::string("Exif\0\0", 6) + tiff;
    // The length field of a JPEG segment counts its own two bytes but not the marker, high byte
    // first. Here exif is 6 + 26 = 32 bytes, so the field holds 34, as 0 and 34.
    const std::string app1 =
        std::string("\xff\xe1", 2) + char((exif.size() + 2) >> 8) + char((exif.size() + 2) & 0xff) + exif;
    // The segment goes in directly after the first two bytes, the marker that opens every JPEG;
    // the rest of the picture is untouched.
    std::ofstream(at("turned.jpg"), std::ios::binary) << plain.substr(0, 2) + app1 + plain.substr(2);

    // The picture as it is: no break, no grain, no contrast.
    const std::vector<std::string> passThrough = {
        "--frames", "1",     "--set",      "Break=0", "--set",
        "Grain=0",  "--set", "Contrast=1", "--set",   "Hit On Clip Start=off"};
    auto args = passThrough;
    args.insert(args.end(), {"grey16.png", "grey.png"});
    Result r = tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    Image image;
    ASSERT_TRUE(readPng(at("grey.png"), image));
    // 0x1d is 29, so the grey must come through the 16-bit file at the same brightness, give or
    // take 1 for rounding.
    EXPECT_NEAR(image.at(8, 8)[0], 29, 1);

    args = passThrough;
    args.insert(args.end(), {"turned.jpg", "upright.png"});
    r = tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(readPng(at("upright.png"), image));
    // The quarter turn swaps the sides: 32x16 as stored becomes 16x32. These are ASSERTs because
    // row 28 below exists only in the turned picture.
    ASSERT_EQ(image.width, 16);
    ASSERT_EQ(image.height, 32);
    const std::uint8_t* top = image.at(8, 28);  // row 0 is the bottom
    const std::uint8_t* bottom = image.at(8, 4);
    // Turned clockwise, the left side comes to the top, so red must be above blue; turned the
    // other way, the two would change places. The limits are wide since JPEG does not keep colours
    // exactly.
    EXPECT_GT(top[0], 200);
    EXPECT_LT(top[2], 60);
    EXPECT_GT(bottom[2], 200);
    EXPECT_LT(bottom[0], 60);
}

// --at draws the timeline up to that moment; a sheet is the single renders side by side.
TEST_F(RenderToolTest, StillsAtAMomentAndSheetsAreTheSingleRenders) {
    // At 30 fps the moment 0.1 s is 3/30, the last of the four frames rendered below. The files
    // can match only if --at also plays the frames before that moment.
    Result r = tool({"--size", "32x18", "--at", "0.1", "at.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = tool({"--size", "32x18", "--frames", "4", "four.png"});  // frames at 0, 1/30, 2/30, 3/30 s
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(at("at.png")) == readFile(at("four.png")));

    const std::vector<std::string> common = {"--size", "32x18", "--frames", "3", "--set", "Explode=0.5"};
    auto args = common;
    args.insert(args.end(),
                {"--sheet", "Tone=Original,Ice,Gold", "--sheet", "Seed=1,2", "--no-labels", "sheet.png"});
    r = tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The first four of the six cells are enough to show the order: the first --sheet runs across
    // the columns, the second down the rows, and a new row starts after three tones.
    EXPECT_NE(r.out.find("cell 1 (column 1, row 1): Tone=Original, Seed=1\n"
                         "cell 2 (column 2, row 1): Tone=Ice, Seed=1\n"
                         "cell 3 (column 3, row 1): Tone=Gold, Seed=1\n"
                         "cell 4 (column 1, row 2): Tone=Original, Seed=2\n"),
              std::string::npos)
        << r.out;
    Image sheet;
    ASSERT_TRUE(readPng(at("sheet.png"), sheet));
    // Three cells of 32 make 96 and two of 18 make 36, so without labels nothing is added between
    // or around the cells.
    ASSERT_EQ(sheet.width, 96);
    ASSERT_EQ(sheet.height, 36);
    const char* tones[] = {"Original", "Ice", "Gold"};
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Starts again from the options the sheet was given, so that the single render differs
            // from its cell only in how tone and seed are set. Seeds are 1 and 2, hence row + 1.
            args = common;
            args.insert(args.end(), {"--set", std::string("Tone=") + tones[column], "--set",
                                     "Seed=" + std::to_string(row + 1), "single.png"});
            r = tool(args);
            ASSERT_EQ(r.status, 0) << r.err;
            Image single;
            ASSERT_TRUE(readPng(at("single.png"), single));
            int differing = 0;
            // Row 0 of the sheet is its top row, while y = 0 in an Image is the bottom, so the
            // rows are turned round: row 0 starts at y = 18 and row 1 at y = 0. Each channel that
            // differs adds 1, and not even one may.
            for (int y = 0; y < 18; ++y)
                for (int x = 0; x < 32; ++x)
                    for (int k = 0; k < 4; ++k)
                        differing += single.at(x, y)[k] != sheet.at(column * 32 + x, (1 - row) * 18 + y)[k];
            EXPECT_EQ(differing, 0) << tones[column] << ", seed " << row + 1;
        }
    }
}

// Each cell of a sheet or strip has its caption in a band under it, drawn with a real font: the
// cells themselves are the pictures without captions, pixel for pixel.
TEST_F(RenderToolTest, SheetsAndStripsCarryACaptionUnderEachCell) {
    // Looked up beside the default label font, so the test does not name a font folder of its own.
    const std::string serif = fs::path(defaultLabelFont()).parent_path() / "DejaVuSerif.ttf";
    ASSERT_TRUE(fs::exists(serif)) << "install fonts-dejavu-core";
    const std::vector<std::string> common = {"--size", "160x90", "--frames", "2"};
    struct Case {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"a sheet", {"--sheet", "Tone=Ice,Gold"}},
        {"a sheet in another font", {"--sheet", "Tone=Ice,Gold", "--font", serif}},
        {"a strip", {"--strip", "2"}},
    };
    // Stands in for the fixture's run() within this test. args is a copy, so each case can be run
    // twice from the same list; the output name comes last, through more.
    const auto run = [&](std::vector<std::string> args, const std::vector<std::string>& more) {
        args.insert(args.end(), common.begin(), common.end());
        args.insert(args.end(), more.begin(), more.end());
        return tool(args);
    };
    // Holds the band under the first cell of each case, in the order of cases: the default font,
    // the other font, the strip.
    std::vector<Image> bands;
    for (const Case& c : cases) {
        Result r = run(c.args, {"--no-labels", "bare.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        r = run(c.args, {"captioned.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        Image bare, captioned;
        ASSERT_TRUE(readPng(at("bare.png"), bare));
        ASSERT_TRUE(readPng(at("captioned.png"), captioned));
        ASSERT_EQ(captioned.width, 320) << c.what;
        // Both cells are 90 high and in one row, so whatever exceeds 90 is the caption band.
        const int band = captioned.height - 90;
        ASSERT_GT(band, 0) << c.what;
        // Row 0 is the bottom: the band is the first rows, the cells are above it.
        EXPECT_TRUE(std::equal(bare.rgba.begin(), bare.rgba.end(), captioned.rgba.begin() + 320 * band * 4))
            << c.what << ": the cells are unchanged";
        Image under[2];
        for (int cell = 0; cell < 2; ++cell) {
            under[cell].width = 160;
            under[cell].height = band;
            int ink = 0;
            for (int y = 0; y < band; ++y)
                for (int x = 0; x < 160; ++x) {
                    const std::uint8_t* p = captioned.at(cell * 160 + x, y);
                    ASSERT_EQ(p[3], 255) << c.what << ": the band is opaque";
                    // Counts the pixels whose red is above 128 as lettering, so the test relies on
                    // light letters on a darker band.
                    ink += p[0] > 128;
                    // Gathers the cell's part of each row, 160 pixels of four bytes, into a
                    // picture of its own, so that the bands of two cells can be compared whole.
                    under[cell].rgba.insert(under[cell].rgba.end(), p, p + 4);
                }
            EXPECT_GT(ink, 30) << c.what << ", cell " << cell + 1 << ": a caption is written";
        }
        EXPECT_NE(under[0].rgba, under[1].rgba) << c.what << ": each cell has its own caption";
        bands.push_back(under[0]);
    }
    // Both cells say Tone=Ice and differ only in --font, so equal bands would mean that the option
    // had no effect.
    EXPECT_NE(bands[0].rgba, bands[1].rgba) << "--font changes the letters";

    // A font that cannot be opened is a failure with status 1, and no sheet may be written without
    // its captions.
    const Result r = run({"--sheet", "Seed=1,2", "--font", "no-font.ttf"}, {"out.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--font no-font.ttf: cannot open the font"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(at("out.png")));
}

}  // namespace
}  // namespace splx::test
