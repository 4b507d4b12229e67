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

#include <ft2build.h>
#include FT_FREETYPE_H
#include <glad/gl.h>
#include <png.h>

#include "headless/part_file.h"
#include "host_core/wgl_context.h"
#include "slices/fs.h"
#include "splinterix-render/platform/files.h"
#include "splinterix-render/platform/fonts.h"
#include "splinterix-render/platform/interrupt.h"
#include "splinterix-render/platform/streams.h"
#include "splinterix-render/platform/subprocess.h"

namespace {

// Raised by check() in the parent process alone: a child mode returns its own exit code and prints
// no tally. They are plain ints because each check reports from the main thread, so a helper
// thread such as checkPipes' writer must hand its result over instead of calling check().
int passed = 0, failed = 0;

// A failed check does not stop the run. It returns void so that a check function can write "return
// check(false, ...)" and give up early when a later step would make no sense.
void check(bool ok, const std::string& what, const std::string& detail = "") {
    (ok ? passed : failed) += 1;
    std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what.c_str(), detail.empty() ? "" : ": ",
                detail.c_str());
    // Output to a pipe or file is buffered, so without the flush the lines so far would be lost if
    // a later check crashed the process.
    std::fflush(stdout);
}

// The full UTF-8 path of this executable. wmain sets it before it looks at the mode, because the
// "orphan" mode starts a further child from it.
std::string self;

// A file that cannot be opened reads as an empty string, the same as an empty file; checkJob
// relies on this to tell that no process id was written. The path is widened because a narrow one
// would go through the ANSI code page and lose characters such as the emoji.
std::string readFile(const std::string& path) {
    std::ifstream in(std::filesystem::path(fx::toWide(path)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. Binary mode keeps the bytes as given: in text mode the batch file's
// "\r\n" would land as "\r\r\n".
bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(std::filesystem::path(fx::toWide(path)), std::ios::binary);
    out << bytes;
    return bool(out);
}

// True for folders as well as files; a failed query of any kind counts as absent.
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
    // wmain calls this only with a mode present. Modes that read args[2] and beyond count on their
    // starter to pass them.
    const std::string& mode = args[1];
    // In text mode the C runtime would write "\n" as "\r\n", and drop "\r" and stop at byte 0x1A
    // when reading, so the byte-for-byte comparisons in the parent would fail.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    if (mode == "echo-args") {  // each argument and a NUL
        // A NUL is the one character an argument cannot contain, so it separates them without
        // doubt. An empty argument still sends one byte, its terminator, and so is not lost.
        for (std::size_t i = 2; i < args.size(); ++i)
            std::fwrite(args[i].c_str(), 1, args[i].size() + 1, stdout);
        return 0;
    }
    if (mode == "cat") {
        char buffer[65536];
        // Each block goes back as soon as it is read, so output starts while input is still
        // arriving; the parent has to read and write at the same time.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
            std::fwrite(buffer, 1, n, stdout);
        return 0;
    }
    if (mode == "count-stdin") {  // the bytes its standard input had, through readStandardInput
        char buffer[65536];
        long total = 0;
        bool retry = false;
        // A result of zero or less ends the loop only when retry is down; with retry up, the read
        // is tried again and nothing is added.
        for (long n; (n = splx::readStandardInput(buffer, sizeof buffer, retry)) > 0 || retry;)
            total += n > 0 ? n : 0;
        std::printf("%ld", total);
        return 0;
    }
    if (mode == "fail") {
        // The blank line at the end is deliberate: the parent expects "the last word", so the
        // search for the last error line has to pass over it.
        std::fprintf(stderr, "first line\nthe last word\n\n");
        return 3;
    }
    if (mode == "sleep") {  // writes its process id to the file, then waits to be ended
        writeFile(args[2], std::to_string(GetCurrentProcessId()));
        // Far longer than the 10 s checkJob waits, so an end seen there is not this sleep running
        // out. It also bounds how long a process stays behind if nothing ends it.
        Sleep(60000);
        return 0;
    }
    if (mode == "interrupt-self") {  // in a console of its own: Ctrl-C to itself
        // The handlers go in before the event is sent, since the default handling of Ctrl-C would
        // end the process.
        splx::installInterruptHandlers();
        if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return 4;
        // The event arrives on another thread, so the flag is polled for up to 100 x 20 ms = 2 s.
        // Exit codes 4 and 5 are told apart by checkInterrupt.
        for (int i = 0; i < 100 && !splx::interrupted(); ++i) Sleep(20);
        return splx::interrupted() ? 0 : 5;
    }
    if (mode ==
        "interrupt-tool") {  // TOOL WAIT-FOR ARGS...: Ctrl-C in the tool's console once WAIT-FOR exists
        std::wstring line = L"\"" + fx::toWide(args[2]) + L"\"";
        // args[2] is the tool, args[3] a number of milliseconds and the rest the tool's own
        // arguments, so args must hold at least four entries.
        std::vector<std::string> toolArgs(args.begin() + 4, args.end());
        for (const std::string& a : toolArgs) line += L" \"" + fx::toWide(a) + L"\"";
        STARTUPINFOW info{};
        info.cb = sizeof info;
        PROCESS_INFORMATION process{};
        // CreateProcessW may write into the command line, hence the modifiable line.data(). The
        // new console keeps the coming Ctrl-C away from whatever shares this program's console.
        if (!CreateProcessW(fx::toWide(args[2]).c_str(), line.data(), nullptr, nullptr, FALSE,
                            CREATE_NEW_CONSOLE, nullptr, nullptr, &info, &process))
            return 90;
        // The tool gets args[3] milliseconds to run. If it ends within them there is nothing left
        // to interrupt, and 91 says so.
        if (WaitForSingleObject(process.hProcess, DWORD(std::stoul(args[3]))) == WAIT_OBJECT_0)
            return 91;  // ended before
        // A process can be attached to one console at a time, so it must leave its own before it
        // can join the tool's.
        FreeConsole();
        if (!AttachConsole(process.dwProcessId)) return 92;
        // Ignoring Ctrl-C is inherited by child processes, so this has to follow CreateProcessW:
        // set earlier, the tool would be born ignoring the event. It must also precede the event,
        // because group 0 reaches each process on the console, this one included.
        SetConsoleCtrlHandler(nullptr, TRUE);  // the event is for the tool, not for this program
        if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return 93;
        if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) return 94;
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        // The tool's exit code is printed rather than returned, so it cannot be mistaken for 90 to
        // 94, which report steps that failed here.
        std::printf("%lu", code);
        return 0;
    }
    if (mode == "lock-renames") {  // FOLDER: takes the folder's rename lock, then lets go
        std::string error;
        const std::shared_ptr<splx::PartFolder> folder = splx::PartFolder::open(args[2], error);
        if (!folder) return 2;
        // Blocks while another process holds the lock. checkRenameLock sees that as a child still
        // running, and an exit code of 0 as the lock obtained afterwards.
        folder->lockRenames();
        folder->unlockRenames();
        return 0;
    }
    if (mode == "orphan") {  // starts a sleeping child, then dies at once without a word
        splx::Subprocess child;
        std::string error;
        if (!child.start({self, "sleep", args[2]}, splx::Subprocess::kNone, &error)) return 2;
        // Waits up to 100 x 50 ms = 5 s for the process id file, so the sleeper is really running
        // before its parent dies.
        for (int i = 0; i < 100 && !exists(args[2]); ++i) Sleep(50);
        // Ends the process without running destructors, so child gets no chance to stop the
        // sleeper itself; whatever ends it has to work without this program's help.
        TerminateProcess(GetCurrentProcess(), 9);
    }
    // Reached by a mode that matches none of the names above.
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
    // One read has to gather the whole output; 65536 bytes is far more than these few arguments
    // need.
    std::string out(1 << 16, '\0');
    out.resize(child.read(out.data(), out.size()));
    const bool ok = child.finish();
    std::vector<std::string> back;
    // For "\0plain\0" the first pass finds the NUL at 0 and keeps "", the second starts at 1 and
    // keeps "plain", and from becomes 7, the size, which ends the loop.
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
    // The byte is bits 13 to 20 of i times an odd number. 3 MiB covers more than 2^21 values of i,
    // so every byte value turns up, NUL and line ends among them, and a lost or shifted block
    // shows.
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = char((i * 2654435761u) >> 13);
    bool written = false;
    // Writing needs its own thread: the child sends back while it reads, so writing all 3 MiB
    // first would fill both pipes and leave both processes waiting for each other. Closing its
    // input is what lets the child finish.
    std::thread writer([&] {
        written = child.write(sent.data(), sent.size());
        child.closeStdin();
    });
    // One byte more than was sent, so the read has to meet the end of the output and a surplus
    // byte from the child would show as a wrong size.
    std::string got(sent.size() + 1, '\0');
    got.resize(child.read(got.data(), got.size()));
    // written is a plain bool set on the writer's thread; it may be read only after the join.
    writer.join();
    check(written && child.finish() && got == sent, "3 MiB through the child's standard input and output",
          std::to_string(got.size()) + " bytes back");

    splx::Subprocess failing;
    bool started = failing.start({self, "fail"}, splx::Subprocess::kNone, &error);
    check(started && !failing.finish() && failing.lastErrorLine() == "the last word",
          "a failing child's status and last line", failing.lastErrorLine());

    splx::Subprocess gone;
    started = gone.start({self, "fail"}, splx::Subprocess::kStdin, &error);
    // Gives the child time to exit, so that its end of the pipe is closed before the first write.
    Sleep(500);
    std::string block(1 << 20, 'x');
    bool wrote = true;
    // Stops at the first write that fails; up to 4 MiB is offered, so data taken into a pipe
    // buffer does not decide the result.
    for (int i = 0; i < 4 && wrote; ++i) wrote = gone.write(block.data(), block.size());
    check(started && !wrote, "a write to a child that has ended fails");
    gone.finish();
}

void checkProgramSearch(const std::string& scratch) {
    splx::Subprocess child;
    std::string error;
    const bool started = child.start({"splx-no-such-program"}, splx::Subprocess::kNone, &error);
    // The variable's name comes from the program's: upper case, '-' turned into '_', and SPLX_ in
    // front. So "splx-no-such-program" gives SPLX_SPLX_NO_SUCH_PROGRAM, just as "ffmpeg" gives
    // SPLX_FFMPEG.
    check(!started && error.find("SPLX_SPLX_NO_SUCH_PROGRAM") != std::string::npos &&
              error.find("PATH") != std::string::npos,
          "a missing program names where the search looked", error);

    // Batch files are run by cmd.exe, which parses its command line by other rules than ordinary
    // programs, so quoting that checkArguments proves right would not hold there.
    const std::string batch = fx::joinPath(scratch, "fake ffmpeg.bat");
    writeFile(batch, "@echo off\r\necho %1\r\n");
    SetEnvironmentVariableW(L"SPLX_FFMPEG", fx::toWide(batch).c_str());
    const bool ran = child.start({"ffmpeg", "-version"}, splx::Subprocess::kNone, &error);
    // Removed before the result is reported, so that no later start finds the batch file through
    // it.
    SetEnvironmentVariableW(L"SPLX_FFMPEG", nullptr);
    check(!ran && error.find(".bat") != std::string::npos, "a batch file is never run", error);

    SetEnvironmentVariableW(L"SPLX_FFMPEG", fx::toWide(self).c_str());
    error.clear();
    splx::Subprocess named;
    // The variable points at this executable, so "fail" is its mode and the known last line proves
    // which program was run.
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
    // Returns once the middle process has died. Its failure is expected, so the result is not
    // looked at; the id file tells whether the sleeper was started.
    orphan.finish();
    const std::string pid = readFile(pidFile);
    if (pid.empty()) return check(false, "a child outlives nothing", "the grandchild never started");
    // No handle means that no process with this id is left, which counts as ended. SYNCHRONIZE is
    // the one right that waiting needs.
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
        // The braces matter: each PartFile is destroyed before the next step, and in the second
        // block that destruction, with no commit before it, is what must remove the part.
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
    // Listed while the player still holds the target, right after the failed commit, to catch what
    // the commit itself left behind.
    const std::vector<std::string> kept = partsIn(folder);
    CloseHandle(player);
    check(made && !committed && error.find("another program has it open") != std::string::npos &&
              kept.size() == 1 && readFile(fx::joinPath(folder, kept.empty() ? "" : kept[0])) == "newer" &&
              readFile(target) == "new clip",
          "a file another program holds: a clear message, the render kept whole", error);
    // Cleared by hand because the last check wants this folder free of parts, to show that the
    // long path's part was not made here.
    for (const std::string& name : kept) DeleteFileW(fx::toWide(fx::joinPath(folder, name)).c_str());

    // A whole path longer than a file name may be (255 bytes), its folders parted by '\': the part
    // is still made beside its file, in the folder the render holds.
    std::string deepName;
    // Each ö is two bytes in UTF-8 but one wide character, so the name is 200 bytes yet 100
    // characters, within the limit for one folder name. The length of the temporary folder varies,
    // so the check also tests that the whole path passes 255 bytes.
    for (int i = 0; i < 100; ++i) deepName += "ö";
    const std::string deep = fx::joinPath(folder, deepName);
    CreateDirectoryW(fx::toWide(deep).c_str(), nullptr);
    const std::string deepTarget = fx::joinPath(deep, "still ünï.png");
    error.clear();
    splx::PartFile deepPart;
    const bool deepMade = deepPart.create(deepTarget, error);
    // The part exists only between create and commit, so this is the moment to see where it was
    // made.
    const std::vector<std::string> beside = partsIn(deep);
    const bool deepCommitted = deepMade && deepPart.write("frame", 5, error) && deepPart.commit(error);
    check(deepTarget.size() > 255 && deepMade && beside.size() == 1 && deepCommitted &&
              readFile(deepTarget) == "frame" && partsIn(folder).empty(),
          "a part of a long path with '\\' is made beside its file", error + " " + deepPart.path());
}

// A sequence's renames into one folder wait for another render's, in any logon session: the lock
// lives in the machine's namespace, where every session finds it.
void checkRenameLock(const std::string& scratch) {
    const std::string name = fx::joinPath(scratch, "Größe Locks 🎬");
    CreateDirectoryW(fx::toWide(name).c_str(), nullptr);
    std::string error;
    const std::shared_ptr<splx::PartFolder> folder = splx::PartFolder::open(name, error);
    if (!folder) return check(false, "renames wait for another render's", error);
    // Taken before the other process starts, or that one could get the lock first and finish
    // without waiting.
    folder->lockRenames();
    splx::Subprocess other;
    const bool started = other.start({self, "lock-renames", name}, splx::Subprocess::kNone, &error);
    Sleep(500);
    // The child has nothing else to wait for, so still running after half a second means that it
    // is held at the lock.
    const bool waited = started && other.running();
    BY_HANDLE_FILE_INFORMATION info{};
    // The lock's name is built from the folder's volume serial number and file index, not its
    // path, so every spelling of the folder leads to one lock. The text below must match the name
    // PartFolder uses, character for character. The descriptor stays the folder's and is not
    // closed here.
    GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(folder->fd())), &info);
    const std::wstring global =
        L"Global\\splinterix-render-renames-" + std::to_wstring(info.dwVolumeSerialNumber) + L"-" +
        std::to_wstring(info.nFileIndexHigh) + L"-" + std::to_wstring(info.nFileIndexLow);
    // OpenMutexW opens an existing mutex and never creates one, so a handle proves that the lock
    // is there under this name. It is looked for while the lock is held, since a mutex disappears
    // with its last handle.
    HANDLE seen = OpenMutexW(SYNCHRONIZE, FALSE, global.c_str());
    if (seen) CloseHandle(seen);
    // Must come before finish(): the child cannot end until it has had the lock, so waiting for it
    // first would never return.
    folder->unlockRenames();
    const bool finished = started && other.finish();
    check(waited && finished && seen, "renames wait for another render's, through the machine's namespace",
          !started  ? error
          : !waited ? "the other did not wait"
          : !seen   ? "no lock in Global\\"
                    : "");
}

void checkFiles(const std::string& scratch) {
    const std::string folder = fx::joinPath(scratch, "Größe Files 🎬");
    CreateDirectoryW(fx::toWide(folder).c_str(), nullptr);
    const std::string a = fx::joinPath(folder, "clip ünï.mp4"), b = fx::joinPath(folder, "other.mp4");
    writeFile(a, "12345");
    writeFile(b, "x");
    std::string other = a;  // the same file by another spelling: '/' for '\\', other case
    for (char& c : other)
        if (c == '\\') c = '/';
    other.replace(other.size() - 3, 3, "MP4");
    splx::FileIdentity ia, ib, io;
    splx::FileStamp stamp;
    // The test for a nonzero file number keeps identities that were left at zero from passing as
    // equal.
    check(splx::fileIdentity(a, ia) && splx::fileIdentity(b, ib) && splx::fileIdentity(other, io) &&
              ia == io && !(ia == ib) && ia.file != 0,
          "two spellings of one file are one file, two files are two");
    // Windows has no permission bits, so the mode is made up: 0644 for a writable file, and 0444
    // below for one with the read-only attribute. The lower bound on the time catches a stamp left
    // at zero.
    check(splx::fileStamp(a, stamp) && stamp.size == 5 && stamp.seconds > 1600000000 && stamp.mode == 0644,
          "a file's size and time", std::to_string(stamp.seconds));
    // An empty answer means a plain file. NUL stays a device name even with an extension and a
    // folder in front of it.
    check(splx::notAFile(a).empty() && splx::notAFile(folder) == "a folder" &&
              splx::notAFile(fx::joinPath(folder, "nul.mp4")) == "a device",
          "folders and device names are no files");
    unsigned mode = 0;
    SetFileAttributesW(fx::toWide(b).c_str(), FILE_ATTRIBUTE_READONLY);
    // mode is compared at once, because the second isReadOnly call below is handed the same
    // variable.
    const bool readOnly = splx::isReadOnly(b, mode) && mode == 0444;
    SetFileAttributesW(fx::toWide(b).c_str(), FILE_ATTRIBUTE_NORMAL);
    check(readOnly && !splx::isReadOnly(a, mode), "a read-only file is read-only");
    std::string error;
    // The empty suffix matches every name, so the count is 2 for the two files written above; a
    // probe file left behind would make it 3.
    check(splx::folderTakesNewFiles(folder, error) && fx::listFilesWithSuffix(folder, "").size() == 2,
          "a folder that takes new files, proved without leaving one", error);

    splx::Subprocess child;
    const bool started =
        child.start({self, "count-stdin"}, splx::Subprocess::kStdin | splx::Subprocess::kStdout, &error);
    // More than four of the child's 65536-byte buffers, so it needs at least five reads. No writer
    // thread is needed here, unlike in checkPipes: the child prints nothing until its input has
    // ended.
    std::string block(300000, 'y');
    const bool wrote = started && child.write(block.data(), block.size());
    child.closeStdin();
    std::string out(64, '\0');
    out.resize(child.read(out.data(), out.size()));
    check(wrote && child.finish() && out == "300000", "standard input read to its end", out);
}

void checkFonts() {
    const std::string font = splx::defaultLabelFont();
    check(!font.empty() && exists(font), "the captions' default font is in the fonts folder", font);
}

// A render started in a console of its own gets the console's Ctrl-C there.
void checkInterrupt() {
    // Started by hand rather than through Subprocess because the child needs a console of its own;
    // in a shared one its Ctrl-C would reach this program too.
    std::wstring line = L"\"" + fx::toWide(self) + L"\" interrupt-self";
    STARTUPINFOW info{};
    info.cb = sizeof info;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(fx::toWide(self).c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                        nullptr, nullptr, &info, &process))
        return check(false, "Ctrl-C sets the render's interrupt flag", "the child did not start");
    // Starts at a failing value, so that a query that does not fill it in cannot pass as success.
    DWORD code = 1;
    // The child gives up by itself about 2 s after its event, so 20 s means that it is stuck; it
    // is then ended with 6, a code it does not use itself.
    if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 6);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    check(code == 0, "Ctrl-C sets the render's interrupt flag",
          code == 4   ? "no console to send it in"
          : code == 5 ? "the flag stayed down"
                      : "exit code " + std::to_string(code));
}

// The hidden window's context draws, and Windows names its adapters (--gpu list).
void checkGl() {
    splx::WglContext gl;
    std::string error;
    if (!gl.create(4, 1, &error)) return check(false, "a WGL 4.1 core context in a hidden window", error);
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Drawing goes to a texture because the pixels of a window that is not shown are undefined
    // when read back, while those of a framebuffer object are not.
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glViewport(0, 0, 4, 4);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {};
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    // Half intensity is 0.5 x 255 = 127.5, which a driver may round either way, so both 127 and
    // 128 pass.
    check(pixel[0] == 255 && pixel[1] >= 127 && pixel[1] <= 128 && pixel[2] == 0,
          "a WGL 4.1 core context in a hidden window draws", gl.renderer());
    const std::vector<std::string> adapters = splx::WglContext::adapters();
    check(!adapters.empty(), "Windows names its display adapters", adapters.empty() ? "" : adapters[0]);
}

// The cross-built libraries: a PNG written and read back, a glyph drawn from the fonts folder.
void checkLibraries(const std::string& scratch) {
    const std::string path = fx::joinPath(scratch, "picture ünï.png");
    std::vector<unsigned char> rgba(8 * 4 * 4);
    // 7 is odd, so the 128 bytes are all different modulo 256, alpha included, and swapped
    // channels or rows would show.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = (unsigned char)(i * 7);
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = 8;
    out.height = 4;
    out.format = PNG_FORMAT_RGBA;
    png_alloc_size_t bytes = 0;
    // With no buffer given, this call only stores the size needed in bytes; the second call writes
    // the picture into a string of that size.
    png_image_write_to_memory(&out, nullptr, &bytes, 0, rgba.data(), 0, nullptr);
    std::string encoded(bytes, '\0');
    const bool encodedOk =
        png_image_write_to_memory(&out, encoded.data(), &bytes, 0, rgba.data(), 0, nullptr);
    writeFile(path, encoded);
    const std::string back = readFile(path);
    png_image in{};
    in.version = PNG_IMAGE_VERSION;
    std::vector<unsigned char> decoded(rgba.size());
    // The order counts: begin_read fills in the format found in the file, so RGBA must be asked
    // for after it and before finish_read, or decoded could get another layout than the one
    // compared.
    const bool decodedOk =
        png_image_begin_read_from_memory(&in, back.data(), back.size()) &&
        (in.format = PNG_FORMAT_RGBA, png_image_finish_read(&in, nullptr, decoded.data(), 0, nullptr));
    check(encodedOk && decodedOk && decoded == rgba, "libpng writes and reads a picture",
          PNG_LIBPNG_VER_STRING);

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // FreeType reads from this memory and makes no copy, so font has to live until the face is
    // done with.
    const std::string font = readFile(splx::defaultLabelFont());
    // The chain stops at the first step that fails, which may leave face or library null; the
    // clean-up below tests for that.
    const bool drawn = FT_Init_FreeType(&library) == 0 &&
                       FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(font.data()),
                                          FT_Long(font.size()), 0, &face) == 0 &&
                       FT_Set_Pixel_Sizes(face, 0, 24) == 0 && FT_Load_Char(face, 'A', FT_LOAD_RENDER) == 0 &&
                       face->glyph->bitmap.width > 4 && face->glyph->bitmap.rows > 4;
    // The face goes first: closing the library also destroys its faces, and face would then point
    // at freed memory.
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
    check(drawn, "FreeType draws a glyph of the default font");
}

}  // namespace

int wmain(int argc, wchar_t** wargv) {
    std::vector<std::string> args;
    // The wide entry point is used because a narrow main gets its arguments in the ANSI code page,
    // where names such as the emoji are lost before they can be compared.
    for (int i = 0; i < argc; ++i) args.push_back(fx::toUtf8(wargv[i]));
    wchar_t path[MAX_PATH * 4];
    // Asked of Windows rather than taken from args[0], which may be a bare or relative name that
    // does not lead back to this file.
    self = fx::toUtf8(std::wstring(path, GetModuleFileNameW(nullptr, path, DWORD(std::size(path)))));
    // Children leave here, before the scratch folder is made, so one run creates one folder.
    if (args.size() > 1) return childMode(args);

    wchar_t temp[MAX_PATH + 1];
    // The process id keeps runs at the same time apart, and the spaces in the name put quoting to
    // the test in each check that passes a path under it.
    const std::string scratch = fx::joinPath(fx::toUtf8(std::wstring(temp, GetTempPathW(MAX_PATH + 1, temp))),
                                             "splx platform check " + std::to_string(GetCurrentProcessId()));
    CreateDirectoryW(fx::toWide(scratch).c_str(), nullptr);
    checkArguments();
    checkPipes();
    checkProgramSearch(scratch);
    checkJob(scratch);
    checkParts(scratch);
    checkFiles(scratch);
    checkRenameLock(scratch);
    checkFonts();
    checkInterrupt();
    checkGl();
    checkLibraries(scratch);
    std::printf("platform-check: %d passed, %d failed\n", passed, failed);
    // Any failed check makes the exit code 1, so a caller need not read the lines.
    return failed == 0 ? 0 : 1;
}
