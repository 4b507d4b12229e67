#pragma once
// A one-line progress bar on the terminal: frames done, frames per second, time left. It appears
// only when standard error is a terminal and the job has run for a second, and it reads the wall
// clock only for display: it never touches the frames.

#include <chrono>
#include <string>

namespace splx {

class Progress {
public:
    Progress(int totalFrames, bool enabled);
    ~Progress() { done(); }
    void update(int framesDone);
    // Clears the bar, if one is shown.
    void done();

    // The bar's text for a state, fitted to a terminal of `columns` characters.
    static std::string line(int framesDone, int totalFrames, double seconds, int columns);

private:
    using Clock = std::chrono::steady_clock;
    int total_;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
};

}  // namespace splx
