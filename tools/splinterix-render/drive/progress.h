#pragma once
// A one-line progress bar on the terminal: frames done, frames per second, time left. It appears
// only when standard error is a terminal and the job has run for a second, and it reads the wall
// clock only for display: it never touches the frames.

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "splinterix-render/request/options.h"

namespace splx {

// Frames a second over the last few seconds. The first frames of a video fill the encoder's
// look-ahead and the pipes, far faster than frames are encoded later: a rate since the start
// would promise too little time left for many seconds.
class RateWindow {
public:
    void add(double seconds, int frames);
    // 0 until the samples span a second.
    double rate() const;

private:
    std::deque<std::pair<double, int>> samples_;
};
// update() may come from the render thread or from a writer thread, finishing() and done() from
// the render thread: each holds the progress's lock.
class Progress {
public:
    Progress(int totalFrames, bool enabled, ProgressStyle style = ProgressStyle::Auto);
    ~Progress() { done(); }
    void update(int framesDone);
    // Every frame is drawn and the output is being finished: once every frame is written too,
    // the bar stays, saying so.
    void finishing();
    // Clears the bar, if one is shown.
    void done();

    // Frames taken so far (by the output, for a render that writes every frame).
    int framesDone() const { return done_; }
    // The rate shown: the recent one once it is known, until then the rate since the start, so
    // that a short render shows an estimate from its first frames rather than none.
    static double shownRate(const RateWindow& recent, double elapsed, int framesDone);

    // The bar's text for a state, fitted to a terminal of `columns` characters; a rate of 0 leaves
    // the time left unknown.
    static std::string line(int framesDone, int totalFrames, double fps, int columns);
    // The plain and JSON lines for a state, at `fps` frames a second.
    static std::string report(ProgressStyle style, int framesDone, int totalFrames, double fps);

private:
    using Clock = std::chrono::steady_clock;
    void draw(const std::string& text);
    std::mutex mutex_;
    bool finishing_ = false;
    int total_;
    bool enabled_;
    ProgressStyle style_;
    int done_ = 0;
    bool shown_ = false;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
    RateWindow rate_;
};

}  // namespace splx
