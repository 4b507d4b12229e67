#pragma once
// A one-line progress bar on the terminal: frames done, frames per second, time left. It appears
// only when standard error is a terminal and the job has run for a second, and it reads the wall
// clock only for display: it never touches the frames.

#include <chrono>
#include <string>

namespace splx {

// How progress is shown: a bar on a terminal (auto), a line every few seconds for a log or a
// script (plain, json: one JSON object a line), or not at all.
enum class ProgressStyle { Auto, Plain, Json, None };

bool progressStyleFromName(const std::string& name, ProgressStyle& style);

class Progress {
public:
    Progress(int totalFrames, bool enabled, ProgressStyle style = ProgressStyle::Auto);
    ~Progress() { done(); }
    void update(int framesDone);
    // Clears the bar, if one is shown.
    void done();

    // The bar's text for a state, fitted to a terminal of `columns` characters.
    static std::string line(int framesDone, int totalFrames, double seconds, int columns);
    // The plain and JSON lines for a state.
    static std::string report(ProgressStyle style, int framesDone, int totalFrames, double seconds);

private:
    using Clock = std::chrono::steady_clock;
    int total_;
    bool enabled_;
    ProgressStyle style_;
    int done_ = 0;
    bool shown_ = false;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
};

}  // namespace splx
