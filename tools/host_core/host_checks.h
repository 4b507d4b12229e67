#pragma once
// What the test hosts check and how they say it, shared by the Windows host and the Mach-O host:
// the check log, the detailed input picture, the host's projection-mapping files, and the
// comparison of a drawn frame with the slice boxes it should have broken. Portable; no GL calls.

#include <string>
#include <vector>

#include "host_core/ffgl_host.h"

namespace splx {

// Pixels that differ by more than this count as drawn by the effect.
inline constexpr int kChangedLevel = 8;
// The least share of a box's pixels that the break must change.
inline constexpr double kMinChangedShare = 0.25;

// One line per check ("ok: ..." or "FAIL: ...: detail"), notes as "<host>: ...", and a closing
// "<host>: N passed, M failed".
class Checks {
public:
    explicit Checks(std::string host) : host_(std::move(host)) {}
    bool check(bool ok, const std::string& what, const std::string& detail = {});
    void note(const std::string& text);
    // The process's exit status: 0 when every check passed.
    int finish();

private:
    std::string host_;
    int passed_ = 0, failed_ = 0;
};

// The host index of the parameter named `name` in the plug-in's list, or -1.
int findParam(const std::vector<ParamInfo>& params, const char* name);

// Frames of one phase: every 17 must succeed and hand back a clean state; the first problem is kept.
struct FrameRun {
    int frames = 0;
    std::string firstProblem;

    void frame(FfglHost& host, void* instance);
};

// v with `digits` decimals.
std::string fixed(double v, int digits = 2);

// A picture with detail everywhere (gradients and a fine checker board), so that any shifted or
// recoloured shard shows.
Image makePicture(int width, int height);

// One rectangular slice in composition pixels (origin top left, y down).
struct SliceRect {
    std::string name;
    float left, top, right, bottom;
};

// A preferences file with no screens of its own that points at the preset `presetName`.
std::string preferencesPointingAt(const std::string& presetName);
// A preset with one screen holding `slices` on a composition of the given size.
std::string presetWithSlices(const std::string& presetName, int compositionWidth, int compositionHeight,
                             const std::vector<SliceRect>& slices);

// A slice box in output pixels, GL order (origin bottom left, y up), ends exclusive.
struct Box {
    int x0, y0, x1, y1;
};
// Where slice `s` of a composition of compositionWidth x compositionHeight lands in an output of
// width x height (whole multiples of each other).
Box boxOf(const SliceRect& s, int compositionWidth, int compositionHeight, int width, int height);

// How the output compares with the input: outside the boxes it must be the exact copy, inside
// each box the break must have changed a good share of the pixels.
struct BoxMatch {
    int changedOutside = 0;
    double leastChangedInside = 1.0;
    bool matches() const { return changedOutside == 0 && leastChangedInside >= kMinChangedShare; }
    std::string describe() const;
};
BoxMatch matchBoxes(const Image& out, const Image& in, const std::vector<Box>& boxes);

// The share of the output's pixels that the effect changed.
double changedShare(const Image& out, const Image& in);

}  // namespace splx
