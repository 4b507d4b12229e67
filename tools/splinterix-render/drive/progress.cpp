/*
 * Turns counts of finished frames into progress on standard error, either one bar redrawn in place
 * or separate plain or JSON lines. update() stores the count, samples it in a RateWindow, and
 * sends the resulting rate through line() and draw(), or through report(). One mutex guards this
 * state, and draw() relies on its caller holding it. finishing() and done() change the screen only
 * when a bar is already shown.
 */
#include "splinterix-render/drive/progress.h"

#include "splinterix-render/platform/streams.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace splx {

namespace {
// Also the moment from which update() samples the rate.
constexpr double kShowAfterSeconds = 1.0;
constexpr double kRedrawSeconds = 0.1;
// A plain or JSON line every few seconds, and one when the last frame is done.
constexpr double kReportSeconds = 2.0;
constexpr int kDefaultColumns = 80;
// The rate is measured over this many seconds, and known once the samples span the least.
constexpr double kRateWindowSeconds = 5.0;
constexpr double kLeastRateSpan = 1.0;
constexpr const char* kFinishingText = "every frame drawn; finishing the output ...";
}  // namespace

// The front sample is dropped only when the one after it is at least five seconds old, so the
// window still reaches back its full length. With samples at 0, 1, 2 and 6 seconds, the one at 0
// goes and the span is 5. Two samples stay even after a long stall.
void RateWindow::add(double seconds, int frames) {
    samples_.emplace_back(seconds, frames);
    while (samples_.size() > 2 && samples_[1].first <= seconds - kRateWindowSeconds) samples_.pop_front();
}

double RateWindow::rate() const {
    if (samples_.size() < 2) return 0;
    const double span = samples_.back().first - samples_.front().first;
    return span >= kLeastRateSpan ? (samples_.back().second - samples_.front().second) / span : 0;
}

// Plain and JSON reports also go to a file or pipe; Auto needs a terminal.
Progress::Progress(int totalFrames, bool enabled, ProgressStyle style)
    : total_(totalFrames),
      enabled_(enabled && (style == ProgressStyle::Plain || style == ProgressStyle::Json ||
                           (style == ProgressStyle::Auto && standardErrorIsTerminal()))),
      style_(style),
      start_(Clock::now()),
      lastDraw_(start_) {}

std::string Progress::line(int framesDone, int totalFrames, double fps, int columns) {
    char left[32] = "--:--";
    if (fps > 0) {
        const int seconds = int((totalFrames - framesDone) / fps + 0.5);
        std::snprintf(left, sizeof left, "%d:%02d", seconds / 60, seconds % 60);
    }
    char tail[96];
    std::snprintf(tail, sizeof tail, " %d/%d frames  %.1f fps  %s left", framesDone, totalFrames, fps, left);
    // The 3 is two brackets and one column left free. For 30 of 120 frames at 30 fps the tail
    // takes 35 characters, so 80 columns give a bar of 42 with 10 filled, 79 characters in all.
    const int barWidth = std::clamp(columns - int(std::string_view(tail).size()) - 3, 10, 50);
    const int filled = totalFrames > 0 ? int(double(barWidth) * framesDone / totalFrames) : 0;
    return "[" + std::string(std::size_t(filled), '#') + std::string(std::size_t(barWidth - filled), '.') +
           "]" + tail;
}

void Progress::draw(const std::string& text) {
    const int columns = standardErrorColumns() > 0 ? standardErrorColumns() : kDefaultColumns;
    // Cutting to one less than the width keeps the text from wrapping, since a carriage return
    // could not get back to the first row. The escape sequence erases what a longer earlier text
    // left behind.
    std::fprintf(stderr, "\r%s\x1b[K", text.substr(0, std::size_t(std::max(columns - 1, 10))).c_str());
    std::fflush(stderr);
    shown_ = true;
}

std::string Progress::report(ProgressStyle style, int framesDone, int totalFrames, double fps) {
    // An unknown rate is reported as 0 left, where the bar shows dashes.
    const double left = fps > 0 ? (totalFrames - framesDone) / fps : 0;
    const double percent = totalFrames > 0 ? 100.0 * framesDone / totalFrames : 0;
    char text[160];
    if (style == ProgressStyle::Json)
        std::snprintf(text, sizeof text,
                      "{\"frame\":%d,\"frames\":%d,\"percent\":%.1f,\"fps\":%.2f,\"seconds_left\":%.1f}",
                      framesDone, totalFrames, percent, fps, left);
    else
        std::snprintf(text, sizeof text, "splinterix-render: frame %d of %d (%.0f%%), %.1f fps, %d:%02d left",
                      framesDone, totalFrames, percent, fps, int(left + 0.5) / 60, int(left + 0.5) % 60);
    return text;
}

double Progress::shownRate(const RateWindow& recent, double elapsed, int framesDone) {
    // A recent rate of 0 means too short a span or no frame gained; both fall back to the average.
    if (recent.rate() > 0) return recent.rate();
    return elapsed > 0 ? framesDone / elapsed : 0;
}

void Progress::update(int framesDone) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Stored before the enabled check, so framesDone() also counts when nothing is displayed.
    done_ = framesDone;
    if (!enabled_) return;
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    if (style_ != ProgressStyle::Auto) {
        // The last frame is reported however recent the previous line was.
        if (std::chrono::duration<double>(now - lastDraw_).count() < kReportSeconds && framesDone < total_)
            return;
        lastDraw_ = now;
        // The recent rate once it is known; until then the rate since the start.
        if (elapsed >= kShowAfterSeconds) rate_.add(elapsed, framesDone);
        const double fps = shownRate(rate_, elapsed, framesDone);
        std::fprintf(stderr, "%s\n", report(style_, framesDone, total_, fps).c_str());
        std::fflush(stderr);
        return;
    }
    // Comes before the redraw limit, so the finishing text is not held back by a bar drawn just
    // before.
    if (finishing_ && framesDone >= total_ && shown_) {
        draw(kFinishingText);
        return;
    }
    if (elapsed < kShowAfterSeconds ||
        std::chrono::duration<double>(now - lastDraw_).count() < kRedrawSeconds)
        return;
    lastDraw_ = now;
    // Sampled from the first second on: what came before is mostly buffers filling.
    rate_.add(elapsed, framesDone);
    const int columns = standardErrorColumns() > 0 ? standardErrorColumns() : kDefaultColumns;
    draw(line(framesDone, total_, shownRate(rate_, elapsed, framesDone), columns));
}

void Progress::finishing() {
    const std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
    // If frames are still being written, update() puts this text up when the last one arrives.
    if (shown_ && done_ >= total_) draw(kFinishingText);
}

void Progress::done() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (shown_) std::fprintf(stderr, "\r\x1b[K");
    // Makes a later call, such as the destructor's, do nothing.
    shown_ = false;
}

}  // namespace splx
