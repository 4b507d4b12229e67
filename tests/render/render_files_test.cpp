// splinterix-render writes only the files it was asked to write, each whole or not at all: a full
// disk, a second render of the same name, a signal or a settings file aimed at another file never
// leave a broken file under a finished name.
#include <sys/mount.h>

#include "render/render_tool_fixture.h"

namespace splx::test {
namespace {

class RenderFiles : public RenderToolTest {
protected:
    void TearDown() override {
        if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
        RenderToolTest::TearDown();
    }
    // A small file system of `bytes` at `folder` (made), torn down with the test; false when this
    // process may not mount one.
    bool mountDisk(const fs::path& folder, std::size_t bytes) {
        fs::create_directories(folder);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
        mounted_ = folder;
        return true;
    }
    // The temporary files in a folder.
    static std::vector<std::string> parts(const fs::path& folder) {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.path().extension() == ".part") found.push_back(entry.path().filename());
        return found;
    }
    // The ffmpeg processes whose command line names a path in the test folder.
    std::vector<pid_t> ffmpegsHere() const {
        std::vector<pid_t> found;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string cmdline = readFile(entry.path() / "cmdline");
            if (cmdline.rfind("ffmpeg", 0) == 0 && cmdline.find(dir_.string()) != std::string::npos)
                found.push_back(pid_t(std::stol(name)));
        }
        return found;
    }
    bool noFfmpegWithin(std::chrono::seconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!ffmpegsHere().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ffmpegsHere().empty();
    }

    fs::path mounted_;
};

constexpr std::size_t kPage = 4096;
std::size_t pagesOf(std::size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

// The disk fills as the file is finished (the trailer, the last frame): ffmpeg may still exit 0,
// but the render fails, leaves no temporary file and keeps the file that was there.
TEST_F(RenderFiles, AFullDiskFailsTheRenderAndKeepsTheOldFile) {
    struct Case {
        const char* name;   // in the small disk's folder
        const char* first;  // the first file it makes (a sequence's first frame)
        int frames;
    };
    const std::vector<std::string> look = {"--size", "128x72", "--set", "Grain=0.5", "--progress", "plain"};
    for (const Case& c : {Case{"clip.mp4", "clip.mp4", 30}, Case{"clip.mov", "clip.mov", 8},
                          Case{"clip.webm", "clip.webm", 30}, Case{"clip.gif", "clip.gif", 30},
                          Case{"f%02d.png", "f01.png", 6}}) {
        SCOPED_TRACE(c.name);
        const fs::path full = at("full"), disk = at("disk");
        fs::remove_all(full);
        fs::create_directories(full);
        std::vector<std::string> args = look;
        args.insert(args.end(), {"--frames", std::to_string(c.frames), (full / c.name).string()});
        Result r = tool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // A sequence's files are written after their frames are drawn: the progress reaches the
        // end with the last file, and not at all when it cannot be written.
        const bool sequence = std::string(c.name).find('%') != std::string::npos;
        if (sequence) {
            EXPECT_NE(r.err.find("(100%)"), std::string::npos) << r.err;
        }
        std::size_t needed = 0;
        for (const auto& entry : fs::directory_iterator(full)) needed += pagesOf(fs::file_size(entry));
        // Room for the old file and all but the last page of the new one.
        if (!mountDisk(disk, kPage + needed - kPage))
            GTEST_SKIP()
                << "cannot mount a small tmpfs here (it takes root); the full-disk cases did not run";
        { std::ofstream(disk / c.first) << "the old file"; }
        args.back() = (disk / c.name).string();
        r = tool(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
        if (sequence) {
            EXPECT_EQ(r.err.find("(100%)"), std::string::npos) << r.err;
        }
        EXPECT_TRUE(readFile(disk / c.first) == "the old file");
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(disk)) left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{c.first});
        umount2(disk.c_str(), MNT_DETACH);
        mounted_.clear();
    }
}

// An ffmpeg that exits 0 and says nothing, yet leaves a cut file: the render counts the frames
// in the file before it calls it written.
TEST_F(RenderFiles, AClipWithoutEveryFrameIsNotWritten) {
    const Result which = run({"sh", "-c", "command -v ffmpeg"});
    ASSERT_EQ(which.status, 0);
    const std::string ffmpegPath = which.out.substr(0, which.out.find('\n'));
    fs::create_directories(at("bin"));
    {
        std::ofstream script(at("bin/ffmpeg"));
        script << "#!/bin/sh\n"
               << ffmpegPath << " \"$@\" || exit\n"
               << "for a; do last=$a; done\nf=${last#file:}\n"
               << "truncate -s $(( $(stat -c %s \"$f\") * 6 / 10 )) \"$f\"\n";
    }
    fs::permissions(at("bin/ffmpeg"), fs::perms::owner_all);
    const std::string path = at("bin").string() + ":" + std::getenv("PATH");
    for (const char* name : {"cut.mp4", "cut.webm"}) {
        SCOPED_TRACE(name);
        { std::ofstream(at(name)) << "the old file"; }
        const Result r = tool({"--size", "64x36", "--frames", "20", name}, path.c_str());
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(r.err.find("frames sent") != std::string::npos ||
                    r.err.find("cannot be read back") != std::string::npos)
            << r.err;
        EXPECT_TRUE(readFile(at(name)) == "the old file");
    }
    // An ffmpeg that stops taking frames is its own failure, not an interrupt: the pipe that
    // broke under the tool is not the SIGPIPE that ends a render.
    {
        std::ofstream script(at("bin/ffmpeg"));
        script << "#!/bin/sh\nhead -c 20000 >/dev/null\necho 'the encoder gave up' >&2\nexit 1\n";
    }
    const Result r = tool({"--size", "64x36", "--frames", "20", "cut.mp4"}, path.c_str());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("the encoder gave up"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("interrupted"), std::string::npos) << r.err;
    EXPECT_TRUE(parts(dir_).empty());
}

// Two renders of one name at once: each writes a file of its own, the last to finish replaces
// the other's, and both say so; what is left is one of the two whole.
TEST_F(RenderFiles, TwoRendersOfOneNameEachFinishWhole) {
    const std::vector<std::string> common = {"--size", "64x36", "--frames", "40"};
    std::vector<std::string> looks[2] = {{"--set", "Tone=Ice"}, {"--set", "Tone=Gold"}};
    std::string alone[2];
    for (int k = 0; k < 2; ++k) {
        std::vector<std::string> args = common;
        args.insert(args.end(), looks[k].begin(), looks[k].end());
        args.push_back("alone.mp4");
        const Result r = tool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        alone[k] = readFile(at("alone.mp4"));
    }
    ASSERT_NE(alone[0], alone[1]);
    // Each with its own standard output, both started before either has drawn a frame.
    pid_t pids[2];
    for (int k = 0; k < 2; ++k) {
        std::vector<std::string> args = {"sh", "-c", "exec \"$0\" \"$@\" >out" + std::to_string(k) + " 2>&1",
                                         kTool.string()};
        args.insert(args.end(), common.begin(), common.end());
        args.insert(args.end(), looks[k].begin(), looks[k].end());
        args.push_back("same.mp4");
        pids[k] = start(args);
        ASSERT_GT(pids[k], 0);
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(wait(pids[k]).status, 0);
        const std::string said = readFile(at("out" + std::to_string(k)));
        EXPECT_NE(said.find("wrote same.mp4 (40 frames"), std::string::npos) << said;
    }
    const std::string left = readFile(at("same.mp4"));
    EXPECT_TRUE(left == alone[0] || left == alone[1]);
    EXPECT_EQ(frameCount("same.mp4"), 40);
    EXPECT_TRUE(parts(dir_).empty());
}

// SIGHUP (a closed terminal) and SIGTERM end a render as Ctrl-C does: the old file kept, nothing
// left behind. SIGKILL cannot be handled: its temporary file stays and the next render names it,
// but the ffmpeg writing it dies with the tool.
TEST_F(RenderFiles, SignalsMidRenderLeaveNoWriterBehind) {
    struct Case {
        int signal;
        const char* name;
        const char* first;  // the file there before, if any
        const char* stem;   // how its temporary files' names start
    };
    for (const Case& c :
         {Case{SIGHUP, "hup.mp4", "hup.mp4", "hup.mp4."}, Case{SIGTERM, "term.mov", "term.mov", "term.mov."},
          Case{SIGPIPE, "pipe.webm", "pipe.webm", "pipe.webm."},
          Case{SIGKILL, "kill.mp4", "kill.mp4", "kill.mp4."},
          Case{SIGHUP, "seq_%03d.png", "seq_001.png", "seq_"},
          // A sequence in a folder the render makes: the folder goes too.
          Case{SIGHUP, "made/f%03d.png", nullptr, "f0"}}) {
        SCOPED_TRACE(c.name);
        if (c.first) std::ofstream(at(c.first)) << "the old file";
        const pid_t pid = start({kTool.string(), "--size", "64x36", "--frames", "100000", c.name});
        ASSERT_GT(pid, 0);
        // Under way: a temporary file holds frames.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto writing = [&] {
            for (const auto& entry : fs::recursive_directory_iterator(dir_))
                if (entry.path().extension() == ".part" && fs::file_size(entry) > 0 &&
                    entry.path().filename().string().rfind(c.stem, 0) == 0)
                    return true;
            return false;
        };
        while (!writing() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(writing());
        kill(pid, c.signal);
        const Result r = wait(pid);
        EXPECT_TRUE(noFfmpegWithin(std::chrono::seconds(5)));
        if (c.first) {
            EXPECT_TRUE(readFile(at(c.first)) == "the old file");
        }
        if (c.signal == SIGKILL) {
            const std::vector<std::string> left = parts(dir_);
            ASSERT_EQ(left.size(), 1u);
            // Its ffmpeg died with it, before it could finish the file on its own.
            EXPECT_NE(run({"ffprobe", "-v", "error", at(left.front())}).status, 0);
            const Result next = tool({"--size", "16x16", "--frames", "2", c.name});
            EXPECT_EQ(next.status, 0) << next.err;
            EXPECT_NE(next.err.find(left.front() + " is left from a render that was killed"),
                      std::string::npos)
                << next.err;
            fs::remove(at(left.front()));
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
        EXPECT_TRUE(parts(dir_).empty());
        EXPECT_FALSE(fs::exists(at("seq_002.png")));
        EXPECT_FALSE(fs::exists(at("made")));
    }
}

// An output sequence shares no file with what the render reads: not a picture of an input
// sequence (by name, by a hard link, or the next picture it would read), not a file read with
// --settings. Refused before anything is drawn, the file named; a range past the input's pictures
// is written.
TEST_F(RenderFiles, ASequenceNeverReplacesAFileTheRenderReads) {
    const Image grey{8, 8, std::vector<std::uint8_t>(256, 90)};
    for (int n = 0; n <= 5; ++n) ASSERT_TRUE(writePng(at("s_000" + std::to_string(n) + ".png"), grey));
    fs::create_hard_link(at("s_0002.png"), at("h_0002.png"));
    { std::ofstream(at("look.txt")) << "Tone = Ice\n"; }
    fs::create_hard_link(at("look.txt"), at("o_0001.png"));
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        // The README's own mistake: six pictures in, the same names out.
        {{"s_%04d.png", "--size", "640x360", "s_%04d.png"},
         "writes s_0001.png, which is a picture of the input"},
        {{"s_%04d.png", "--size", "64x36", "--frames", "1", "./s_%04d.png"},
         "s_0001.png, which is a picture of the input"},
        {{"s_%04d.png", "--size", "64x36", "--frames", "3", "h_%04d.png"}, "writes h_0002.png"},
        {{"s_%04d.png", "--size", "64x36", "--frames", "9", "--range", "5-6", "s_%04d.png"},
         "writes s_0006.png, which the input s_%04d.png would read next"},
        {{"--settings", "look.txt", "--size", "64x36", "--frames", "2", "o_%04d.png"},
         "writes o_0001.png, which is look.txt, read with --settings"},
    };
    const auto before = [&] {
        std::vector<std::string> bytes;
        for (const std::string& name : files()) bytes.push_back(readFile(at(name)));
        return bytes;
    };
    const std::vector<std::string> names = files(), kept = before();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Result r = tool(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(files(), names);
        EXPECT_TRUE(before() == kept);
    }
    const Result r = tool({"s_%04d.png", "--size", "64x36", "--frames", "9", "--range", "6-7", "s_%04d.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(at("s_0007.png")) && fs::exists(at("s_0008.png")));
    EXPECT_TRUE(readFile(at("s_0005.png")) ==
                kept[size_t(std::find(names.begin(), names.end(), "s_0005.png") - names.begin())]);
}

// A queue is read whole before its first job: two jobs writing one file (under any spelling, or
// overlapping numbers of a sequence), or one job writing what another reads, is refused naming the
// lines, and nothing is rendered. Parts of one sequence are a farm's queue, and are rendered.
TEST_F(RenderFiles, AQueueThatWouldReplaceItsOwnFilesRendersNothing) {
    const Image grey{8, 8, std::vector<std::uint8_t>(256, 90)};
    ASSERT_TRUE(writePng(at("in.png"), grey));
    struct Case {
        const char* jobs;
        const char* message;
    };
    const Case cases[] = {
        {"dup.mp4\n--set Tone=Ice ./dup.mp4\nother.mp4\n",
         "lines 1 and 2 write the same output (dup.mp4, ./dup.mp4)"},
        {"in.png a.png\n\n# a comment\nin.png a.png\n", "lines 1 and 4 write the same output (a.png)"},
        {"--range 0-1 f%02d.png\n--range 1-2 ./f%02d.png\n", "lines 1 and 2 write the same output"},
        {"f%02d.png\nf02.png\n", "lines 1 and 2 write the same output"},
        {"first.png\nfirst.png second.png\n", "line 1 writes first.png, which line 2 reads (its input)"},
        {"in.png b.png\nin.png\n", "line 2 writes in.png, which line 1 reads (its input)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jobs);
        { std::ofstream(at("queue.txt")) << c.jobs; }
        const Result r = tool({"--jobs", "queue.txt", "--size", "32x18", "--frames", "3"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("queue.txt " + std::string(c.message)), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("job 1 of"), std::string::npos) << r.err;
        EXPECT_EQ(files(), (std::vector<std::string>{"in.png", "queue.txt"}));
    }
    { std::ofstream(at("queue.txt")) << "--range 0-1 f%02d.png\n--range 2-2 ./f%02d.png\n"; }
    const Result r = tool({"--jobs", "queue.txt", "--size", "32x18", "--frames", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* name : {"f01.png", "f02.png", "f03.png"}) EXPECT_TRUE(fs::exists(at(name))) << name;
}

// A render whose output folder is moved or removed under it stops at once and leaves nothing,
// in the folder's new place either.
TEST_F(RenderFiles, AFolderMovedOrRemovedMidRenderStopsAndLeavesNothing) {
    struct Case {
        const char* output;
        bool remove;  // else moved
    };
    for (const Case& c : {Case{"out/long.mp4", false}, Case{"out/f%06d.png", false},
                          Case{"out/long.mov", true}, Case{"out/f%06d.png", true}}) {
        SCOPED_TRACE(std::string(c.output) + (c.remove ? " removed" : " moved"));
        fs::create_directories(at("out"));
        const pid_t pid = start({kTool.string(), "--size", "64x36", "--frames", "10000000", c.output});
        ASSERT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((!fs::exists(at("out")) || parts(at("out")).empty()) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(parts(at("out")).empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a part with frames in it
        if (c.remove) {
            // A sequence adds frames meanwhile: removed again until the folder is gone.
            std::error_code ec;
            for (int k = 0; k < 100 && fs::exists(at("out")); ++k) fs::remove_all(at("out"), ec);
        } else {
            fs::rename(at("out"), at("moved"));
        }
        // Stops within seconds: left alone it would draw for hours.
        int status = 0;
        bool ended = false;
        for (int k = 0; k < 500 && !ended; ++k) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(ended);
        const std::string err = readFile(at(".stderr"));
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << err;
        EXPECT_NE(err.find("the output folder out vanished or moved during the render; nothing written"),
                  std::string::npos)
            << err;
        EXPECT_TRUE(noFfmpegWithin(std::chrono::seconds(5)));
        if (!c.remove) {
            EXPECT_TRUE(fs::is_empty(at("moved")));
            fs::remove_all(at("moved"));
        }
        EXPECT_FALSE(fs::exists(at("out")));
    }
}

// --save-settings writes an output: never onto an input, the sound, the slices, the output or a
// link to one of them, and never over a file that is not a settings file. Refused at once.
TEST_F(RenderFiles, SaveSettingsReplacesOnlyASettingsFile) {
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x18:rate=10", "-frames:v", "4", at("in.mp4").string()});
    ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", at("sound.wav").string()});
    fs::copy_file(kExampleSetup, at("setup.xml"));
    fs::create_symlink("in.mp4", at("link.mp4"));
    { std::ofstream(at("out.mp4")) << "the old output"; }
    { std::ofstream(at("notes.txt")) << "Tone = Ice\n"; }
    const std::vector<std::string> render = {"--size",    "32x18",    "--frames",  "2",      "--audio",
                                             "sound.wav", "--slices", "setup.xml", "in.mp4", "out.mp4"};
    for (const char* target : {"in.mp4", "sound.wav", "setup.xml", "out.mp4", "link.mp4", "notes.txt"}) {
        SCOPED_TRACE(target);
        const std::string before = readFile(at(target));
        std::vector<std::string> args = {"--set", "Tone=Gold", "--save-settings", target};
        args.insert(args.end(), render.begin(), render.end());
        const Result r = tool(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(target), std::string::npos) << r.err;
        EXPECT_TRUE(readFile(at(target)) == before);
        EXPECT_TRUE(readFile(at("out.mp4")) == "the old output");
    }
    // A settings file it wrote is replaced, and so is a missing one.
    std::vector<std::string> args = {"--set", "Tone=Gold", "--save-settings", "used.txt"};
    args.insert(args.end(), render.begin(), render.end());
    for (int k = 0; k < 2; ++k) {
        args[1] = k == 0 ? "Tone=Gold" : "Tone=Ice";
        const Result r = tool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(readFile(at("used.txt")).find(k == 0 ? "Tone = Gold" : "Tone = Ice"), std::string::npos);
    }
    EXPECT_TRUE(parts(dir_).empty());

    // Through a link to a settings file elsewhere: the link stays, the file it names is replaced
    // and keeps its mode. A read-only one is refused, as a shell's ">" refuses it.
    fs::create_directories(at("looks"));
    fs::rename(at("used.txt"), at("looks/used.txt"));
    fs::permissions(at("looks/used.txt"), fs::perms(0640));
    fs::create_symlink("looks/used.txt", at("current.txt"));
    args[3] = "current.txt";
    args[1] = "Tone=Blood";
    Result r = tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(at("current.txt")));
    EXPECT_NE(readFile(at("looks/used.txt")).find("Tone = Blood"), std::string::npos);
    EXPECT_EQ(fs::status(at("looks/used.txt")).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_TRUE(parts(dir_).empty());
    fs::permissions(at("looks/used.txt"), fs::perms(0444));
    args[1] = "Tone=Ice";
    r = tool(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("--save-settings current.txt is read-only (mode 444)"), std::string::npos) << r.err;
    EXPECT_NE(readFile(at("looks/used.txt")).find("Tone = Blood"), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(at("current.txt")));
}

}  // namespace
}  // namespace splx::test
