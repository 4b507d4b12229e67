#include "splinterix-render/render.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "effect/programs.h"
#include "gl/gl.h"
#include "headless/egl_context.h"
#include "headless/host.h"
#include "headless/png_io.h"
#include "headless/test_picture.h"
#include "plugin/clock.h"
#include "slicegeom/slice_geom.h"
#include "slices/fs.h"
#include "slices/slice_service.h"
#include "slices/screen_setup.h"
#include "slices/slice_set.h"
#include "splinterix-render/media.h"
#include "splinterix-render/output.h"
#include "splinterix-render/param_names.h"
#include "splinterix-render/progress.h"
#include "splinterix-render/audio_bins.h"

namespace splx {

namespace {

constexpr int kDefaultWidth = 960;
constexpr int kDefaultHeight = 540;
constexpr double kDefaultFps = 30;
constexpr double kDefaultStillSeconds = 1.0;  // long enough for a break to run out at its defaults
constexpr double kDefaultVideoSeconds = 4.0;
// The frame clock starts above 0: the plug-in takes a last frame time of 0 as "no frame yet".
constexpr double kClockStart = 1.0;
// How long a render waits for the plug-in's slice worker to publish the --slices file.
constexpr double kSliceWaitSeconds = 10.0;

std::atomic<bool> gInterrupted{false};

void onInterrupt(int) { gInterrupted.store(true); }

int fail(const std::string& message) {
    std::fprintf(stderr, "splinterix-render: %s\n", message.c_str());
    return kExitFailure;
}

// A readable regular file, or a message saying why not.
bool checkReadable(const std::string& path, std::string& error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = path + " is a folder, not a file";
        return false;
    }
    return true;
}

// The plug-in's own bounded read, so the tool accepts exactly the files the plug-in does.
bool readSetupFile(const std::string& path, fx::SliceSet& set, std::string& error) {
    if (!checkReadable(path, error)) return false;
    std::string text;
    if (!fx::readWholeFile(path, text, fx::kMaxPresetBytes)) {
        error = "cannot read " + path + " (a screen setup is at most " +
                std::to_string(fx::kMaxPresetBytes >> 20) + " MiB)";
        return false;
    }
    if (!fx::readScreenSetup(text, set)) {
        error = path + " is not a screen setup of the host (no ScreenSetup element)";
        return false;
    }
    return true;
}

std::string absolutePath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The frame clock the in-process core reads: seconds of the frame being drawn.
double gFrameSeconds = kClockStart;
double frameClock(void*) { return gFrameSeconds; }

// The plug-in as a host holds it: a GL context (when drawing), the module and an initialised host.
class PluginSession {
public:
    ~PluginSession() {
        if (host_ && initialised_) host_->deinitialise();
        host_.reset();
        if (module_.loaded() && modulePath_.empty()) fx::setFrameClock(nullptr, nullptr);
    }

    bool open(const std::string& modulePath, bool withGL, std::string& error) {
        modulePath_ = modulePath;
        if (withGL && !gl_.create(4, 1, &error)) {
            error = "no OpenGL 4.1 context: " + error;
            return false;
        }
        if (modulePath.empty()) {
            module_.useInProcess();
            gFrameSeconds = kClockStart;
            fx::setFrameClock(&frameClock, nullptr);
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
        return true;
    }

    HeadlessHost& host() { return *host_; }
    bool inProcess() const { return modulePath_.empty(); }

private:
    EglContext gl_;  // declared first: destroyed after the host has let go of its GL objects
    PluginModule module_;
    std::unique_ptr<HeadlessHost> host_;
    std::string modulePath_;
    bool initialised_ = false;
};

// An instance for the length of a render; deinstantiated (with the host's input) when it ends.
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

bool applyValues(HeadlessHost& host, void* instance, const std::vector<HostValue>& values,
                 const std::vector<ParamInfo>& params, std::string& error) {
    for (const HostValue& v : values) {
        const bool ok = v.isText ? host.setText(instance, v.hostIndex, v.text.c_str())
                                 : host.setFloat(instance, v.hostIndex, v.number);
        if (!ok) {
            error = "the plug-in refused the value of " + params[v.hostIndex].name;
            return false;
        }
    }
    return true;
}


// When the render started, for the final line.
std::chrono::steady_clock::time_point gStarted;

int usage(const std::string& message) {
    std::fprintf(stderr, "splinterix-render: %s\n", message.c_str());
    return kExitUsage;
}

void note(const std::string& message) { std::fprintf(stderr, "splinterix-render: note: %s\n", message.c_str()); }

// Two names of one file (links, "./" or another spelling of the path).
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The folders made for an output; removed again (when still empty) unless the render succeeded.
class MadeFolders {
public:
    ~MadeFolders() {
        if (keep_) return;
        std::error_code ignored;
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) std::filesystem::remove(*it, ignored);
    }
    bool make(const std::filesystem::path& folder, std::string& error) {
        std::vector<std::filesystem::path> missing;
        for (std::filesystem::path p = folder; !p.empty() && !std::filesystem::exists(p); p = p.parent_path()) {
            missing.push_back(p);
            if (p == p.parent_path()) break;
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            std::error_code ec;
            const bool created = std::filesystem::create_directory(*it, ec);
            if (ec) {
                error = "cannot make the folder " + it->string() + ": " + ec.message();
                return false;
            }
            if (created) made_.push_back(*it);  // false: someone else made it meanwhile
        }
        return true;
    }
    void keep() { keep_ = true; }

private:
    std::vector<std::filesystem::path> made_;
    bool keep_ = false;
};

// Proves the output's folder takes new files (as root, access() says yes to read-only mounts).
bool checkWritableFolder(const std::filesystem::path& folder, std::string& error) {
    if (!std::filesystem::is_directory(folder)) {
        error = "cannot write in " + folder.string() + ": it is not a folder";
        return false;
    }
    std::string probe = (folder / ".splinterix-render-XXXXXX").string();
    const int fd = mkstemp(probe.data());
    if (fd < 0) {
        error = "cannot write in the folder " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// The plug-in draws premultiplied colour. A PNG holds straight colour; a video shows the frame
// over the background, black unless --background says otherwise.
struct Finish {
    bool flatten = false;
    std::uint32_t background = 0x000000FF;  // 0xRRGGBBAA
    bool straight = false;
};

void finishPixels(Image& image, const Finish& f) {
    const int bgAlpha = int(f.background & 0xFF);
    int bgPremultiplied[3];
    for (int c = 0; c < 3; ++c) bgPremultiplied[c] = (int((f.background >> (24 - 8 * c)) & 0xFF) * bgAlpha + 127) / 255;
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        std::uint8_t* p = &image.rgba[i];
        if (f.flatten) {
            const int rest = 255 - p[3];
            for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(std::min(255, p[c] + (bgPremultiplied[c] * rest + 127) / 255));
            p[3] = std::uint8_t(p[3] + (bgAlpha * rest + 127) / 255);
        }
        if (!f.straight || p[3] == 255) continue;
        const int a = p[3];
        for (int c = 0; c < 3; ++c) p[c] = a == 0 ? 0 : std::uint8_t(std::min(255, (p[c] * 255 + a / 2) / a));
    }
}

// The picture or video under the effect.
struct Source {
    enum Kind { TestPicture, Still, Video } kind = TestPicture;
    Image picture;
    MediaInfo info;
    VideoReader video;
};

bool openSource(const RenderOptions& o, Source& source, std::string& error) {
    if (o.input.empty()) return true;
    if (!checkReadable(o.input, error)) return false;
    if (fx::endsWithAsciiNoCase(o.input, ".png")) {
        source.kind = Source::Still;
        if (!readPng(o.input, source.picture, &error)) {
            error = "cannot read the picture " + error;
            return false;
        }
        source.info.width = source.picture.width;
        source.info.height = source.picture.height;
        return true;
    }
    if (!probeMedia(o.input, source.info, &error)) return false;
    if (!source.info.hasVideo || source.info.width < 1 || source.info.height < 1) {
        error = o.input + " is not a picture or video that ffmpeg can read";
        return false;
    }
    if (source.info.still) {
        source.kind = Source::Still;
        const int orientation = jpegOrientation(o.input);
        if (orientation >= 5) std::swap(source.info.width, source.info.height);
        if (!decodeStill(o.input, orientation, source.info.width, source.info.height, source.picture, &error)) {
            error = "cannot read the picture " + o.input + ": " + error;
            return false;
        }
        return true;
    }
    source.kind = Source::Video;
    return true;
}

// The frame of the first hit at or after each time; times past the end are dropped with a note.
std::vector<int> hitFrames(const std::vector<double>& hits, double fps, int frames) {
    std::vector<int> out;
    for (double t : hits) {
        const double frame = std::ceil(t * fps - 1e-6);
        if (frame < frames)
            out.push_back(int(frame));
        else
            note("--hit " + rateText(t) + " is after the end; not pressed");
    }
    return out;
}

// The value a render sends for a parameter: the last one given, else its default.
const HostValue* lastValueOf(const std::vector<HostValue>& values, int index) {
    const HostValue* last = nullptr;
    for (const HostValue& h : values)
        if (int(h.hostIndex) == index) last = &h;
    return last;
}
float numberOf(const std::vector<ParamInfo>& params, const std::vector<HostValue>& values, int index) {
    if (const HostValue* h = lastValueOf(values, index)) return h->number;
    return index >= 0 ? params[std::size_t(index)].defaultValue : 0;
}
std::string textOf(const std::vector<ParamInfo>& params, const std::vector<HostValue>& values, int index) {
    if (const HostValue* h = lastValueOf(values, index)) return h->text;
    return index >= 0 ? params[std::size_t(index)].defaultText : "";
}

// A filter that leaves no slice makes the plug-in break the whole frame instead: which one (empty
// when the values leave some slice).
std::string emptySelection(const fx::SliceSet& set, const std::string& file, const ParamNames& names,
                           const std::vector<ParamInfo>& params, const std::vector<HostValue>& values) {
    const int screen = int(std::lround(numberOf(params, values, names.find("Screen"))));
    const int from = int(std::lround(numberOf(params, values, names.find("Slice From"))));
    const int to = int(std::lround(numberOf(params, values, names.find("Slice To"))));
    const std::string filter = textOf(params, values, names.find("Name Filter"));
    const std::size_t enabled = fx::SliceGeom::pickSlices(set, 0, 0, 0, "").size();
    std::string culprit;
    if (enabled == 0)
        culprit = file + " has no enabled slice";
    else if (screen > 0 && fx::SliceGeom::pickSlices(set, screen, 0, 0, "").empty())
        culprit = "\"Screen=" + std::to_string(screen) + "\" selects none of the slices of " + file;
    else if (fx::SliceGeom::pickSlices(set, screen, 0, 0, filter).empty())
        culprit = "\"Name Filter=" + filter + "\" matches no slice name" +
                  (screen > 0 ? " on screen " + std::to_string(screen) : std::string()) + " in " + file;
    else if (fx::SliceGeom::pickSlices(set, screen, from, to, filter).empty())
        culprit = "\"Slice From=" + std::to_string(from) + "\"" +
                  (to > 0 ? " with \"Slice To=" + std::to_string(to) + "\"" : std::string()) + " selects none of the " +
                  std::to_string(fx::SliceGeom::pickSlices(set, screen, 0, 0, filter).size()) +
                  " slices the other filters leave";
    return culprit;
}

// One render's settings, shared by every cell of a sheet.
struct Job {
    Job(const RenderOptions& options, HeadlessHost& h, const std::vector<ParamInfo>& p, Source& s)
        : o(options), host(h), params(p), source(s) {}
    const RenderOptions& o;
    HeadlessHost& host;
    const std::vector<ParamInfo>& params;
    Source& source;
    int width = 0, height = 0;
    double fps = 0;
    int frames = 0;
    std::vector<float> samples;
    std::vector<int> hits;
    int hitIndex = -1;
    bool heldNoted = false;
};

// Draws the job's frames on a new instance with these values. Every frame goes to sink, or, with
// no sink, only the last is read back into `last`. False with a message.
bool drawFrames(Job& job, const std::vector<HostValue>& values, FrameSink* sink, const Finish& finish, Image* last,
                Progress& progress, int progressBase, std::string& error) {
    HeadlessHost& host = job.host;
    Source& source = job.source;
    Instance instance(host, host.instantiate(job.width, job.height));
    if (!instance.get()) {
        error = "the plug-in refused to instantiate";
        return false;
    }
    if (!applyValues(host, instance.get(), values, job.params, error)) return false;
    if (source.kind != Source::Video) host.setInput(source.picture);
    if (source.kind == Source::Video && !source.video.open(job.o.input, job.width, job.height, job.fps, &error))
        return false;

    SpectrumAnalyser analyser;
    std::vector<float> spectrum;
    Image videoFrame, output;
    bool videoEnded = false;
    for (int i = 0; i < job.frames; ++i) {
        if (gInterrupted.load()) {
            error = "interrupted";
            return false;
        }
        const double t = i / job.fps;
        gFrameSeconds = kClockStart + t;
        if (source.kind == Source::Video && !videoEnded) {
            // A video shorter than the render holds its last frame.
            if (source.video.next(videoFrame)) {
                host.updateInput(videoFrame);
            } else {
                videoEnded = true;
                if (i == 0 || source.video.failed()) {
                    error = "cannot read the video " + job.o.input + ": " + source.video.error();
                    return false;
                }
                if (!job.heldNoted)
                    note("the video ends after " + std::to_string(i) + " frames; its last frame is held to the end");
                job.heldNoted = true;
            }
        }
        for (int h : job.hits)
            if (h == i) host.press(instance.get(), std::uint32_t(job.hitIndex));
        if (job.o.bpm > 0) {
            const double bars = t * job.o.bpm / 240.0;  // 4 beats to a bar
            host.setBeat(float(job.o.bpm), float(bars - std::floor(bars)));
        }
        if (!job.samples.empty()) {
            analyser.analyse(job.samples, t, job.o.audioGain, spectrum);
            host.setSpectrum(spectrum);
        }
        if (host.processFrame(instance.get()) != ffgl::kSuccess) {
            error = "the plug-in failed to draw frame " + std::to_string(i + 1);
            return false;
        }
        if (sink) {
            host.readOutput(output);
            finishPixels(output, finish);
            if (!sink->write(output, error)) return false;
        } else if (i + 1 == job.frames) {
            *last = host.readOutput();
        }
        progress.update(progressBase + i + 1);
    }
    source.video.close();
    return true;
}

// Waits until the plug-in's slice worker has published the slices of `expected`, so every frame
// sees them. Only the in-process core can be watched; a loaded module gets a fixed wait.
bool waitForSlices(bool inProcess, const std::string& path, const fx::SliceSet& expected, std::string& error) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + duration<double>(kSliceWaitSeconds);
    if (!inProcess) {
        std::this_thread::sleep_for(seconds(1));
        return true;
    }
    // Watches the file's slice source through a handle of its own, as an instance does.
    fx::SliceHandle watch = fx::SliceService::instance().acquire();
    while (steady_clock::now() < deadline) {
        watch.use(path, false);
        const fx::SliceSetPtr current = watch.snapshot();
        if (current && current->generation != 0) {
            fx::SliceSet mine = expected;
            mine.sourcePath = current->sourcePath;
            if (fx::sameSlices(mine, *current)) return true;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    error = "the plug-in did not load the slices within " + std::to_string(int(kSliceWaitSeconds)) + " seconds";
    return false;
}

}  // namespace

void installInterruptHandlers() {
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

int listParamsCommand(const RenderOptions& o) {
    PluginSession session;
    std::string error;
    if (!session.open(o.modulePath, false, error)) return fail(error);
    const ParamNames names(session.host().queryParameters(true));
    std::fputs(names.table().c_str(), stdout);
    return 0;
}

int listSlicesCommand(const RenderOptions& o) {
    fx::SliceSet set;
    std::string error;
    if (!readSetupFile(o.listSlices, set, error)) return fail(error);
    std::printf("%s: %d screen%s, composition %gx%g, %zu slice%s\n", o.listSlices.c_str(), set.screenCount,
                set.screenCount == 1 ? "" : "s", double(set.compositionWidth), double(set.compositionHeight),
                set.slices.size(), set.slices.size() == 1 ? "" : "s");
    if (!set.presetFile.empty()) std::printf("refers to the preset \"%s\"\n", set.presetFile.c_str());
    if (set.slices.empty()) return 0;
    std::size_t nameWidth = 4;
    for (const fx::SliceRecord& s : set.slices) nameWidth = std::max(nameWidth, s.name.size());
    std::printf("%4s  %-*s  %6s  %7s  %6s  %s\n", "#", int(nameWidth), "Name", "Screen", "Enabled", "Points",
                "Rectangular");
    for (std::size_t i = 0; i < set.slices.size(); ++i) {
        const fx::SliceRecord& s = set.slices[i];
        std::printf("%4zu  %-*s  %6d  %7s  %6zu  %s\n", i + 1, int(nameWidth), s.name.c_str(), int(s.screen),
                    s.enabled ? "yes" : "no", s.points.size() / 2, s.rectangular ? "yes" : "no");
    }
    return 0;
}

int renderCommand(const RenderOptions& o) {
    gStarted = std::chrono::steady_clock::now();
    std::string error;
    OutputKind outputKind{};
    if (!outputKindOf(o.output, outputKind, error)) return fail(error);
    SequencePattern pattern;
    if (outputKind == OutputKind::PngSequence && !parseSequencePattern(o.output, pattern, error)) return fail(error);

    // Refused before anything is drawn: an output that would replace the input or the sound.
    const auto replaces = [&](const std::string& source) {
        if (source.empty()) return false;
        if (outputKind != OutputKind::PngSequence) return sameFile(source, o.output);
        const std::string name = std::filesystem::path(source).filename().string();
        const std::string prefix = std::filesystem::path(pattern.prefix).filename().string();
        if (name.size() <= prefix.size() + pattern.suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            !name.ends_with(pattern.suffix))
            return false;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - pattern.suffix.size());
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
        return sameFile(source, pattern.name(std::stoi(digits)));
    };
    if (replaces(o.input)) return usage("the output " + o.output + " is the input " + o.input + "; name another output");
    if (replaces(o.audio)) return usage("the output " + o.output + " is the sound " + o.audio + "; name another output");

    Source source;
    if (!openSource(o, source, error)) return fail(error);
    int width = o.width > 0 ? o.width : source.kind == Source::TestPicture ? kDefaultWidth : source.info.width;
    int height = o.height > 0 ? o.height : source.kind == Source::TestPicture ? kDefaultHeight : source.info.height;
    if (outputKind == OutputKind::Mp4 && (width % 2 != 0 || height % 2 != 0)) {
        // H.264 in 4:2:0 takes even sides only.
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        width = std::max(2, width - width % 2);
        height = std::max(2, height - height % 2);
        const std::string even = std::to_string(width) + "x" + std::to_string(height);
        if (o.width > 0) return usage("an MP4 takes even sides: --size " + size + " is odd; try " + even);
        note("the input is " + size + "; the MP4 is " + even + " (even sides)");
    }
    const double fps = o.fps > 0 ? o.fps : source.kind == Source::Video && source.info.fps > 0 ? source.info.fps : kDefaultFps;
    double seconds = o.duration > 0 ? o.duration
                     : source.kind == Source::Video && source.info.duration > 0 ? source.info.duration
                     : outputKind == OutputKind::Png ? kDefaultStillSeconds
                                                     : kDefaultVideoSeconds;
    if (o.at >= 0) seconds = o.at;
    if (o.frames <= 0 && seconds * fps >= kMaxFrames)
        return usage(rateText(seconds) + " s at " + rateText(fps) + " fps is more frames than a render takes (" +
                     rateText(kMaxFrames) + ")");
    // --at: the frame at that moment (or just before it) is the last one drawn.
    const int frames = o.frames > 0 ? o.frames
                       : o.at >= 0   ? int(std::floor(o.at * fps + 1e-6)) + 1
                                     : std::max(1, int(std::lround(seconds * fps)));
    seconds = frames / fps;

    // The sound: --audio, else the input video's own.
    std::string audioPath = o.audio;
    if (!audioPath.empty()) {
        MediaInfo sound;
        if (!checkReadable(audioPath, error)) return fail(error);
        if (!probeMedia(audioPath, sound, &error)) return fail("cannot read the sound of " + error);
        if (!sound.hasAudio) return fail(audioPath + " has no sound track");
    }
    if (audioPath.empty() && source.kind == Source::Video && source.info.hasAudio) audioPath = o.input;
    std::vector<float> samples;
    if (!audioPath.empty() && !decodeAudio(audioPath, kAudioSampleRate, seconds + 1.0, samples, &error))
        return fail("cannot read the sound of " + error);

    fx::SliceSet slices;
    if (!o.slices.empty() && !readSetupFile(o.slices, slices, error)) return fail(error);

    // The output's folder is made (for a sequence like frames/f%04d.png) and proved writable now,
    // not after the last frame.
    MadeFolders madeFolders;
    std::filesystem::path outputFolder = std::filesystem::path(outputKind == OutputKind::PngSequence ? pattern.name(1) : o.output).parent_path();
    if (outputFolder.empty()) outputFolder = ".";
    if (!madeFolders.make(outputFolder, error)) return fail(error);
    if (!checkWritableFolder(outputFolder, error)) return fail(error);

    PluginSession session;
    if (!session.open(o.modulePath, true, error)) return fail(error);
    HeadlessHost& host = session.host();
    const std::vector<ParamInfo> params = host.queryParameters(true);
    const ParamNames names(params);

    const std::string slicesFile = o.slices.empty() ? std::string() : absolutePath(o.slices);
    std::vector<HostValue> values;
    if (!o.slices.empty()) {
        const int presetFile = names.find("Preset File");
        if (presetFile < 0 || !names.resolve("Target=Each Slice", values, error))
            return fail("the plug-in has no per-slice mode: " + error);
        values.push_back(HostValue{std::uint32_t(presetFile), true, 0, slicesFile});
    }
    for (const std::string& setting : o.settings)
        if (!names.resolve(setting, values, error)) return fail(error);

    // The sheet's cells, top left first, each with its own values after the common ones.
    struct Cell {
        std::vector<HostValue> values;
        std::string label;
    };
    std::vector<Cell> cells;
    const std::size_t columns = o.sheet.empty() ? 1 : o.sheet[0].values.size();
    const std::size_t rows = o.sheet.size() < 2 ? 1 : o.sheet[1].values.size();
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            Cell cell{values, {}};
            for (std::size_t axis = 0; axis < o.sheet.size(); ++axis) {
                const RenderOptions::SheetAxis& a = o.sheet[axis];
                const std::string setting = a.name + "=" + a.values[axis == 0 ? c : r];
                if (!names.resolve(setting, cell.values, error)) return fail("--sheet: " + error);
                cell.label += (cell.label.empty() ? "" : ", ") + setting;
            }
            cells.push_back(std::move(cell));
        }
    }
    if (!o.slices.empty()) {
        // Cells that differ only in what the filters ignore would say the same: each once.
        std::vector<std::string> said;
        for (const Cell& cell : cells) {
            const std::string culprit = emptySelection(slices, o.slices, names, params, cell.values);
            if (culprit.empty() || std::find(said.begin(), said.end(), culprit) != said.end()) continue;
            said.push_back(culprit);
            std::fprintf(stderr, "splinterix-render: warning: %s, so the plug-in breaks the whole frame\n",
                         culprit.c_str());
        }
    }

    Job job(o, host, params, source);
    job.width = width;
    job.height = height;
    job.fps = fps;
    job.frames = frames;
    job.samples = std::move(samples);
    job.hitIndex = names.find("Hit");
    if (!o.hits.empty() && job.hitIndex < 0) return fail("the plug-in has no \"Hit\" button");
    job.hits = hitFrames(o.hits, fps, frames);

    if (source.kind == Source::TestPicture) source.picture = makeTestPicture(width, height);

    if (!o.slices.empty()) {
        // The slice worker starts on the first per-slice frame: a short-lived instance draws one
        // so that the render's own frames all see the file's slices.
        Instance first(host, host.instantiate(width, height));
        if (!first.get()) return fail("the plug-in refused to instantiate");
        if (!applyValues(host, first.get(), values, params, error)) return fail(error);
        host.setInput(source.kind == Source::Video ? makeTestPicture(width, height) : source.picture);
        if (host.processFrame(first.get()) != ffgl::kSuccess) return fail("the plug-in failed to draw a frame");
    }
    if (!o.slices.empty() && !waitForSlices(session.inProcess(), slicesFile, slices, error)) return fail(error);

    Finish finish;
    finish.straight = outputKind == OutputKind::Png || outputKind == OutputKind::PngSequence;
    finish.flatten = o.hasBackground || !finish.straight;
    if (o.hasBackground) finish.background = o.background;

    const auto interruptedOr = [&](const std::string& message) {
        // Ctrl-C reaches ffmpeg too, which then stops taking frames: say what really happened.
        return fail(gInterrupted.load() ? "interrupted; nothing written, what was there before is kept" : message);
    };
    Progress progress(frames * int(cells.size()), true);
    std::string written = o.output;
    // A single PNG is a sheet of one cell: only its last frame is read back.
    if (!o.sheet.empty() || outputKind == OutputKind::Png) {
        const int w = width, h = height;
        Image sheet;
        sheet.width = w * int(columns);
        sheet.height = h * int(rows);
        sheet.rgba.assign(std::size_t(sheet.width) * std::size_t(sheet.height) * 4, 0);
        for (std::size_t k = 0; k < cells.size(); ++k) {
            Image cell;
            if (!drawFrames(job, cells[k].values, nullptr, finish, &cell, progress, int(k) * frames, error))
                return interruptedOr(error);
            // Row 0 of an image is its bottom: the sheet's first row goes at the top.
            const std::size_t column = k % columns, row = k / columns;
            for (int y = 0; y < h; ++y) {
                const std::size_t to = ((std::size_t(rows - 1 - row) * h + y) * sheet.width + column * w) * 4;
                std::copy_n(&cell.rgba[std::size_t(y) * w * 4], std::size_t(w) * 4, &sheet.rgba[to]);
            }
        }
        progress.done();
        finishPixels(sheet, finish);
        if (!writePng(o.output, sheet, &error)) return fail(error);
        for (std::size_t k = 0; k < cells.size() && !o.sheet.empty(); ++k)
            std::printf("cell %zu (column %zu, row %zu): %s\n", k + 1, k % columns + 1, k / columns + 1,
                        cells[k].label.c_str());
        width = sheet.width;
        height = sheet.height;
    } else {
        SinkSettings sinkSettings{o.output, outputKind, width, height, fps,
                                  outputKind == OutputKind::Mp4 ? audioPath : "", seconds};
        std::unique_ptr<FrameSink> sink = openSink(sinkSettings, error);
        if (!sink) return fail(error);
        const bool drawn = drawFrames(job, values, sink.get(), finish, nullptr, progress, 0, error);
        progress.done();
        if (!drawn) {
            sink->abort();
            return interruptedOr(error);
        }
        if (!sink->finish(error)) return fail(error);
        if (outputKind == OutputKind::PngSequence) {
            written = pattern.name(1) + (frames > 1 ? " .. " + pattern.name(frames) : "");
            if (std::filesystem::exists(pattern.name(frames + 1)))
                note(pattern.name(frames + 1) + " and any after it are from an earlier render");
        }
    }
    madeFolders.keep();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - gStarted).count();
    char tail[64];
    std::snprintf(tail, sizeof tail, "%.1f", elapsed);
    const std::string cellCount = o.sheet.empty() ? "" : std::to_string(cells.size()) + " cells of ";
    std::printf("wrote %s (%s%d frame%s%s, %dx%d, %s fps) in %s s\n", written.c_str(), cellCount.c_str(), frames,
                frames == 1 ? "" : "s",
                o.at >= 0 ? (", the last at " + rateText((frames - 1) / fps) + " s").c_str() : "",
                width, height, rateText(fps).c_str(), tail);
    return 0;
}

int checkCommand(const RenderOptions& o) {
    if (!o.modulePath.empty()) return fail("--check builds the linked-in core's shaders; leave out --module");
    EglContext gl;
    std::string error;
    if (!gl.create(4, 1, &error)) return fail("no OpenGL 4.1 context: " + error);
    if (!fx::loadGL()) return fail("the plug-in cannot use this OpenGL context");
    std::printf("OpenGL %s on %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    bool allBuilt = true;
    for (const fx::ProgramSource& p : fx::programTable()) {
        // The build the plug-in itself makes, which is what decides whether the effect draws; its
        // log names the stage ("[vs]", "[fs]", "[link]") that failed.
        fx::ShaderProgram program;
        std::string log;
        const bool built = fx::buildProgram(program, fx::kGlslPreamble, p.vertexBody, p.fragmentBody, &log);
        fx::release(program);
        std::printf("%s: %s\n", p.name, built ? "built" : "FAILED, log:");
        std::size_t from = 0;
        while (from < log.size()) {
            std::size_t end = log.find('\n', from);
            if (end == std::string::npos) end = log.size();
            if (end > from) std::printf("  %.*s\n", int(end - from), log.c_str() + from);
            from = end + 1;
        }
        allBuilt = allBuilt && built;
    }
    return allBuilt ? 0 : kExitFailure;
}

}  // namespace splx
