/*
 * Runs a plug-in through the shared test sequence and turns what it observes into named checks.
 * checkParameters looks up the host indices used by the sequence, checkWholeFrame and SlicePoll
 * draw frames over a span of real time and compare the output read back with the picture, and
 * checkRelease ends the instance. The steps work on an instance handed in by the caller, so
 * release has to come last.
 */
#include "host_core/host_script.h"

#include <chrono>
#include <string>
#include <thread>

namespace splx {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(15)); }

}  // namespace

void checkInfo(Checks& c, const ffgl::PluginInfo* info) {
    // A null record fails before a field is read. Id and name are taken as exactly 4 and 16
    // characters, which the expected name fills, so no terminating zero is relied on.
    c.check(info && info->APIMajorVersion == 2 && info->PluginType == ffgl::kEffect &&
                std::string(info->PluginUniqueID, 4) == "vSpx" &&
                std::string(info->PluginName, 16) == "VyrFX Splinterix",
            "code 0 describes an FFGL 2 effect named VyrFX Splinterix");
}

SequenceParams checkParameters(Checks& c, const std::vector<ParamInfo>& params) {
    SequenceParams p;
    p.target = findParam(params, "Target");
    p.presetFile = findParam(params, "Preset File");
    p.audio = findParam(params, "Audio FFT");
    p.shift = findParam(params, "Shift");
    // Needs an index of 0 or more: each check tests that first, because -1 would become a huge
    // subscript.
    const auto at = [&](int index) -> const ParamInfo& { return params[std::size_t(index)]; };
    c.check(
        p.target >= 0 && at(p.target).elementNames == std::vector<std::string>{"Whole Frame", "Each Slice"},
        "\"Target\" offers Whole Frame and Each Slice");
    c.check(p.presetFile >= 0 && at(p.presetFile).type == ffgl::kTypeFile &&
                at(p.presetFile).extensions == std::vector<std::string>{"xml"},
            "\"Preset File\" is a file parameter for xml");
    c.check(p.audio >= 0 && at(p.audio).type == ffgl::kTypeBuffer && at(p.audio).usage == ffgl::kUsageFFT,
            "\"Audio FFT\" is an audio spectrum buffer");
    return p;
}

void checkWholeFrame(Checks& c, FfglHost& host, void* fx, int target, const Image& picture) {
    c.check(host.setFloat(fx, std::uint32_t(target), 0.0f), "code 8 sets Target to Whole Frame");
    FrameRun whole;
    // Elapsed time ends the loop, not a frame count: with pauses of at least 15 ms, 0.8 s allows
    // at most 54 frames, and fewer when drawing is slow.
    for (const auto start = Clock::now(); secondsSince(start) < kBreakSeconds;) {
        whole.frame(host, fx);
        pause();
    }
    c.check(whole.firstProblem.empty(), "Whole Frame frames succeed and hand back a clean GL state",
            whole.firstProblem);
    const double changed = changedShare(host.readOutput(), picture);
    c.check(changed >= kMinChangedShare, "Whole Frame output shows the break over the picture",
            "share of changed pixels " + fixed(changed));
}

std::vector<Box> boxesOf(const std::vector<SliceRect>& slices) {
    std::vector<Box> boxes;
    for (const SliceRect& s : slices)
        boxes.push_back(boxOf(s, kCompositionWidth, kCompositionHeight, kHostWidth, kHostHeight));
    return boxes;
}

double SlicePoll::until(const std::vector<SliceRect>& slices, BoxMatch& last) {
    const std::vector<Box> boxes = boxesOf(slices);
    const auto start = Clock::now();
    while (secondsSince(start) < deadline_) {
        frames.frame(host_, fx_);
        last = matchBoxes(host_.readOutput(), picture_, boxes);
        if (last.matches()) return secondsSince(start);
        pause();
    }
    // A measured time is not negative, so -1 is unambiguous; `last` keeps the comparison of the
    // final frame drawn.
    return -1.0;
}

void checkRelease(Checks& c, const PluginEntry& plugin, FfglHost& host, void* fx) {
    c.check(plugin.callUInt(ffgl::kDeinstantiateGL, 0, fx) == ffgl::kSuccess,
            "code 19 releases the instance");
    const auto afterRelease = host.checkCleanState();
    c.check(afterRelease.empty(), "the GL state is clean after code 19",
            afterRelease.empty() ? "" : afterRelease.front());
}

}  // namespace splx
