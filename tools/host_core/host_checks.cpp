/*
 * Counts and prints test results, runs frames and judges whether a picture changed only where
 * slices lie. A list of SliceRects can go two ways: through presetWithSlices into the XML a
 * plug-in reads, and through boxOf into the output pixels where a change is expected. matchBoxes
 * then compares input and output against those boxes. Checks adds up the single verdicts, and
 * finish turns them into an exit code.
 */
#include "host_core/host_checks.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace splx {

// Answers `ok` unchanged, so a caller can branch on the check it has just made. `detail` is
// printed on failure only.
bool Checks::check(bool ok, const std::string& what, const std::string& detail) {
    (ok ? passed_ : failed_)++;
    if (ok)
        std::printf("ok: %s\n", what.c_str());
    else
        std::printf("FAIL: %s%s%s\n", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    // Flushed line by line, so that a crash in a later step doesn't swallow results still in the
    // buffer.
    std::fflush(stdout);
    return ok;
}

void Checks::note(const std::string& text) {
    std::printf("%s: %s\n", host_.c_str(), text.c_str());
    std::fflush(stdout);
}

// The result suits a process exit code: 0 when nothing failed, which includes a run with no checks
// at all.
int Checks::finish() {
    std::printf("%s: %d passed, %d failed\n", host_.c_str(), passed_, failed_);
    std::fflush(stdout);
    return failed_ == 0 ? 0 : 1;
}

// Searches a list already queried, without calling the plug-in. The first exact match wins, and -1
// means none.
int findParam(const std::vector<ParamInfo>& params, const char* name) {
    for (std::size_t i = 0; i < params.size(); ++i)
        if (params[i].name == name) return int(i);
    return -1;
}

// Keeps the first problem only, while later frames still run and count. Frames are numbered from
// 1, and a bad answer takes precedence over dirty state in the same frame.
void FrameRun::frame(FfglHost& host, void* instance) {
    const std::uint32_t r = host.processFrame(instance);
    ++frames;
    if (r != ffgl::kSuccess && firstProblem.empty())
        firstProblem = "frame " + std::to_string(frames) + " answered " + std::to_string(r);
    const auto dirty = host.checkCleanState();
    if (!dirty.empty() && firstProblem.empty())
        firstProblem = "after frame " + std::to_string(frames) + ": " + dirty.front();
}

std::string fixed(double v, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

// Red grows with x and green with y, so a shifted or flipped picture differs from the original;
// alpha is opaque throughout.
Image makePicture(int width, int height) {
    Image img;
    img.width = width;
    img.height = height;
    img.rgba.resize(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = img.at(x, y);
            // Cells of 6 x 6 pixels: (5, 0) gives 0 and blue 50, (6, 0) gives 1 and blue 210.
            const bool odd = ((x / 6) + (y / 6)) & 1;
            // At x = 32 of 64 this is 30 + 6400 / 64 = 130. The result stays below 230, so it fits
            // a byte.
            p[0] = std::uint8_t(30 + 200 * x / width);
            p[1] = std::uint8_t(30 + 200 * y / height);
            p[2] = odd ? 210 : 50;
            p[3] = 255;
        }
    return img;
}

// The name is inserted as it stands, so it must hold no characters that XML would need escaped,
// such as & or a double quote.
std::string preferencesPointingAt(const std::string& presetName) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
           "<ScreenSetup name=\"ScreenSetup\" presetFile=\"" +
           presetName +
           "\">\r\n"
           "\t<versionInfo name=\"Resolume Arena\" majorVersion=\"7\" minorVersion=\"22\" microVersion=\"0\" "
           "revision=\"0\"/>\r\n"
           "</ScreenSetup>\r\n";
}

std::string presetWithSlices(const std::string& presetName, int compositionWidth, int compositionHeight,
                             const std::vector<SliceRect>& slices) {
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      << "<XmlState name=\"" << presetName << "\">\r\n"
      << "\t<versionInfo name=\"Resolume Arena\" majorVersion=\"7\" minorVersion=\"22\" microVersion=\"0\" "
         "revision=\"0\"/>\r\n"
      << "\t<ScreenSetup name=\"ScreenSetup\">\r\n"
      << "\t\t<Params name=\"ScreenSetupParams\"/>\r\n"
      << "\t\t<CurrentCompositionTextureSize width=\"" << compositionWidth << "\" height=\""
      << compositionHeight << "\"/>\r\n"
      << "\t\t<screens>\r\n"
      << "\t\t\t<Screen name=\"Screen 1\" uniqueId=\"1\">\r\n"
      << "\t\t\t\t<Params name=\"Params\">\r\n"
      << "\t\t\t\t\t<Param name=\"Name\" T=\"STRING\" default=\"\" value=\"Screen 1\"/>\r\n"
      << "\t\t\t\t\t<Param name=\"Enabled\" T=\"BOOL\" default=\"1\" value=\"1\"/>\r\n"
      << "\t\t\t\t</Params>\r\n"
      << "\t\t\t\t<layers>\r\n";
    // The screen above has id 1, so the slices count on from 2 and no id repeats.
    int id = 2;
    for (const SliceRect& s : slices) {
        // The four corners run from top left through top right and bottom right to bottom left,
        // with y counted downwards.
        x << "\t\t\t\t\t<Slice uniqueId=\"" << id++ << "\">\r\n"
          << "\t\t\t\t\t\t<Params name=\"Common\">\r\n"
          << "\t\t\t\t\t\t\t<Param name=\"Name\" T=\"STRING\" default=\"Layer\" value=\"" << s.name
          << "\"/>\r\n"
          << "\t\t\t\t\t\t\t<Param name=\"Enabled\" T=\"BOOL\" default=\"1\" value=\"1\"/>\r\n"
          << "\t\t\t\t\t\t</Params>\r\n"
          << "\t\t\t\t\t\t<InputRect orientation=\"0\">\r\n"
          << "\t\t\t\t\t\t\t<v x=\"" << s.left << "\" y=\"" << s.top << "\"/>\r\n"
          << "\t\t\t\t\t\t\t<v x=\"" << s.right << "\" y=\"" << s.top << "\"/>\r\n"
          << "\t\t\t\t\t\t\t<v x=\"" << s.right << "\" y=\"" << s.bottom << "\"/>\r\n"
          << "\t\t\t\t\t\t\t<v x=\"" << s.left << "\" y=\"" << s.bottom << "\"/>\r\n"
          << "\t\t\t\t\t\t</InputRect>\r\n"
          << "\t\t\t\t\t</Slice>\r\n";
    }
    x << "\t\t\t\t</layers>\r\n"
      << "\t\t\t</Screen>\r\n"
      << "\t\t</screens>\r\n"
      << "\t</ScreenSetup>\r\n"
      << "</XmlState>\r\n";
    return x.str();
}

// Flips y, because slices count from the top and images from the bottom. The output must divide
// the composition evenly and not exceed it, or a scale is rounded or becomes a zero divisor. With
// 1920 x 1080 shown at 480 x 270 both scales are 4: left 480, top 200, right 960, bottom 600 gives
// x 120 to 240 and y 120 to 220.
Box boxOf(const SliceRect& s, int compositionWidth, int compositionHeight, int width, int height) {
    const int sx = compositionWidth / width, sy = compositionHeight / height;
    return {int(s.left) / sx, (compositionHeight - int(s.bottom)) / sy, int(s.right) / sx,
            (compositionHeight - int(s.top)) / sy};
}

std::string BoxMatch::describe() const {
    return std::to_string(changedOutside) +
           " pixels changed outside the slices, least share changed inside " + fixed(leastChangedInside);
}

// Both pictures must have the same size and the boxes must lie within them, as pixels are read
// without a bounds check.
BoxMatch matchBoxes(const Image& out, const Image& in, const std::vector<Box>& boxes) {
    // One pixel of slack at the edges, where the quad's coverage of a pixel is a rasteriser's call.
    auto nearBox = [&](int x, int y) {
        // Boxes exclude their upper end: one from 120 to 240 covers 120 to 239, and 119 to 240
        // with the slack.
        for (const Box& b : boxes)
            if (x >= b.x0 - 1 && x < b.x1 + 1 && y >= b.y0 - 1 && y < b.y1 + 1) return true;
        return false;
    };
    BoxMatch m;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            if (!nearBox(x, y) && channelDiff(out.at(x, y), in.at(x, y)) != 0) ++m.changedOutside;
    for (const Box& b : boxes) {
        int changed = 0, total = 0;
        // Shrunk by one pixel on each side, so a 10 x 10 box is judged on 64 pixels. Here a change
        // must exceed kChangedLevel, while outside any difference counts.
        for (int y = b.y0 + 1; y < b.y1 - 1; ++y)
            for (int x = b.x0 + 1; x < b.x1 - 1; ++x, ++total)
                if (channelDiff(out.at(x, y), in.at(x, y)) > kChangedLevel) ++changed;
        // Keeps the worst box, so one untouched slice can't hide behind the others. A box under 3
        // pixels wide or high has nothing to judge and counts as 0.
        m.leastChangedInside = std::min(m.leastChangedInside, total ? double(changed) / total : 0.0);
    }
    return m;
}

// Covers the whole picture without regard to slices: 1024 changed pixels of 64 x 64 give 0.25. The
// picture must not be empty, since its area is the divisor.
double changedShare(const Image& out, const Image& in) {
    int changed = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            if (channelDiff(out.at(x, y), in.at(x, y)) > kChangedLevel) ++changed;
    return double(changed) / (double(out.width) * out.height);
}

}  // namespace splx
