#pragma once
// The plug-in as a host holds it for a render: a GL context (when drawing), the module, an
// initialised host, and the frame loop that feeds it the input, clock, tempo, sound and hits.

#include <memory>
#include <string>
#include <vector>

#include "gl/gl.h"
#include "headless/core_library.h"
#include "headless/gl_context.h"
#include "headless/host.h"
#include "splinterix-render/drive/input.h"
#include "splinterix-render/drive/progress.h"
#include "splinterix-render/plan/plan.h"
#include "splinterix-render/platform/interrupt.h"
#include "splinterix-render/request/param_names.h"
#include "splinterix-render/request/settings_file.h"
#include "splinterix-render/write/output.h"

namespace splx {

// What every frame loop of one render shares: the plan's frames (size, rate, the frames drawn, the
// loop, the input's trim and the hits) and what the driver adds to them.
struct DrawJob {
    const RenderPlan* plan = nullptr;  // the render's, which outlives the job
    // The sound for "Audio FFT", read from soundPath as the frames need it (empty: none): the
    // first soundSeconds from soundFrom seconds into the file. A loop's sound is held instead:
    // loopSound is one loop, read as three in a row, the render's (a loop's) time 0 at the second.
    std::string soundPath;
    double soundFrom = 0, soundSeconds = 0;
    std::vector<float> loopSound;
    float audioGain = 1;
    double bpm = 0;       // 0: no tempo sent
    double downbeat = 0;  // seconds of the render (of each loop) where the first bar starts
    int hitIndex = -1;    // the host index of "Hit", pressed on the plan's hitFrames
    // Numbers moved over time: set before every frame, in their own units.
    struct Moving {
        std::uint32_t hostIndex = 0;
        Ramp ramp;
        float minValue = 0, maxValue = 1;
        double scale = 1;    // --show-size's factor for values in pixels
        bool whole = false;  // a whole number: between keys it slides and is rounded
    };
    std::vector<Moving> ramps;
};

class PluginSession {
public:
    PluginSession() = default;
    ~PluginSession();
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    // modulePath empty: the core linked into the tool, on a frame clock the render sets.
    // gpu: one of GlContext::devices() by its place; -1: the platform's own choice.
    bool open(const std::string& modulePath, bool withGL, std::string& error, int gpu = -1);
    HeadlessHost& host() { return *host_; }
    bool inProcess() const { return modulePath_.empty(); }
    const std::vector<ParamInfo>& params() const { return params_; }

    // Draws the job's frames on a new instance with these values. Every frame goes to sink as the
    // plug-in drew it (premultiplied), or, with no sink, only the last is read back into `last`.
    // A video input is decoded ahead on a thread of its own. False with a message.
    bool drawFrames(const DrawJob& job, Source& source, const std::vector<HostValue>& values, FrameSink* sink,
                    Image* last, Progress& progress, int progressBase, std::string& error);

    // Draws one frame on a short-lived instance: the slice worker starts on the first per-slice
    // frame, so the render's own frames can wait for its slices.
    bool drawOneFrame(int width, int height, const Image& input, const std::vector<HostValue>& values,
                      std::string& error);

    // The largest texture side of the GL context (0 without one): larger inputs cannot be drawn.
    int maxTextureSide() const { return maxTextureSide_; }

    // Seconds on the in-process core's frame clock.
    void setClock(double seconds) { clockSeconds_ = seconds; }

private:
    // The frames of one instance: [start, end] of the render, of which those before `from` are
    // run through the plug-in without being drawn (see drawFrames).
    struct Episode {
        int start = 0, from = 0, end = 0;
    };
    bool drawEpisode(const DrawJob& job, Source& source, const std::vector<HostValue>& values,
                     const Episode& episode, FrameSink* sink, Image* last, Progress& progress,
                     int progressBase, int& drawn, std::string& error);
    static double clock(void* self) { return static_cast<PluginSession*>(self)->clockSeconds_; }
    bool applyValues(void* instance, const std::vector<HostValue>& values, std::string& error);

    GlContext gl_;  // declared first: destroyed after the host has let go of its GL objects
    PluginModule module_;
    std::unique_ptr<HeadlessHost> host_;
    std::string modulePath_;
    std::vector<ParamInfo> params_;
    bool initialised_ = false;
    double clockSeconds_ = 1.0;
    int maxTextureSide_ = 0;
    fx::GLLoader glLoader_;  // the tool's own GL calls (read-back), beside the plug-in's loader
};

// Waits until the plug-in's slice worker has published the slices of `expected` from `path`, so
// every frame sees them. Only the in-process core can be watched; a loaded module gets a fixed wait.
bool waitForSlices(bool inProcess, const std::string& path, const fx::SliceSet& expected, std::string& error);

}  // namespace splx
