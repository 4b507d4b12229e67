#include "splinterix-render/drive/session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "gl/gl.h"
#include "headless/core_library.h"
#include "splinterix-render/drive/audio_bins.h"
#include "splinterix-render/drive/pipeline.h"
#include "splinterix-render/drive/readback.h"
#include "splinterix-render/media/media.h"
#include "splinterix-render/platform/interrupt.h"

namespace splx {

namespace {

// The frame clock starts above 0: the plug-in takes a last frame time of 0 as "no frame yet".
constexpr double kClockStart = 1.0;
// How long a render waits for the plug-in's slice worker to publish the --slices file.
constexpr double kSliceWaitSeconds = 10.0;
// The gap in the clock at the start of each drawn loop: longer than the plug-in's clip-start gap.
constexpr double kLoopRestartGap = 1.0;
// Frames whose read-back may be under way while the next ones are drawn.
constexpr int kFramesReadAtOnce = 2;

void note(const std::string& message) {
    std::fprintf(stderr, "splinterix-render: note: %s\n", message.c_str());
}

// An instance for the length of a loop; deinstantiated (with the host's input) when it ends.
class Instance {
public:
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

PluginSession::~PluginSession() {
    if (host_ && initialised_) host_->deinitialise();
    host_.reset();
    if (module_.loaded() && modulePath_.empty()) CoreLibrary::module().setFrameClock(nullptr, nullptr);
}

bool PluginSession::open(const std::string& modulePath, bool withGL, std::string& error, int gpu) {
    modulePath_ = modulePath;
    if (withGL && !gl_.create(4, 1, &error, gpu)) {
        error = "no OpenGL 4.1 context: " + error;
        return false;
    }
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
    initialised_ = true;
    params_ = host_->queryParameters(true);
    if (withGL && glLoader_.load()) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSide_);
    return true;
}

bool PluginSession::applyValues(void* instance, const std::vector<HostValue>& values, std::string& error) {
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

// A frame's state in the plug-in (its clock, break, shake, beat and pattern) is what the frames
// before it on the same instance made of it, never what was drawn: the frames before a range are
// run through the plug-in in a small viewport, so a range's frames are those of the whole render.
// A loop's state must lead from its end into its start, so each loop runs on an instance of its
// own after a whole loop run undrawn: every loop is the same, and its start follows a loop.
bool PluginSession::drawFrames(const DrawJob& job, Source& source, const std::vector<HostValue>& values,
                               FrameSink* sink, Image* last, Progress& progress, int progressBase,
                               std::string& error) {
    int drawn = 0;
    for (int from = job.firstFrame; from <= job.lastFrame;) {
        Episode e;
        e.start = job.loopFrames > 0 ? from - from % job.loopFrames : 0;
        e.from = from;
        e.end = job.loopFrames > 0 ? std::min(job.lastFrame, e.start + job.loopFrames - 1) : job.lastFrame;
        if (!drawEpisode(job, source, values, e, sink, last, progress, progressBase, drawn, error))
            return false;
        from = e.end + 1;
    }
    return true;
}

namespace {

// The viewport of the frames that are run but not drawn.
constexpr int kUndrawnSide = 16;

// The last frame of a video whose end comes before the frames a range draws.
bool lastFrameOf(Source& source, const DrawJob& job, Image& frame, std::string& error) {
    VideoReader& reader = source.video;
    reader.close();
    reader.setWindow(job.trimIn, job.trimLength, 0);
    if (!reader.open(source.path, job.width, job.height, job.fps, &error)) return false;
    Image next;
    bool any = false;
    while (reader.next(next)) {
        std::swap(frame, next);
        any = true;
    }
    if (!any || reader.failed()) {
        error = "cannot read the video " + source.path + ": " + reader.error();
        return false;
    }
    premultiply(frame);
    return true;
}

}  // namespace

bool PluginSession::drawEpisode(const DrawJob& job, Source& source, const std::vector<HostValue>& values,
                                const Episode& e, FrameSink* sink, Image* last, Progress& progress,
                                int progressBase, int& drawn, std::string& error) {
    HeadlessHost& host = *host_;
    Instance instance(host, host.instantiate(job.width, job.height));
    if (!instance.get()) {
        error = "the plug-in refused to instantiate";
        return false;
    }
    if (!applyValues(instance.get(), values, error)) return false;
    const bool looped = job.loopFrames > 0;
    // Frames run before the first drawn one: a whole loop, then the loop's (or render's) frames
    // up to the range.
    const int preRoll = looped ? job.loopFrames : 0;
    const int undrawn = preRoll + (e.from - e.start);
    const bool video = source.kind == InputInfo::Video;
    if (!video) host.setInput(source.picture);
    // The frames run undrawn need an input; which one does not matter.
    if (video && undrawn > 0)
        host.setInput(
            Image{kUndrawnSide, kUndrawnSide, std::vector<std::uint8_t>(kUndrawnSide * kUndrawnSide * 4, 0)});
    source.video.setWindow(job.trimIn, job.trimLength, e.from - e.start);
    if (video && !source.video.open(source.path, job.width, job.height, job.fps, &error)) return false;
    std::unique_ptr<FramePrefetch> prefetch;
    if (video) prefetch = std::make_unique<FramePrefetch>(source.video);
    host.setViewport(undrawn > 0 ? kUndrawnSide : 0, undrawn > 0 ? kUndrawnSide : 0);

    SpectrumAnalyser analyser;
    std::vector<float> spectrum, window(kSpectrumWindow);
    SoundReader sound;
    const bool heldSound = !job.loopSound.empty();
    if (!heldSound && !job.soundPath.empty())
        sound.open(job.soundPath, kAudioSampleRate, job.soundSeconds, job.soundFrom);
    Image videoFrame, output;
    ReadbackRing readback(kFramesReadAtOnce);
    bool videoEnded = false;
    const int steps = undrawn + (e.end - e.from + 1);
    for (int step = 0; step < steps; ++step) {
        if (interrupted()) {
            error = "interrupted";
            return false;
        }
        const bool drawing = step >= undrawn;
        // The frame's place in the render, and in its loop (the render's own frame without one).
        const int frame = drawing          ? e.from + (step - undrawn)
                          : step < preRoll ? -1
                                           : e.start + step - preRoll;
        const int place = step < preRoll ? step : looped ? frame - e.start : frame;
        const double t = place / job.fps;
        // Each loop starts as a host relaunching its clip starts it: with a gap in the frames, which
        // the plug-in takes as a clip start ("Hit On Clip Start"), as at the undrawn loop's start.
        clockSeconds_ = kClockStart + step / job.fps + (looped && step >= preRoll ? kLoopRestartGap : 0);
        if (step == undrawn && undrawn > 0) host.setViewport(0, 0);
        if (drawing && video && !videoEnded) {
            // A video shorter than the render holds its last frame.
            if (prefetch->next(videoFrame)) {
                host.updateInput(videoFrame);
            } else {
                videoEnded = true;
                if (place == 0 || source.video.failed()) {
                    error = "cannot read the video " + source.path + ": " + source.video.error();
                    return false;
                }
                // Cut short by damage, not by its length: the frames after the damage are lost.
                const int read = frame - e.start;  // frames of the input's part read, skipped ones too
                double available = source.info.duration - job.trimIn;
                if (job.trimLength >= 0) available = std::min(available, job.trimLength);
                const int promised = int(std::floor(available * job.fps + 1e-6));
                if (const std::string damage = source.video.damage();
                    !damage.empty() && read + 1 < promised) {
                    error = "cannot read the video " + source.path + ": it is damaged (" + damage +
                            ") and ends after " + std::to_string(read) + " of its " +
                            std::to_string(promised) + " frames";
                    return false;
                }
                if (step == undrawn) {
                    prefetch.reset();
                    if (!lastFrameOf(source, job, videoFrame, error)) return false;
                    host.updateInput(videoFrame);
                }
                if (!source.heldNoted)
                    note("the video ends after " + std::to_string(place) +
                         " frames; its last frame is held to the end");
                source.heldNoted = true;
            }
        }
        for (const DrawJob::Moving& m : job.ramps) {
            double v = std::clamp(rampAt(m.ramp, t) * m.scale, double(m.minValue), double(m.maxValue));
            if (m.whole) v = std::round(v);
            host.setFloat(instance.get(), m.hostIndex, float(v));
        }
        for (int h : job.hits)
            if (h == place) host.press(instance.get(), std::uint32_t(job.hitIndex));
        if (job.bpm > 0) {
            const double bars = (t - job.downbeat) * job.bpm / 240.0;  // 4 beats to a bar
            host.setBeat(float(job.bpm), float(bars - std::floor(bars)));
        }
        if (heldSound) {
            // Three loops in a row, time 0 at the second: a window near the loop's ends reads
            // its other end.
            const std::int64_t n = std::int64_t(job.loopSound.size());
            const std::int64_t first = SpectrumAnalyser::windowStart(double(n) / kAudioSampleRate + t);
            for (std::size_t i = 0; i < window.size(); ++i) {
                const std::int64_t at = first + std::int64_t(i);
                window[i] = at >= 0 && at < 3 * n ? job.loopSound[std::size_t(at % n)] : 0.0f;
            }
        } else if (sound.opened() &&
                   !sound.read(SpectrumAnalyser::windowStart(t), window.size(), window.data(), &error)) {
            error = "cannot read the sound of " + error;
            return false;
        }
        if (heldSound || sound.opened()) {
            analyser.analyseWindow(window.data(), job.audioGain, spectrum);
            host.setSpectrum(spectrum);
        }
        if (host.processFrame(instance.get()) != ffgl::kSuccess) {
            error = "the plug-in failed to draw frame " + std::to_string((drawing ? frame : 0) + 1);
            return false;
        }
        if (!drawing) {
            glFinish();
            continue;
        }
        // A frame that goes to a sink counts when the sink has it, or when it is written if the
        // sink says so itself (a sequence's file), not when it is drawn: the last frames drawn
        // wait in the read-back ring and the writer's queue.
        if (sink) {
            readback.start(host.outputFramebuffer(), job.width, job.height);
            if (readback.full() && readback.takeOldest(output)) {
                if (!sink->take(output, error)) return false;
                if (!sink->reportsProgress()) progress.update(progressBase + ++drawn);
            }
            continue;
        }
        if (frame == job.lastFrame) {
            *last = host.readOutput();
        } else {
            // Frames that are not read back would only be queued: waiting for each keeps Ctrl-C
            // and the progress bar in step with the drawing.
            glFinish();
        }
        progress.update(progressBase + ++drawn);
    }
    while (readback.takeOldest(output)) {
        if (!sink->take(output, error)) return false;
        if (!sink->reportsProgress()) progress.update(progressBase + ++drawn);
    }
    prefetch.reset();
    source.video.close();
    if (video) {
        warnDamaged(source, source.video.damage());
        source.damageNoted = true;  // the first reading of the video decides
    }
    return true;
}

bool waitForSlices(bool inProcess, const std::string& path, const fx::SliceSet& expected,
                   std::string& error) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + duration<double>(kSliceWaitSeconds);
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
        if (current && current->generation != 0) {
            fx::SliceSet mine = expected;
            mine.sourcePath = current->sourcePath;
            if (fx::sameSlices(mine, *current)) return true;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    error =
        "the plug-in did not load the slices within " + std::to_string(int(kSliceWaitSeconds)) + " seconds";
    return false;
}

}  // namespace splx
