/*
 * Runs a program from an argument vector inside a fresh temporary folder and hands back its exit
 * status and captured output. SetUp makes the folder, start launches the child there with both
 * output streams sent to hidden files, and wait reaps it and reads those files back. run joins the
 * two, and tool, ffmpeg and the probing helpers are built on run. The two capture files are shared
 * by name, so each start needs its wait before the next start.
 */
#pragma once
// The render tool run as a user runs it: a fixture with a private folder, the tool, ffmpeg and
// ffprobe started from argument vectors.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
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
    // Stays -1 when the program could not be started or was ended by a signal, so a crash matches
    // none of the exit codes 0, 1 and 2.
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
        // mkdtemp writes the chosen name over the six X characters, so this must be a writable
        // array.
        char pattern[] = "/tmp/splx-render-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Starts a program from an argument vector in the test folder; PATH may be replaced.
    pid_t start(std::vector<std::string> argv, const char* path = nullptr) {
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
        // These arrays point into argv and env, so neither may change or go away before the spawn.
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        for (auto& e : env) envp.push_back(e.data());
        args.push_back(nullptr);
        envp.push_back(nullptr);
        // The child inherits the working folder of the test process, which is therefore moved for
        // the spawn and put back after it. Relative names in a test's arguments then mean files in
        // dir_.
        const std::string cwd = fs::current_path();
        fs::current_path(dir_);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
        fs::current_path(cwd);
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    }
    Result wait(pid_t pid) {
        const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
        Result r;
        if (pid < 0) return r;
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = readFile(out);
        r.err = readFile(err);
        // The captures go as soon as they are read, so that files() lists what the program left
        // and nothing of the fixture's own.
        fs::remove(out);
        fs::remove(err);
        return r;
    }
    Result run(std::vector<std::string> argv, const char* path = nullptr) {
        return wait(start(std::move(argv), path));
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
    fs::path at(const std::string& name) const { return dir_ / name; }
    // ffmpeg making a fixture in the test folder.
    void ffmpeg(std::vector<std::string> args) {
        args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
        const Result r = run(args);
        // A fatal assertion leaves only this helper: the test that called it goes on, with the
        // failure recorded.
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // How many frames a video's video stream holds, decoded.
    int frameCount(const char* name) {
        const Result r = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                              "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", at(name)});
        // A failed probe gives -1, which cannot be taken for an empty video.
        return r.status == 0 ? std::atoi(r.out.c_str()) : -1;
    }
    bool hasSound(const char* name) {
        const Result r = run({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                              "stream=codec_type", "-of", "csv=p=0", at(name)});
        return r.out.find("audio") != std::string::npos;
    }

    fs::path dir_;
};

}  // namespace
}  // namespace splx::test
