/*
 * Runs a child program with pipes on its standard streams and collects its exit status. A
 * successful start hands the pipe ends to the object and launches a thread that gathers error
 * output while the caller writes and reads. Finishing and killing share one path that closes the
 * pipes, waits for the child and joins that thread. The error text is therefore complete, and free
 * of a concurrent writer, only after either of them has returned.
 */
#include "splinterix-render/subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace splx {

namespace {

// Keeps the tail of a child's error output; ffmpeg can repeat a warning per frame.
constexpr std::size_t kMaxStderrBytes = 64 * 1024;
// A frame is megabytes: a pipe larger than the usual 64 KiB passes one in fewer turns between
// the two processes. 1 MiB is what the system allows anyone by default.
constexpr int kFramePipeBytes = 1 << 20;

// Resetting to -1 makes a second close harmless, so cleanup paths may overlap.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

Subprocess::~Subprocess() {
    if (pid_ > 0) kill();
    closeFd(stdinFd_);
    closeFd(stdoutFd_);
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
    // Close-on-exec keeps the parent's ends out of the child: holding a write end of its own
    // stdin, it would never see end of file. The dup2 copies below lose the flag.
    if (((pipes & kStdin) && pipe2(inPipe, O_CLOEXEC) != 0) ||
        ((pipes & kStdout) && pipe2(outPipe, O_CLOEXEC) != 0) || pipe2(errPipe, O_CLOEXEC) != 0)
        return fail(std::string("cannot make a pipe: ") + std::strerror(errno));
    for (int fd : {inPipe[1], outPipe[0]})
        if (fd >= 0) fcntl(fd, F_SETPIPE_SZ, kFramePipeBytes);  // refused: the pipe keeps its size

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is the pipe, the parent's own when kParentStdin is set, or else /dev/null,
    // which reads as empty.
    if (pipes & kStdin)
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    else if (!(pipes & kParentStdin))
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (pipes & kStdout)
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);

    // The tool ignores SIGPIPE to see a vanished child as a failed write; the child gets the
    // default back.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    // The pointers borrow argv's strings, which outlive the spawn call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns its error number, so rc is tested here and not errno.
    if (rc != 0) {
        return fail(rc == ENOENT ? argv[0] + " not found"
                                 : "cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    pid_ = pid;
    exitStatus_ = -1;
    // The child holds its own copies. If the parent kept errPipe's write end, the reader thread
    // would never reach end of file and the join in reap would hang.
    closeFd(inPipe[0]);
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);
    stdinFd_ = inPipe[1];
    stdoutFd_ = outPipe[0];
    stderrFd_ = errPipe[0];
    stderrText_.clear();
    // Drained continuously, because a child that fills the error pipe would block while the caller
    // is busy with frames.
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

// A pipe may take only part of a frame, so this loops until all is written. With stdin closed,
// only a zero-byte write succeeds.
bool Subprocess::write(const void* data, std::size_t bytes) {
    const char* p = static_cast<const char*>(data);
    while (bytes > 0 && stdinFd_ >= 0) {
        const ssize_t n = ::write(stdinFd_, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        bytes -= std::size_t(n);
    }
    return bytes == 0;
}

// A count below `bytes` means end of output, an error or no stdout pipe.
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

void Subprocess::closeStdin() { closeFd(stdinFd_); }

bool Subprocess::finish() {
    reap(false);
    return exitStatus_ == 0;
}

void Subprocess::kill() { reap(true); }

void Subprocess::reap(bool terminate) {
    // End of file on stdin tells a child that reads it that no more input comes; it must precede
    // the wait.
    closeFd(stdinFd_);
    if (pid_ > 0) {
        if (terminate) ::kill(pid_, SIGTERM);
        // Unread output would keep a writing child blocked: drop the pipe before waiting.
        closeFd(stdoutFd_);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // Shell convention: exit code 3 stays 3, death by SIGTERM (15) gives 143.
        exitStatus_ =
            WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        pid_ = -1;
    }
    closeFd(stdoutFd_);
    if (stderrReader_.joinable()) stderrReader_.join();
}

// For "a\nbad file\n", trimming leaves end at 10, the newline before is at 1, and the result is
// "bad file".
std::string Subprocess::lastErrorLine() const {
    std::size_t end = stderrText_.size();
    while (end > 0 && std::strchr("\r\n \t", stderrText_[end - 1])) --end;
    const std::size_t newline = end > 0 ? stderrText_.rfind('\n', end - 1) : std::string::npos;
    const std::size_t from = newline == std::string::npos ? 0 : newline + 1;
    return stderrText_.substr(from, end - from);
}

}  // namespace splx
