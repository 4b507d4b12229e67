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
}  // namespace

Progress::Progress(int totalFrames, bool enabled)
    : total_(totalFrames),
      enabled_(enabled && isatty(STDERR_FILENO)),
      start_(Clock::now()),
      lastDraw_(start_) {}

std::string Progress::line(int framesDone, int totalFrames, double seconds, int columns) {
    const double fps = seconds > 0 ? framesDone / seconds : 0;
    const int left = fps > 0 ? int((totalFrames - framesDone) / fps + 0.5) : 0;
    char tail[96];
    std::snprintf(tail, sizeof tail, " %d/%d frames  %.1f fps  %d:%02d left", framesDone, totalFrames, fps,
                  left / 60, left % 60);
    const int barWidth = std::clamp(columns - int(std::string_view(tail).size()) - 3, 10, 50);
    const int filled = totalFrames > 0 ? int(double(barWidth) * framesDone / totalFrames) : 0;
    return "[" + std::string(std::size_t(filled), '#') + std::string(std::size_t(barWidth - filled), '.') +
           "]" + tail;
}

void Progress::update(int framesDone) {
    if (!enabled_) return;
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    if (elapsed < kShowAfterSeconds ||
        std::chrono::duration<double>(now - lastDraw_).count() < kRedrawSeconds)
        return;
    lastDraw_ = now;
    winsize ws{};
    const int columns =
        ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : kDefaultColumns;
    std::fprintf(stderr, "\r%s\x1b[K", line(framesDone, total_, elapsed, columns).c_str());
    std::fflush(stderr);
    shown_ = true;
}

void Progress::done() {
    if (shown_) std::fprintf(stderr, "\r\x1b[K");
    shown_ = false;
}

}  // namespace splx
