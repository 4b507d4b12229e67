/*
 * Draws a single terminal line on standard error and keeps rewriting it in place. Each update that
 * passes the time limits feeds a sample to the rate window, formats the line from the resulting
 * rate and draws it. Drawing sets shown_, which finishing and done check, so a job that never
 * showed a bar prints nothing from them.
 */
#include "splinterix-render/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace splx {

namespace {
constexpr double kShowAfterSeconds = 1.0;
constexpr double kRedrawSeconds = 0.1;
constexpr int kDefaultColumns = 80;
// The rate is measured over this many seconds, and known once the samples span the least.
constexpr double kRateWindowSeconds = 5.0;
constexpr double kLeastRateSpan = 1.0;
}  // namespace

// Drops the oldest sample only while the next one is also outside the window, so the span still
// covers all of it. With samples at 0, 2, 4, 6 and 8 s, the cut is at 3 s: 0 goes, 2 stays.
void RateWindow::add(double seconds, int frames) {
    samples_.emplace_back(seconds, frames);
    while (samples_.size() > 2 && samples_[1].first <= seconds - kRateWindowSeconds) samples_.pop_front();
}

double RateWindow::rate() const {
    if (samples_.size() < 2) return 0;
    const double span = samples_.back().first - samples_.front().first;
    // The least span also keeps the division away from zero.
    return span >= kLeastRateSpan ? (samples_.back().second - samples_.front().second) / span : 0;
}

Progress::Progress(int totalFrames, bool enabled)
    : total_(totalFrames),
      enabled_(enabled && isatty(STDERR_FILENO)),
      start_(Clock::now()),
      lastDraw_(start_) {}

std::string Progress::line(int framesDone, int totalFrames, double fps, int columns) {
    char left[32] = "--:--";
    if (fps > 0) {
        // Rounded to the nearest second: 300 frames left at 24 fps is 12.5 s, shown as 0:13.
        const int seconds = int((totalFrames - framesDone) / fps + 0.5);
        std::snprintf(left, sizeof left, "%d:%02d", seconds / 60, seconds % 60);
    }
    char tail[96];
    std::snprintf(tail, sizeof tail, " %d/%d frames  %.1f fps  %s left", framesDone, totalFrames, fps, left);
    // The 3 covers the two brackets and the last column, which draw leaves free. framesDone must
    // not exceed totalFrames, or the count of dots below goes negative.
    const int barWidth = std::clamp(columns - int(std::string_view(tail).size()) - 3, 10, 50);
    const int filled = totalFrames > 0 ? int(double(barWidth) * framesDone / totalFrames) : 0;
    return "[" + std::string(std::size_t(filled), '#') + std::string(std::size_t(barWidth - filled), '.') +
           "]" + tail;
}

void Progress::draw(const std::string& text) {
    winsize ws{};
    const int columns =
        ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : kDefaultColumns;
    // A full row could wrap, and \r returns only to the start of the current row. The escape
    // erases what a longer earlier line left behind.
    std::fprintf(stderr, "\r%s\x1b[K", text.substr(0, std::size_t(std::max(columns - 1, 10))).c_str());
    std::fflush(stderr);
    shown_ = true;
}

void Progress::update(int framesDone) {
    if (!enabled_) return;
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // Calls skipped here add no rate sample either.
    if (elapsed < kShowAfterSeconds ||
        std::chrono::duration<double>(now - lastDraw_).count() < kRedrawSeconds)
        return;
    lastDraw_ = now;
    // Sampled from the first second on: what came before is mostly buffers filling.
    rate_.add(elapsed, framesDone);
    winsize ws{};
    const int columns =
        ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : kDefaultColumns;
    draw(line(framesDone, total_, rate_.rate(), columns));
}

void Progress::finishing() {
    if (shown_) draw("every frame drawn; finishing the output ...");
}

void Progress::done() {
    if (shown_) std::fprintf(stderr, "\r\x1b[K");
    shown_ = false;
}

}  // namespace splx
