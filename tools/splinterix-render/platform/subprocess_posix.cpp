#include "splinterix-render/platform/subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace splx {

namespace {

// Keeps the tail of a child's error output; ffmpeg can repeat a warning per frame.
constexpr std::size_t kMaxStderrBytes = 64 * 1024;
// A frame is megabytes: a pipe larger than the usual 64 KiB passes one in fewer turns between
// the two processes. 1 MiB is what the system allows anyone by default.
constexpr int kFramePipeBytes = 1 << 20;

// The program a name runs, looked up on PATH as a shell would; empty when there is none.
std::string findProgram(const std::string& name) {
    const auto runnable = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos) return runnable(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t from = 0; from <= dirs.size();) {
        std::size_t end = dirs.find(':', from);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end > from ? dirs.substr(from, end - from) : ".";
        const std::string candidate = dir + "/" + name;
        if (runnable(candidate)) return candidate;
        from = end + 1;
    }
    return {};
}

}  // namespace

void Subprocess::closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool Subprocess::start(const std::vector<std::string>& argv, unsigned pipes, std::string* error) {
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    auto fail = [&](const std::string& what) {
        for (int* p : {inPipe, outPipe, errPipe}) {
            closeFd(p[0]);
            closeFd(p[1]);
        }
        if (error) *error = what;
        return false;
    };
    if (argv.empty()) return fail("no program given");
    if (((pipes & kStdin) && pipe2(inPipe, O_CLOEXEC) != 0) ||
        ((pipes & kStdout) && pipe2(outPipe, O_CLOEXEC) != 0) || pipe2(errPipe, O_CLOEXEC) != 0)
        return fail(std::string("cannot make a pipe: ") + std::strerror(errno));
    for (int fd : {inPipe[1], outPipe[0]})
        if (fd >= 0) fcntl(fd, F_SETPIPE_SZ, kFramePipeBytes);  // refused: the pipe keeps its size

    // Everything the child needs is made before the fork: between fork and exec it calls only
    // what is safe in a copy of a threaded process.
    const std::string program = findProgram(argv[0]);
    if (program.empty()) return fail(argv[0] + " not found");
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) return fail("cannot start " + argv[0] + ": " + std::strerror(errno));
    if (pid == 0) {
        // The child dies with the tool, even when the tool is killed outright: no writer of a
        // part is left behind. The signal follows the thread that forked, so children are
        // started on the main thread only.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        const int in = (pipes & kStdin) ? inPipe[0] : (pipes & kParentStdin) ? STDIN_FILENO : devNull;
        if (dup2(in, STDIN_FILENO) < 0 || dup2((pipes & kStdout) ? outPipe[1] : devNull, STDOUT_FILENO) < 0 ||
            dup2(errPipe[1], STDERR_FILENO) < 0)
            _exit(127);
        // The tool's handlers and mask are its own; the child starts with the defaults.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(program.c_str(), args.data(), environ);
        _exit(127);
    }
    pid_ = pid;
    exitStatus_ = -1;
    stderrText_.clear();
    closeFd(inPipe[0]);
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);
    stdinFd_ = inPipe[1];
    stdoutFd_ = outPipe[0];
    stderrFd_ = errPipe[0];
    stderrText_.clear();
    stderrReader_ = std::thread([this] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(stderrFd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            stderrText_.append(buffer, std::size_t(n));
            if (stderrText_.size() > kMaxStderrBytes)
                stderrText_.erase(0, stderrText_.size() - kMaxStderrBytes);
        }
        closeFd(stderrFd_);
    });
    return true;
}

bool Subprocess::write(const void* data, std::size_t bytes) {
    // A child that went away is a failed write, not the SIGPIPE that ends the tool: the signal
    // is held back on this thread, and one this write raised is taken back before letting go.
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    const char* p = static_cast<const char*>(data);
    bool broken = false;
    while (bytes > 0 && stdinFd_ >= 0) {
        const ssize_t n = ::write(stdinFd_, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            broken = n < 0 && errno == EPIPE;
            break;
        }
        p += n;
        bytes -= std::size_t(n);
    }
    if (broken && !alreadyPending) {
        const timespec now{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return bytes == 0;
}

std::size_t Subprocess::read(void* data, std::size_t bytes) {
    char* p = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < bytes && stdoutFd_ >= 0) {
        const ssize_t n = ::read(stdoutFd_, p + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    return done;
}

void Subprocess::reap(bool terminate) {
    closeFd(stdinFd_);
    if (pid_ > 0) {
        if (terminate) ::kill(pid_, SIGTERM);
        // Unread output would keep a writing child blocked: drop the pipe before waiting.
        closeFd(stdoutFd_);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        exitStatus_ =
            WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        pid_ = -1;
    }
    closeFd(stdoutFd_);
    if (stderrReader_.joinable()) stderrReader_.join();
}

}  // namespace splx
