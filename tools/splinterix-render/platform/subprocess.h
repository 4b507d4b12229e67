#pragma once
// A child program started from an argument vector (fork and exec, never a shell), with optional
// pipes to its standard input and from its standard output. Its standard error is collected by a
// small reader thread so that a chatty child can never block on a full pipe. The child is killed
// when the tool dies, however it dies: start children on the main thread only (the kernel ties
// that signal to the thread that started the child).

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace splx {

class Subprocess {
public:
    // kParentStdin: the child reads this process's own standard input (else /dev/null).
    enum Pipes : unsigned { kNone = 0, kStdin = 1, kStdout = 2, kParentStdin = 4 };

    Subprocess() = default;
    ~Subprocess();
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    // argv[0] is looked up on PATH. False with a message when it cannot be started; a program
    // that is not installed reads "<name> not found".
    bool start(const std::vector<std::string>& argv, unsigned pipes, std::string* error);

    // Blocking, whole-buffer transfers. write answers false once the child has gone away (no
    // SIGPIPE reaches the tool for it); read answers the bytes read, short only at the end of
    // the child's output.
    bool write(const void* data, std::size_t bytes);
    std::size_t read(void* data, std::size_t bytes);
    void closeStdin();

    // Closes the pipes, waits for the child and answers true when it exited with status 0.
    bool finish();
    // Ends a child that is still running (SIGTERM) and reaps it.
    void kill();

    bool running() const { return pid_ > 0; }
    // What the child wrote to its standard error (complete once finish or kill returned).
    const std::string& errorText() const { return stderrText_; }
    // The last non-empty line of errorText, for messages.
    std::string lastErrorLine() const;
    // Its last `count` non-empty lines, oldest first.
    std::vector<std::string> lastErrorLines(int count) const;

private:
    // Closes the pipes (standard input first; with `terminate`, ends the child), waits for the
    // child and keeps its exit status.
    void reap(bool terminate);
    // Closes a descriptor of this class (each platform's close) and leaves -1 in it.
    static void closeFd(int& fd);

    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
    int stderrFd_ = -1;
    int exitStatus_ = -1;
    std::thread stderrReader_;
    std::string stderrText_;
};

}  // namespace splx
