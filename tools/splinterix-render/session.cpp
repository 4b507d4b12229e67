/*
 * Opens the plug-in in a headless host and has it draw frames for a render. open must succeed
 * before anything is drawn, as it creates the GL context, the module, the host and the parameter
 * list in that order. drawFrames then works on one instance: for each frame it sets the clock,
 * input, ramps, hits, beat and spectrum, draws, and passes the pixels to the sink some frames
 * later through a read-back ring. waitForSlices holds a render back until the plug-in has its
 * slices.
 */
#include "splinterix-render/session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "gl/gl.h"
#include "headless/core_library.h"
#include "splinterix-render/audio_bins.h"
#include "splinterix-render/pipeline.h"
#include "splinterix-render/readback.h"
#include "splinterix-render/render.h"

namespace splx {

namespace {

// The frame clock starts above 0: the plug-in takes a last frame time of 0 as "no frame yet".
constexpr double kClockStart = 1.0;
// How long a render waits for the plug-in's slice worker to publish the --slices file.
constexpr double kSliceWaitSeconds = 10.0;
// Frames whose read-back may be under way while the next ones are drawn.
constexpr int kFramesReadAtOnce = 2;

void note(const std::string& message) {
    std::fprintf(stderr, "splinterix-render: note: %s\n", message.c_str());
}

// An instance for the length of a loop; deinstantiated (with the host's input) when it ends.
class Instance {
public:
    // Takes over the instance, which may be null: callers check get() after construction. The host
    // is held by reference and must outlive this object.
    Instance(HeadlessHost& host, void* instance) : host_(host), instance_(instance) {}
    ~Instance() {
        if (instance_) host_.deinstantiate(instance_);
        host_.clearInput();
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    void* get() const { return instance_; }

private:
    HeadlessHost& host_;
    void* instance_;
};

}  // namespace

// The plug-in is deinitialised only if it was initialised, and the host goes while the module it
// was built on is still there. The clock hook was given `this`, so it must be taken back before
// the session is gone.
PluginSession::~PluginSession() {
    if (host_ && initialised_) host_->deinitialise();
    host_.reset();
    if (module_.loaded() && modulePath_.empty()) CoreLibrary::module().setFrameClock(nullptr, nullptr);
}

bool PluginSession::open(const std::string& modulePath, bool withGL, std::string& error) {
    // Stored before anything can fail, because the destructor tells from it whether the plug-in
    // runs in this process.
    modulePath_ = modulePath;
    if (withGL && !gl_.create(4, 1, &error)) {
        error = "no OpenGL 4.1 context: " + error;
        return false;
    }
    // An empty path means the plug-in built into this program. Only that one gets the frame clock
    // here; a plug-in loaded from a file does not.
    if (modulePath.empty()) {
        module_.useInProcess();
        clockSeconds_ = kClockStart;
        CoreLibrary::module().setFrameClock(&PluginSession::clock, this);
    } else if (!module_.load(modulePath, &error)) {
        error = "cannot load the plug-in " + modulePath + ": " + error;
        return false;
    }
    host_ = std::make_unique<HeadlessHost>(module_);
    if (!host_->initialise(&error)) {
        error = "the plug-in did not initialise: " + error;
        return false;
    }
    // Set only after success, so a failed open does not lead to a deinitialise in the destructor.
    initialised_ = true;
    params_ = host_->queryParameters(true);
    if (withGL && glLoader_.load()) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSide_);
    return true;
}

bool PluginSession::applyValues(void* instance, const std::vector<HostValue>& values, std::string& error) {
    // Stops at the first refusal, and the values before it stay set on the instance. Each
    // hostIndex must be a valid index into params_, which gives the name for the message.
    for (const HostValue& v : values) {
        const bool ok = v.isText ? host_->setText(instance, v.hostIndex, v.text.c_str())
                                 : host_->setFloat(instance, v.hostIndex, v.number);
        if (!ok) {
            error = "the plug-in refused the value of " + params_[v.hostIndex].name;
            return false;
        }
    }
    return true;
}

bool PluginSession::drawOneFrame(int width, int height, const Image& input,
                                 const std::vector<HostValue>& values, std::string& error) {
    HeadlessHost& host = *host_;
    // The instance lasts for this call alone and the picture is not read back: the caller learns
    // only whether the plug-in took the values and drew.
    Instance first(host, host.instantiate(width, height));
    if (!first.get()) {
        error = "the plug-in refused to instantiate";
        return false;
    }
    if (!applyValues(first.get(), values, error)) return false;
    host.setInput(input);
    if (host.processFrame(first.get()) != ffgl::kSuccess) {
        error = "the plug-in failed to draw a frame";
        return false;
    }
    return true;
}

bool PluginSession::drawFrames(const DrawJob& job, Source& source, const std::vector<HostValue>& values,
                               FrameSink* sink, Image* last, Progress& progress, int progressBase,
                               std::string& error) {
    HeadlessHost& host = *host_;
    Instance instance(host, host.instantiate(job.width, job.height));
    if (!instance.get()) {
        error = "the plug-in refused to instantiate";
        return false;
    }
    if (!applyValues(instance.get(), values, error)) return false;
    const bool video = source.kind == InputInfo::Video;
    // A still picture is set once here; a video's frames replace each other in the loop.
    if (!video) host.setInput(source.picture);
    if (video && !source.video.open(source.path, job.width, job.height, job.fps, &error)) return false;
    std::unique_ptr<FramePrefetch> prefetch;
    // The prefetch works on source.video, so it must end before the video is closed.
    if (video) prefetch = std::make_unique<FramePrefetch>(source.video);

    SpectrumAnalyser analyser;
    std::vector<float> spectrum;
    Image videoFrame, output;
    ReadbackRing readback(kFramesReadAtOnce);
    bool videoEnded = false;
    for (int i = 0; i < job.frames; ++i) {
        if (interrupted()) {
            error = "interrupted";
            return false;
        }
        // Worked out from the frame number rather than added up, so rounding errors do not build
        // up. At 25 fps frame 50 has t = 2 s and the clock at 3 s; ramps, beat and sound go by t.
        const double t = i / job.fps;
        clockSeconds_ = kClockStart + t;
        if (video && !videoEnded) {
            // A video shorter than the render holds its last frame.
            if (prefetch->next(videoFrame)) {
                host.updateInput(videoFrame);
            } else {
                videoEnded = true;
                // No frame at all, or a decoder failure, is an error; otherwise this is the
                // video's end, and the host keeps the last frame it was given.
                if (i == 0 || source.video.failed()) {
                    error = "cannot read the video " + source.path + ": " + source.video.error();
                    return false;
                }
                // Cut short by damage, not by its length: the frames after the damage are lost.
                const int promised = int(std::floor(source.info.duration * job.fps + 1e-6));
                // The small addition keeps a product such as 249.9999999 from being rounded down
                // to 249. A damaged video of 10 s at 25 fps promises 250 frames: ending after 200
                // is refused, ending after 249 is let through.
                if (const std::string damage = source.video.damage(); !damage.empty() && i + 1 < promised) {
                    error = "cannot read the video " + source.path + ": it is damaged (" + damage +
                            ") and ends after " + std::to_string(i) + " of its " + std::to_string(promised) +
                            " frames";
                    return false;
                }
                if (!source.heldNoted)
                    note("the video ends after " + std::to_string(i) +
                         " frames; its last frame is held to the end");
                // Kept in the source, so that drawing from it again does not repeat the note.
                source.heldNoted = true;
            }
        }
        for (const DrawJob::Moving& m : job.ramps) {
            // The value is scaled first and then clamped, so the limits are in the scaled units.
            // It is sent for each frame and replaces what applyValues set for the same parameter.
            const double v = std::clamp(rampAt(m.ramp, t) * m.scale, double(m.minValue), double(m.maxValue));
            host.setFloat(instance.get(), m.hostIndex, float(v));
        }
        // Hits are frame numbers from 0; a frame listed twice is pressed twice.
        for (int h : job.hits)
            if (h == i) host.press(instance.get(), std::uint32_t(job.hitIndex));
        if (job.bpm > 0) {
            // At 120 bpm a bar lasts 2 s, so 2.5 s is 1.25 bars and the phase sent is 0.25.
            const double bars = t * job.bpm / 240.0;  // 4 beats to a bar
            host.setBeat(float(job.bpm), float(bars - std::floor(bars)));
        }
        if (!job.samples.empty()) {
            analyser.analyse(job.samples, t, job.audioGain, spectrum);
            host.setSpectrum(spectrum);
        }
        if (host.processFrame(instance.get()) != ffgl::kSuccess) {
            error = "the plug-in failed to draw frame " + std::to_string(i + 1);
            return false;
        }
        if (sink) {
            // The read-back only starts here. The sink is handed the oldest frame once the ring is
            // full, so it gets the frames in order but later than they are drawn.
            readback.start(host.outputFramebuffer(), job.width, job.height);
            if (readback.full() && readback.takeOldest(output) && !sink->take(output, error)) return false;
        } else if (i + 1 == job.frames) {
            *last = host.readOutput();
        } else {
            // Frames that are not read back would only be queued: waiting for each keeps Ctrl-C
            // and the progress bar in step with the drawing.
            glFinish();
        }
        progress.update(progressBase + i + 1);
    }
    // Hands over the frames still in the ring, without which the clip would lose its end. With no
    // sink nothing was started, so the loop does not reach the null pointer.
    while (readback.takeOldest(output))
        if (!sink->take(output, error)) return false;
    // The prefetch must let go of the video before it is closed.
    prefetch.reset();
    source.video.close();
    if (const std::string damage = video ? source.video.damage() : ""; !damage.empty() && !source.damageNoted)
        std::fprintf(stderr,
                     "splinterix-render: warning: %s is damaged (%s); the render shows it as decoded\n",
                     source.path.c_str(), damage.c_str());
    // Set after the first complete draw of any video, damaged or not, so the warning comes at most
    // once a source.
    source.damageNoted = source.damageNoted || video;
    return true;
}

bool waitForSlices(bool inProcess, const std::string& path, const fx::SliceSet& expected,
                   std::string& error) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + duration<double>(kSliceWaitSeconds);
    // The slices of a plug-in loaded from a file are not watched here: it gets a fixed second to
    // load them, and `expected` is not compared.
    if (!inProcess) {
        std::this_thread::sleep_for(seconds(1));
        if (!interrupted()) return true;
        error = "interrupted while waiting for the plug-in to load the slices";
        return false;
    }
    // Watches the file's slice source through a handle of its own, as an instance does.
    fx::SliceHandle watch = CoreLibrary::module().watchSlices();
    while (steady_clock::now() < deadline) {
        if (interrupted()) {
            error = "interrupted while waiting for the plug-in to load the slices";
            return false;
        }
        watch.use(path, false);
        const fx::SliceSetPtr current = watch.snapshot();
        // Generation 0 counts as nothing published yet, and the wait goes on.
        if (current && current->generation != 0) {
            fx::SliceSet mine = expected;
            // The path is copied over so that only the slices themselves can make the two differ,
            // not the way the path is written.
            mine.sourcePath = current->sourcePath;
            if (fx::sameSlices(mine, *current)) return true;
        }
        // A short pause keeps the wait from using a whole core, yet notices an interrupt quickly.
        std::this_thread::sleep_for(milliseconds(10));
    }
    error =
        "the plug-in did not load the slices within " + std::to_string(int(kSliceWaitSeconds)) + " seconds";
    return false;
}

}  // namespace splx
