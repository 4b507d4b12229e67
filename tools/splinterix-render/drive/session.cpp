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
#include "splinterix-render/request/messages.h"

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
    for (int from = job.plan->firstFrame; from <= job.plan->lastFrame;) {
        Episode e;
        e.start = job.plan->loopFrames > 0 ? from - from % job.plan->loopFrames : 0;
        e.from = from;
        e.end = job.plan->loopFrames > 0 ? std::min(job.plan->lastFrame, e.start + job.plan->loopFrames - 1)
                                         : job.plan->lastFrame;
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
    reader.setWindow(job.plan->trimIn, job.plan->trimLength, 0);
    if (!reader.open(source.path, job.plan->width, job.plan->height, job.plan->fps, &error)) return false;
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

namespace {

// One step of an episode: the frames run undrawn first, then the drawn ones.
struct Step {
    bool drawing = false;
    int frame = -1;   // the frame's place in the render; -1 in the undrawn loop before a loop
    int place = 0;    // its place in its loop (the render's own frame without one)
    double time = 0;  // seconds of `place`
};

// The video input of one episode, decoded ahead on a thread of its own; a video shorter than the
// render holds its last frame.
class VideoFeed {
public:
    VideoFeed(Source& source, const DrawJob& job) : source_(source), job_(job) {}
    ~VideoFeed() { close(); }

    bool open(int skipFrames, std::string& error) {
        source_.video.setWindow(job_.plan->trimIn, job_.plan->trimLength, skipFrames);
        if (!source_.video.open(source_.path, job_.plan->width, job_.plan->height, job_.plan->fps, &error))
            return false;
        prefetch_ = std::make_unique<FramePrefetch>(source_.video);
        return true;
    }

    // Gives the host the frame of a drawn step; `episodeStart` is the episode's first frame and
    // `firstDrawn` says the step is the first one drawn.
    bool feed(HeadlessHost& host, const Step& step, int episodeStart, bool firstDrawn, std::string& error) {
        if (ended_) return true;
        if (prefetch_->next(frame_)) {
            host.updateInput(frame_);
            return true;
        }
        ended_ = true;
        if (step.place == 0 || source_.video.failed()) {
            error = "cannot read the video " + source_.path + ": " + source_.video.error();
            return false;
        }
        // Cut short by damage, not by its length: the frames after the damage are lost.
        const int read = step.frame - episodeStart;  // frames of the input's part read, skipped ones too
        double available = source_.info.duration - job_.plan->trimIn;
        if (job_.plan->trimLength >= 0) available = std::min(available, job_.plan->trimLength);
        const int promised = int(std::floor(available * job_.plan->fps + 1e-6));
        if (const std::string damage = source_.video.damage(); !damage.empty() && read + 1 < promised) {
            error = "cannot read the video " + source_.path + ": it is damaged (" + damage +
                    ") and ends after " + std::to_string(read) + " of its " + std::to_string(promised) +
                    " frames";
            return false;
        }
        if (firstDrawn) {
            prefetch_.reset();
            if (!lastFrameOf(source_, job_, frame_, error)) return false;
            host.updateInput(frame_);
        }
        if (!source_.heldNoted)
            note("the video ends after " + std::to_string(step.place) +
                 " frames; its last frame is held to the end");
        source_.heldNoted = true;
        return true;
    }

    // Closes the video; the first reading of it says whether it is damaged.
    void finish() {
        close();
        warnDamaged(source_, source_.video.damage());
        source_.damageNoted = true;
    }

private:
    void close() {
        prefetch_.reset();
        source_.video.close();
    }

    Source& source_;
    const DrawJob& job_;
    std::unique_ptr<FramePrefetch> prefetch_;
    Image frame_;
    bool ended_ = false;
};

// The sound's spectrum for "Audio FFT" at each step: read from the file as the frames need it,
// or from a loop's sound held whole.
class SoundFeed {
public:
    explicit SoundFeed(const DrawJob& job) : job_(job), window_(kSpectrumWindow) {
        if (job.loopSound.empty() && !job.soundPath.empty())
            reader_.open(job.soundPath, kAudioSampleRate, job.soundSeconds, job.soundFrom);
    }

    bool feed(HeadlessHost& host, double time, std::string& error) {
        const bool held = !job_.loopSound.empty();
        if (held) {
            // Three loops in a row, time 0 at the second: a window near the loop's ends reads
            // its other end.
            const std::int64_t n = std::int64_t(job_.loopSound.size());
            const std::int64_t first = SpectrumAnalyser::windowStart(double(n) / kAudioSampleRate + time);
            for (std::size_t i = 0; i < window_.size(); ++i) {
                const std::int64_t at = first + std::int64_t(i);
                window_[i] = at >= 0 && at < 3 * n ? job_.loopSound[std::size_t(at % n)] : 0.0f;
            }
        } else if (!reader_.opened()) {
            return true;
        } else if (!reader_.read(SpectrumAnalyser::windowStart(time), window_.size(), window_.data(),
                                 &error)) {
            error = "cannot read the sound of " + error;
            return false;
        }
        analyser_.analyseWindow(window_.data(), job_.audioGain, spectrum_);
        host.setSpectrum(spectrum_);
        return true;
    }

private:
    const DrawJob& job_;
    SpectrumAnalyser analyser_;
    SoundReader reader_;
    std::vector<float> spectrum_, window_;
};

// The values that move with time, the hits and the beat of a step.
void feedControls(HeadlessHost& host, void* instance, const DrawJob& job, const Step& step) {
    for (const DrawJob::Moving& m : job.ramps) {
        double v = std::clamp(rampAt(m.ramp, step.time) * m.scale, double(m.minValue), double(m.maxValue));
        if (m.whole) v = std::round(v);
        host.setFloat(instance, m.hostIndex, float(v));
    }
    for (int h : job.plan->hitFrames)
        if (h == step.place) host.press(instance, std::uint32_t(job.hitIndex));
    if (job.bpm > 0) {
        const double bars = (step.time - job.downbeat) * job.bpm / 240.0;  // 4 beats to a bar
        host.setBeat(float(job.bpm), float(bars - std::floor(bars)));
    }
}

// Where drawn frames go: each to the sink through the read-back ring, or, without a sink, only
// the last into `last`. A frame that goes to a sink counts when the sink has it, or when it is
// written if the sink says so itself (a sequence's file), not when it is drawn: the last frames
// drawn wait in the read-back ring and the writer's queue.
class FrameHandOff {
public:
    FrameHandOff(const DrawJob& job, FrameSink* sink, Image* last, Progress& progress, int progressBase,
                 int& drawn)
        : job_(job),
          sink_(sink),
          last_(last),
          progress_(progress),
          base_(progressBase),
          drawn_(drawn),
          readback_(kFramesReadAtOnce) {}

    bool take(HeadlessHost& host, int frame, std::string& error) {
        if (sink_) {
            readback_.start(host.outputFramebuffer(), job_.plan->width, job_.plan->height);
            return !readback_.full() || !readback_.takeOldest(output_) || give(error);
        }
        if (frame == job_.plan->lastFrame) {
            *last_ = host.readOutput();
        } else {
            // Frames that are not read back would only be queued: waiting for each keeps Ctrl-C
            // and the progress bar in step with the drawing.
            glFinish();
        }
        progress_.update(base_ + ++drawn_);
        return true;
    }

    // The frames still in the read-back ring, to the sink.
    bool finish(std::string& error) {
        while (readback_.takeOldest(output_))
            if (!give(error)) return false;
        return true;
    }

private:
    bool give(std::string& error) {
        if (!sink_->take(output_, error)) return false;
        if (!sink_->reportsProgress()) progress_.update(base_ + ++drawn_);
        return true;
    }

    const DrawJob& job_;
    FrameSink* sink_;
    Image* last_;
    Progress& progress_;
    int base_;
    int& drawn_;
    ReadbackRing readback_;
    Image output_;
};

}  // namespace

bool PluginSession::drawEpisode(const DrawJob& job, Source& source, const std::vector<HostValue>& values,
                                const Episode& e, FrameSink* sink, Image* last, Progress& progress,
                                int progressBase, int& drawn, std::string& error) {
    HeadlessHost& host = *host_;
    Instance instance(host, host.instantiate(job.plan->width, job.plan->height));
    if (!instance.get()) {
        error = "the plug-in refused to instantiate";
        return false;
    }
    if (!applyValues(instance.get(), values, error)) return false;
    const bool looped = job.plan->loopFrames > 0;
    // Frames run before the first drawn one: a whole loop, then the loop's (or render's) frames
    // up to the range. They run in a small viewport, and need an input: which one does not matter.
    const int preRoll = looped ? job.plan->loopFrames : 0;
    const int undrawn = preRoll + (e.from - e.start);
    const bool video = source.kind == InputInfo::Video;
    if (!video) host.setInput(source.picture);
    if (video && undrawn > 0)
        host.setInput(
            Image{kUndrawnSide, kUndrawnSide, std::vector<std::uint8_t>(kUndrawnSide * kUndrawnSide * 4, 0)});
    VideoFeed videoFeed(source, job);
    if (video && !videoFeed.open(e.from - e.start, error)) return false;
    host.setViewport(undrawn > 0 ? kUndrawnSide : 0, undrawn > 0 ? kUndrawnSide : 0);
    SoundFeed sound(job);
    FrameHandOff handOff(job, sink, last, progress, progressBase, drawn);

    const int steps = undrawn + (e.end - e.from + 1);
    for (int index = 0; index < steps; ++index) {
        if (interrupted()) {
            error = "interrupted";
            return false;
        }
        Step step;
        step.drawing = index >= undrawn;
        step.frame = step.drawing      ? e.from + (index - undrawn)
                     : index < preRoll ? -1
                                       : e.start + index - preRoll;
        step.place = index < preRoll ? index : looped ? step.frame - e.start : step.frame;
        step.time = step.place / job.plan->fps;
        // Each loop starts as a host relaunching its clip starts it: with a gap in the frames, which
        // the plug-in takes as a clip start ("Hit On Clip Start"), as at the undrawn loop's start.
        clockSeconds_ =
            kClockStart + index / job.plan->fps + (looped && index >= preRoll ? kLoopRestartGap : 0);
        if (index == undrawn && undrawn > 0) host.setViewport(0, 0);
        if (step.drawing && video && !videoFeed.feed(host, step, e.start, index == undrawn, error))
            return false;
        feedControls(host, instance.get(), job, step);
        if (!sound.feed(host, step.time, error)) return false;
        if (host.processFrame(instance.get()) != ffgl::kSuccess) {
            error = "the plug-in failed to draw frame " + std::to_string((step.drawing ? step.frame : 0) + 1);
            return false;
        }
        if (!step.drawing) {
            glFinish();
            continue;
        }
        if (!handOff.take(host, step.frame, error)) return false;
    }
    if (!handOff.finish(error)) return false;
    if (video) videoFeed.finish();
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
