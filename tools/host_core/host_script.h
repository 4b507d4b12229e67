#pragma once
// The steps of the host sequence that every test host runs on the plug-in, whatever loaded it:
// the information record, the parameters the sequence uses, "Whole Frame" frames, per-slice
// frames until the output shows the expected slices, and the release. Each step is a handful of
// checks; loading the module, the GL context and the host's files stay with each host.

#include <set>
#include <string>
#include <vector>

#include "host_core/ffgl_host.h"
#include "host_core/host_checks.h"

namespace splx {

// The output size of every test host, and the composition the host's slice files describe (twice
// the output, so slice coordinates are halved and y flipped).
inline constexpr int kHostWidth = 320, kHostHeight = 180;
inline constexpr int kCompositionWidth = 640, kCompositionHeight = 360;
// The slices are expected within about two seconds; the deadline only bounds a failing run.
inline constexpr double kSliceDeadlineSeconds = 10.0;
// A break that has run its course (the default "Break Time" is 0.35 s).
inline constexpr double kBreakSeconds = 0.8;

// Code 0's record names this effect.
void checkInfo(Checks& c, const ffgl::PluginInfo* info);

// The host indices the sequence uses (-1: missing), with the checks of their kinds.
struct SequenceParams {
    int target = -1, presetFile = -1, audio = -1, shift = -1;
};
SequenceParams checkParameters(Checks& c, const std::vector<ParamInfo>& params);

// "Target" set to "Whole Frame", frames for the length of a break: each succeeds and hands back a
// clean state, and the output shows the break over the picture.
void checkWholeFrame(Checks& c, FfglHost& host, void* fx, int target, const Image& picture);

// The boxes of the given slices in the test hosts' output.
std::vector<Box> boxesOf(const std::vector<SliceRect>& slices);

// Per-slice frames of one instance, each checked as FrameRun checks it.
class SlicePoll {
public:
    // `deadline`: the seconds `until` waits; longer where every frame is slow (under emulation).
    SlicePoll(FfglHost& host, void* fx, const Image& picture, double deadline = kSliceDeadlineSeconds)
        : host_(host),
          fx_(fx),
          picture_(picture),
          deadline_(deadline) {}
    // Frames until the output shows exactly the boxes of `slices`: the seconds that took, or -1
    // at the deadline. `last` is the last comparison.
    double until(const std::vector<SliceRect>& slices, BoxMatch& last);
    // One frame, for phases that wait on something else.
    void frame() { frames.frame(host_, fx_); }

    FrameRun frames;

private:
    FfglHost& host_;
    void* fx_;
    const Image& picture_;
    double deadline_;
};

// Code 19 releases the instance and leaves the GL state clean.
void checkRelease(Checks& c, const PluginEntry& plugin, FfglHost& host, void* fx);

// The threads in `now` that were not in `before` (thread ids as the platform numbers them).
template <typename Id>
std::set<Id> newThreads(const std::set<Id>& before, const std::set<Id>& now) {
    std::set<Id> started;
    for (Id id : now)
        if (!before.count(id)) started.insert(id);
    return started;
}

// The plug-in's worker threads (started while slices were used) are gone after code 2.
template <typename Id>
void checkWorkerGone(Checks& c, const std::set<Id>& worker, const std::set<Id>& after) {
    std::string survivors;
    for (Id id : worker)
        if (after.count(id)) survivors.append(" ").append(std::to_string(id));
    c.check(!worker.empty() && survivors.empty(),
            "the slice worker runs while slices are used and is gone after code 2",
            worker.empty() ? "no thread was started" : "still running:" + survivors);
}

}  // namespace splx
