// Runs the Windows pieces of splinterix-render on the real calls (under Wine in CI) and prints one
// line per check and "platform-check: N passed, M failed". Started with a mode as its first
// argument, it is the child those checks start.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "headless/part_file.h"
#include "slices/fs.h"
#include "splinterix-render/platform/fonts.h"
#include "splinterix-render/platform/interrupt.h"
#include "splinterix-render/platform/subprocess.h"

namespace {

int passed = 0, failed = 0;

void check(bool ok, const std::string& what, const std::string& detail = "") {
    (ok ? passed : failed) += 1;
    std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what.c_str(), detail.empty() ? "" : ": ",
                detail.c_str());
    std::fflush(stdout);
}

std::string self;

std::string readFile(const std::string& path) {
    std::ifstream in(std::filesystem::path(fx::toWide(path)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(std::filesystem::path(fx::toWide(path)), std::ios::binary);
    out << bytes;
    return bool(out);
}

bool exists(const std::string& path) {
    return GetFileAttributesW(fx::toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> partsIn(const std::string& folder) {
    std::vector<std::string> parts;
    for (const std::string& name : fx::listFilesWithSuffix(folder, ".part")) parts.push_back(name);
    return parts;
}

// ---- the child's modes ----

int childMode(const std::vector<std::string>& args) {
    const std::string& mode = args[1];
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    if (mode == "echo-args") {  // each argument and a NUL
        for (std::size_t i = 2; i < args.size(); ++i)
            std::fwrite(args[i].c_str(), 1, args[i].size() + 1, stdout);
        return 0;
    }
    if (mode == "cat") {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
            std::fwrite(buffer, 1, n, stdout);
        return 0;
    }
    if (mode == "fail") {
        std::fprintf(stderr, "first line\nthe last word\n\n");
        return 3;
    }
    if (mode == "sleep") {  // writes its process id to the file, then waits to be ended
        writeFile(args[2], std::to_string(GetCurrentProcessId()));
        Sleep(60000);
        return 0;
    }
    if (mode == "interrupt-self") {  // in a console of its own: Ctrl-C to itself
        splx::installInterruptHandlers();
        if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return 4;
        for (int i = 0; i < 100 && !splx::interrupted(); ++i) Sleep(20);
        return splx::interrupted() ? 0 : 5;
    }
    if (mode == "orphan") {  // starts a sleeping child, then dies at once without a word
        splx::Subprocess child;
        std::string error;
        if (!child.start({self, "sleep", args[2]}, splx::Subprocess::kNone, &error)) return 2;
        for (int i = 0; i < 100 && !exists(args[2]); ++i) Sleep(50);
        TerminateProcess(GetCurrentProcess(), 9);
    }
    return 2;
}

// ---- the checks ----

void checkArguments() {
    const std::vector<std::string> args = {"",
                                           "plain",
                                           "two words",
                                           "say \"cheese\"",
                                           "\"",
                                           "\\\"",
                                           "C:\\Program Files\\",
                                           "\\\\server\\share\\x y\\",
                                           "Größe Ünïcødé 🎬.mp4",
                                           "tab\there",
                                           "a\\\\b",
                                           "-i"};
    std::vector<std::string> argv = {self, "echo-args"};
    argv.insert(argv.end(), args.begin(), args.end());
    splx::Subprocess child;
    std::string error;
    if (!child.start(argv, splx::Subprocess::kStdout, &error)) return check(false, "arguments", error);
    std::string out(1 << 16, '\0');
    out.resize(child.read(out.data(), out.size()));
    const bool ok = child.finish();
    std::vector<std::string> back;
    for (std::size_t from = 0; from < out.size();) {
        const std::size_t end = out.find('\0', from);
        back.push_back(out.substr(from, end - from));
        from = end + 1;
    }
    check(ok && back == args, "every argument reaches the child whole",
          ok ? std::to_string(back.size()) + " of " + std::to_string(args.size()) + " back"
             : "the child failed");
}

void checkPipes() {
    splx::Subprocess child;
    std::string error;
    if (!child.start({self, "cat"}, splx::Subprocess::kStdin | splx::Subprocess::kStdout, &error))
        return check(false, "pipes", error);
    std::string sent(3 << 20, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = char((i * 2654435761u) >> 13);
    bool written = false;
    std::thread writer([&] {
        written = child.write(sent.data(), sent.size());
        child.closeStdin();
    });
    std::string got(sent.size() + 1, '\0');
    got.resize(child.read(got.data(), got.size()));
    writer.join();
    check(written && child.finish() && got == sent, "3 MiB through the child's standard input and output",
          std::to_string(got.size()) + " bytes back");

    splx::Subprocess failing;
    bool started = failing.start({self, "fail"}, splx::Subprocess::kNone, &error);
    check(started && !failing.finish() && failing.lastErrorLine() == "the last word",
          "a failing child's status and last line", failing.lastErrorLine());

    splx::Subprocess gone;
    started = gone.start({self, "fail"}, splx::Subprocess::kStdin, &error);
    Sleep(500);
    std::string block(1 << 20, 'x');
    bool wrote = true;
    for (int i = 0; i < 4 && wrote; ++i) wrote = gone.write(block.data(), block.size());
    check(started && !wrote, "a write to a child that has ended fails");
    gone.finish();
}

void checkProgramSearch(const std::string& scratch) {
    splx::Subprocess child;
    std::string error;
    const bool started = child.start({"splx-no-such-program"}, splx::Subprocess::kNone, &error);
    check(!started && error.find("SPLX_SPLX_NO_SUCH_PROGRAM") != std::string::npos &&
              error.find("PATH") != std::string::npos,
          "a missing program names where the search looked", error);

    const std::string batch = fx::joinPath(scratch, "fake ffmpeg.bat");
    writeFile(batch, "@echo off\r\necho %1\r\n");
    SetEnvironmentVariableW(L"SPLX_FFMPEG", fx::toWide(batch).c_str());
    const bool ran = child.start({"ffmpeg", "-version"}, splx::Subprocess::kNone, &error);
    SetEnvironmentVariableW(L"SPLX_FFMPEG", nullptr);
    check(!ran && error.find(".bat") != std::string::npos, "a batch file is never run", error);

    SetEnvironmentVariableW(L"SPLX_FFMPEG", fx::toWide(self).c_str());
    error.clear();
    splx::Subprocess named;
    const bool found = named.start({"ffmpeg", "fail"}, splx::Subprocess::kNone, &error);
    SetEnvironmentVariableW(L"SPLX_FFMPEG", nullptr);
    check(found && !named.finish() && named.lastErrorLine() == "the last word",
          "SPLX_FFMPEG names the program", error);
}

void checkJob(const std::string& scratch) {
    const std::string pidFile = fx::joinPath(scratch, "sleeper pid.txt");
    splx::Subprocess orphan;
    std::string error;
    if (!orphan.start({self, "orphan", pidFile}, splx::Subprocess::kNone, &error))
        return check(false, "job", error);
    orphan.finish();
    const std::string pid = readFile(pidFile);
    if (pid.empty()) return check(false, "a child outlives nothing", "the grandchild never started");
    HANDLE grandchild = OpenProcess(SYNCHRONIZE, FALSE, DWORD(std::stoul(pid)));
    const bool ended = !grandchild || WaitForSingleObject(grandchild, 10000) == WAIT_OBJECT_0;
    if (grandchild) CloseHandle(grandchild);
    check(ended, "a child ends with the program that started it, however that ends");
}

void checkParts(const std::string& scratch) {
    const std::string folder = fx::joinPath(scratch, "Clips Größe 🎬");
    CreateDirectoryW(fx::toWide(folder).c_str(), nullptr);
    const std::string target = fx::joinPath(folder, "out ünï.mp4");
    writeFile(target, "old");
    std::string error;
    {
        splx::PartFile part;
        const bool ok = part.create(target, error) && part.write("new clip", 8, error) && part.commit(error);
        check(ok && readFile(target) == "new clip" && partsIn(folder).empty(),
              "a part replaces its file whole", error);
    }
    {
        splx::PartFile part;
        part.create(target, error);
        part.write("half", 4, error);
    }
    check(readFile(target) == "new clip" && partsIn(folder).empty(), "a part given up leaves nothing");

    // A player holding the old clip: opened without letting it be deleted or renamed.
    HANDLE player = CreateFileW(fx::toWide(target).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    splx::PartFile part;
    const bool made = part.create(target, error) && part.write("newer", 5, error);
    const bool committed = made && part.commit(error);
    const std::vector<std::string> kept = partsIn(folder);
    CloseHandle(player);
    check(made && !committed && error.find("another program has it open") != std::string::npos &&
              kept.size() == 1 && readFile(fx::joinPath(folder, kept.empty() ? "" : kept[0])) == "newer" &&
              readFile(target) == "new clip",
          "a file another program holds: a clear message, the render kept whole", error);
    for (const std::string& name : kept) DeleteFileW(fx::toWide(fx::joinPath(folder, name)).c_str());
}

void checkFonts() {
    const std::string font = splx::defaultLabelFont();
    check(!font.empty() && exists(font), "the captions' default font is in the fonts folder", font);
}

// A render started in a console of its own gets the console's Ctrl-C there.
void checkInterrupt() {
    std::wstring line = L"\"" + fx::toWide(self) + L"\" interrupt-self";
    STARTUPINFOW info{};
    info.cb = sizeof info;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(fx::toWide(self).c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                        nullptr, nullptr, &info, &process))
        return check(false, "Ctrl-C sets the render's interrupt flag", "the child did not start");
    DWORD code = 1;
    if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 6);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    check(code == 0, "Ctrl-C sets the render's interrupt flag",
          code == 4   ? "no console to send it in"
          : code == 5 ? "the flag stayed down"
                      : "exit code " + std::to_string(code));
}

}  // namespace

int wmain(int argc, wchar_t** wargv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(fx::toUtf8(wargv[i]));
    wchar_t path[MAX_PATH * 4];
    self = fx::toUtf8(std::wstring(path, GetModuleFileNameW(nullptr, path, DWORD(std::size(path)))));
    if (args.size() > 1) return childMode(args);

    wchar_t temp[MAX_PATH + 1];
    const std::string scratch = fx::joinPath(fx::toUtf8(std::wstring(temp, GetTempPathW(MAX_PATH + 1, temp))),
                                             "splx platform check " + std::to_string(GetCurrentProcessId()));
    CreateDirectoryW(fx::toWide(scratch).c_str(), nullptr);
    checkArguments();
    checkPipes();
    checkProgramSearch(scratch);
    checkJob(scratch);
    checkParts(scratch);
    checkFonts();
    checkInterrupt();
    std::printf("platform-check: %d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
