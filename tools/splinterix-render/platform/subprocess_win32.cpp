#include "splinterix-render/platform/subprocess.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstring>

#include "headless/part_file.h"
#include "slices/fs.h"
#include "splinterix-render/platform/command_line.h"
#include "splinterix-render/platform/program_search.h"

// On Windows pid_ holds the child's process handle and the three descriptors are the C runtime's
// over the pipes' handles (_open_osfhandle), so the class keeps one layout on every platform.

namespace splx {

namespace {

constexpr std::size_t kMaxStderrBytes = 64 * 1024;
// A frame is megabytes: a large pipe passes one in fewer turns between the two processes.
constexpr DWORD kFramePipeBytes = 1 << 20;

HANDLE processOf(pid_t pid) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(pid)); }

void closeHandle(HANDLE& h) {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
}

// The job every child is put in. Its handle is never closed: Windows closes it when the tool ends,
// however it ends, and the job then kills whatever child is still running (the Windows form of
// the parent-death signal). Made on the first start, which is on the main thread.
HANDLE childrenJob() {
    static HANDLE job = [] {
        HANDLE made = CreateJobObjectW(nullptr, nullptr);
        if (!made) return HANDLE(nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(made);
            return HANDLE(nullptr);
        }
        return made;
    }();
    return job;
}

std::string lastError(const char* what) { return std::string(what) + ": " + systemMessage(GetLastError()); }

std::string environmentValue(const char* name) {
    const std::wstring wide = fx::toWide(name);
    const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD got = GetEnvironmentVariableW(wide.c_str(), value.data(), size);
    value.resize(got < size ? got : 0);
    return fx::toUtf8(value);
}

std::string toolFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (got == 0) return {};
        if (got < path.size()) {
            path.resize(got);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::string() : fx::toUtf8(path.substr(0, slash));
}

bool isFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(fx::toWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// An inheritable handle for the child's side; the tool's sides stay its own.
bool makePipe(HANDLE& read, HANDLE& write, bool childReads) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!CreatePipe(&read, &write, &sa, kFramePipeBytes)) return false;
    SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0);
    return true;
}

int descriptorOf(HANDLE& h, int flags) {
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), flags | _O_BINARY);
    if (fd >= 0) h = nullptr;  // the descriptor owns the handle now
    return fd;
}

}  // namespace

void Subprocess::closeFd(int& fd) {
    if (fd >= 0) ::_close(fd);
    fd = -1;
}

bool Subprocess::start(const std::vector<std::string>& argv, unsigned pipes, std::string* error) {
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    HANDLE errRead = nullptr, errWrite = nullptr, nul = nullptr, parentIn = nullptr;
    auto fail = [&](const std::string& what) {
        for (HANDLE* h : {&inRead, &inWrite, &outRead, &outWrite, &errRead, &errWrite, &nul, &parentIn})
            closeHandle(*h);
        if (error) *error = what;
        return false;
    };
    if (argv.empty()) return fail("no program given");
    const ProgramSearch search = searchProgram(argv[0], environmentValue(programVariable(argv[0]).c_str()),
                                               toolFolder(), environmentValue("PATH"), isFile);
    if (search.found.empty()) return fail(argv[0] + " not found (looked in " + search.looked + ")");
    if (!runsWithoutShell(search.found))
        return fail(search.found +
                    ": only .exe programs are run (a .bat or .cmd file would read the "
                    "file names through cmd.exe)");
    if (((pipes & kStdin) && !makePipe(inRead, inWrite, true)) ||
        ((pipes & kStdout) && !makePipe(outRead, outWrite, false)) || !makePipe(errRead, errWrite, false))
        return fail(lastError("cannot make a pipe"));
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                      OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) {
        nul = nullptr;
        return fail(lastError("cannot open NUL"));
    }
    if (pipes & kParentStdin) {
        HANDLE own = GetStdHandle(STD_INPUT_HANDLE);
        if (own && own != INVALID_HANDLE_VALUE &&
            !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &parentIn, 0, TRUE,
                             DUPLICATE_SAME_ACCESS))
            return fail(lastError("cannot hand the standard input on"));
    }

    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = (pipes & kStdin) ? inRead : parentIn ? parentIn : nul;
    info.StartupInfo.hStdOutput = (pipes & kStdout) ? outWrite : nul;
    info.StartupInfo.hStdError = errWrite;
    // The child inherits these three handles and no other, so a second child started while this one
    // runs never holds this one's pipes open.
    HANDLE inherited[3] = {};
    DWORD inheritedCount = 0;
    for (HANDLE h : {info.StartupInfo.hStdInput, info.StartupInfo.hStdOutput, info.StartupInfo.hStdError}) {
        bool seen = false;
        for (DWORD i = 0; i < inheritedCount; ++i) seen = seen || inherited[i] == h;
        if (!seen) inherited[inheritedCount++] = h;
    }
    SIZE_T attributeBytes = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeBytes);
    std::string attributeStore(attributeBytes, '\0');
    info.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeStore.data());
    if (!InitializeProcThreadAttributeList(info.lpAttributeList, 1, 0, &attributeBytes) ||
        !UpdateProcThreadAttribute(info.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   inheritedCount * sizeof(HANDLE), nullptr, nullptr))
        return fail(lastError("cannot prepare the child's handles"));

    std::vector<std::string> named = argv;
    named[0] = search.found;
    std::wstring commandLine = fx::toWide(windowsCommandLine(named));
    const std::wstring program = fx::toWide(search.found);
    PROCESS_INFORMATION process{};
    // Suspended until it is in the job, so not even a child it starts at once escapes the job. Its
    // own process group: a Ctrl-C in the console reaches the tool, which ends the child itself
    // after the frame in hand, as on Linux.
    const BOOL started =
        CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                       nullptr, &info.StartupInfo, &process);
    DeleteProcThreadAttributeList(info.lpAttributeList);
    if (!started) return fail(lastError(("cannot start " + argv[0]).c_str()));
    HANDLE job = childrenJob();
    if (!job || !AssignProcessToJobObject(job, process.hProcess)) {
        const std::string why = lastError("cannot tie the child to the tool");
        TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return fail(why);
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    for (HANDLE* h : {&inRead, &outWrite, &errWrite, &nul, &parentIn}) closeHandle(*h);

    pid_ = static_cast<pid_t>(reinterpret_cast<std::intptr_t>(process.hProcess));
    exitStatus_ = -1;
    stderrText_.clear();
    stdinFd_ = inWrite ? descriptorOf(inWrite, _O_WRONLY) : -1;
    stdoutFd_ = outRead ? descriptorOf(outRead, _O_RDONLY) : -1;
    stderrFd_ = descriptorOf(errRead, _O_RDONLY);
    closeHandle(inWrite);
    closeHandle(outRead);
    closeHandle(errRead);
    // The reader takes what the pipe holds and stops once the child has ended and the pipe is
    // empty: it never waits on the pipe itself, whose writing end another process may still hold
    // after the child is gone (under Wine, a console made for the child does).
    HANDLE watched = nullptr;
    DuplicateHandle(GetCurrentProcess(), process.hProcess, GetCurrentProcess(), &watched, SYNCHRONIZE, FALSE,
                    0);
    stderrReader_ = std::thread([this, watched] {
        constexpr DWORD kPollMs = 20;
        HANDLE pipe = reinterpret_cast<HANDLE>(_get_osfhandle(stderrFd_));
        char buffer[4096];
        for (bool ended = false;;) {
            DWORD available = 0;
            if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) break;  // every writer gone
            if (available > 0) {
                DWORD n = 0;
                if (!ReadFile(pipe, buffer, available < sizeof buffer ? available : DWORD(sizeof buffer), &n,
                              nullptr))
                    break;
                stderrText_.append(buffer, std::size_t(n));
                if (stderrText_.size() > kMaxStderrBytes)
                    stderrText_.erase(0, stderrText_.size() - kMaxStderrBytes);
                continue;
            }
            if (ended) break;
            // Once the child has ended, one more look takes what it wrote last.
            ended = !watched || WaitForSingleObject(watched, kPollMs) == WAIT_OBJECT_0;
        }
        if (watched) CloseHandle(watched);
        closeFd(stderrFd_);
    });
    return true;
}

bool Subprocess::write(const void* data, std::size_t bytes) {
    // Windows has no SIGPIPE: a child that went away is a failed WriteFile (a broken pipe).
    const char* p = static_cast<const char*>(data);
    HANDLE pipe = stdinFd_ >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(stdinFd_)) : nullptr;
    while (bytes > 0 && pipe) {
        constexpr std::size_t kMaxWrite = 1u << 30;
        DWORD written = 0;
        if (!WriteFile(pipe, p, DWORD(bytes < kMaxWrite ? bytes : kMaxWrite), &written, nullptr) ||
            written == 0)
            break;
        p += written;
        bytes -= written;
    }
    return bytes == 0;
}

std::size_t Subprocess::read(void* data, std::size_t bytes) {
    char* p = static_cast<char*>(data);
    std::size_t done = 0;
    HANDLE pipe = stdoutFd_ >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(stdoutFd_)) : nullptr;
    while (done < bytes && pipe) {
        constexpr std::size_t kMaxRead = 1u << 30;
        const std::size_t want = bytes - done < kMaxRead ? bytes - done : kMaxRead;
        DWORD got = 0;
        if (!ReadFile(pipe, p + done, DWORD(want), &got, nullptr) || got == 0) break;
        done += got;
    }
    return done;
}

void Subprocess::reap(bool terminate) {
    closeFd(stdinFd_);
    if (pid_ > 0) {
        HANDLE process = processOf(pid_);
        // Exit code 143, as a child ended by SIGTERM reads on Linux.
        if (terminate) TerminateProcess(process, 128 + 15);
        closeFd(stdoutFd_);
        WaitForSingleObject(process, INFINITE);
        DWORD code = 1;
        GetExitCodeProcess(process, &code);
        exitStatus_ = int(code);
        CloseHandle(process);
        pid_ = -1;
    }
    closeFd(stdoutFd_);
    if (stderrReader_.joinable()) stderrReader_.join();
}

}  // namespace splx
