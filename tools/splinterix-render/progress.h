#pragma once
// A one-line progress bar on the terminal: frames done, frames per second, time left. It appears
// only when standard error is a terminal and the job has run for a second, and it reads the wall
// clock only for display: it never touches the frames.

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <utility>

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
// How progress is shown: a bar on a terminal (auto), a line every few seconds for a log or a
// script (plain, json: one JSON object a line), or not at all.
enum class ProgressStyle { Auto, Plain, Json, None };

bool progressStyleFromName(const std::string& name, ProgressStyle& style);

class Progress {
public:
    Progress(int totalFrames, bool enabled, ProgressStyle style = ProgressStyle::Auto);
    ~Progress() { done(); }
    void update(int framesDone);
    // Frames count as done only once `written` says so too: a sink that writes its files after
    // the frames are drawn (a PNG sequence) reaches the end with its last file.
    void countWritten(std::function<int()> written) { written_ = std::move(written); }
    // Every frame is drawn and the output is being finished: the bar stays, saying so.
    void finishing();
    // Clears the bar, if one is shown.
    void done();

    // The bar's text for a state, fitted to a terminal of `columns` characters; a rate of 0 leaves
    // the time left unknown.
    static std::string line(int framesDone, int totalFrames, double fps, int columns);
    // The plain and JSON lines for a state, at `fps` frames a second.
    static std::string report(ProgressStyle style, int framesDone, int totalFrames, double fps);

private:
    using Clock = std::chrono::steady_clock;
    void draw(const std::string& text);
    int total_;
    bool enabled_;
    ProgressStyle style_;
    int done_ = 0;
    bool shown_ = false;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
    RateWindow rate_;
    std::function<int()> written_;
};

}  // namespace splx
