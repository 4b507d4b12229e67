#include "splinterix-render/render.h"

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "effect/shatter_shader.h"
#include "gl/gl.h"
#include "headless/egl_context.h"
#include "headless/host.h"
#include "headless/png_io.h"
#include "headless/test_picture.h"
#include "plugin/clock.h"
#include "slicegeom/slice_geom.h"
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
// A screen-setup file larger than this is no screen setup (the plug-in reads at most as much).
constexpr std::uintmax_t kMaxSetupBytes = 48u << 20;

std::atomic<bool> gInterrupted{false};

void onInterrupt(int) { gInterrupted.store(true); }

int fail(const std::string& message) {
    std::fprintf(stderr, "splinterix-render: %s\n", message.c_str());
    return kExitFailure;
}

bool endsWithIgnoringCase(const std::string& s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = s[s.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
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

bool readSetupFile(const std::string& path, fx::SliceSet& set, std::string& error) {
    if (!checkReadable(path, error)) return false;
    std::ifstream in(path, std::ios::binary);
    std::string text;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, std::size_t(in.gcount()));
        if (text.size() > kMaxSetupBytes) {
            error = path + " is larger than 48 MiB";
            return false;
        }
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
    if (endsWithIgnoringCase(o.input, ".png")) {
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
    if (source.info.still) {
        source.kind = Source::Still;
        if (!decodeStill(o.input, source.info.width, source.info.height, source.picture, &error)) {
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
        const int frame = int(std::ceil(t * fps - 1e-6));
        if (frame < frames)
            out.push_back(frame);
        else
            std::fprintf(stderr, "splinterix-render: note: --hit %g is after the end; not pressed\n", t);
    }
    return out;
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

struct ShaderLog {
    GLuint shader = 0;
    bool ok = false;
    std::string log;
};

ShaderLog compileShader(GLenum stage, const char* source) {
    ShaderLog out;
    out.shader = glCreateShader(stage);
    glShaderSource(out.shader, 1, &source, nullptr);
    glCompileShader(out.shader);
    GLint status = 0, length = 0;
    glGetShaderiv(out.shader, GL_COMPILE_STATUS, &status);
    glGetShaderiv(out.shader, GL_INFO_LOG_LENGTH, &length);
    out.ok = status == GL_TRUE;
    if (length > 1) {
        out.log.resize(std::size_t(length));
        glGetShaderInfoLog(out.shader, length, nullptr, out.log.data());
        out.log.resize(std::strlen(out.log.c_str()));
    }
    return out;
}

ShaderLog linkProgram(GLuint vertex, GLuint fragment) {
    ShaderLog out;
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint status = 0, length = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    out.ok = status == GL_TRUE;
    if (length > 1) {
        out.log.resize(std::size_t(length));
        glGetProgramInfoLog(program, length, nullptr, out.log.data());
        out.log.resize(std::strlen(out.log.c_str()));
    }
    glDeleteProgram(program);
    return out;
}

void printLog(const char* what, const ShaderLog& result) {
    std::printf("  %s: %s\n", what, result.ok ? (result.log.empty() ? "ok, empty log" : "ok, log:") : "FAILED, log:");
    std::size_t from = 0;
    while (from < result.log.size()) {
        std::size_t end = result.log.find('\n', from);
        if (end == std::string::npos) end = result.log.size();
        if (end > from) std::printf("    %.*s\n", int(end - from), result.log.c_str() + from);
        from = end + 1;
    }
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
    std::string error;
    OutputKind outputKind{};
    if (!outputKindOf(o.output, outputKind, error)) return fail(error);
    if (outputKind == OutputKind::PngSequence) {
        SequencePattern pattern;
        if (!parseSequencePattern(o.output, pattern, error)) return fail(error);
    }
    const std::filesystem::path outputFolder = std::filesystem::path(o.output).parent_path();
    if (!outputFolder.empty() && !std::filesystem::is_directory(outputFolder))
        return fail("cannot write " + o.output + ": there is no folder " + outputFolder.string());

    Source source;
    if (!openSource(o, source, error)) return fail(error);
    const int width = o.width > 0 ? o.width : source.kind == Source::TestPicture ? kDefaultWidth : source.info.width;
    const int height = o.height > 0 ? o.height : source.kind == Source::TestPicture ? kDefaultHeight : source.info.height;
    const double fps = o.fps > 0 ? o.fps : source.kind == Source::Video && source.info.fps > 0 ? source.info.fps : kDefaultFps;
    double seconds = o.duration > 0 ? o.duration
                     : source.kind == Source::Video && source.info.duration > 0 ? source.info.duration
                     : outputKind == OutputKind::Png ? kDefaultStillSeconds
                                                     : kDefaultVideoSeconds;
    const int frames = o.frames > 0 ? o.frames : std::max(1, int(std::lround(seconds * fps)));
    seconds = frames / fps;

    // The sound: --audio, else the input video's own.
    std::string audioPath = o.audio;
    if (!audioPath.empty() && !checkReadable(audioPath, error)) return fail(error);
    if (audioPath.empty() && source.kind == Source::Video && source.info.hasAudio) audioPath = o.input;
    std::vector<float> samples;
    if (!audioPath.empty() && !decodeAudio(audioPath, kAudioSampleRate, seconds + 1.0, samples, &error))
        return fail("cannot read the sound of " + error);

    fx::SliceSet slices;
    if (!o.slices.empty() && !readSetupFile(o.slices, slices, error)) return fail(error);

    PluginSession session;
    if (!session.open(o.modulePath, true, error)) return fail(error);
    HeadlessHost& host = session.host();
    const std::vector<ParamInfo> params = host.queryParameters(true);
    const ParamNames names(params);

    std::vector<HostValue> values;
    if (!o.slices.empty()) {
        const int presetFile = names.find("Preset File");
        if (presetFile < 0 || !names.resolve("Target=Each Slice", values, error))
            return fail("the plug-in has no per-slice mode: " + error);
        values.push_back(HostValue{std::uint32_t(presetFile), true, 0, absolutePath(o.slices)});
    }
    for (const std::string& setting : o.settings)
        if (!names.resolve(setting, values, error)) return fail(error);
    const int hitIndex = names.find("Hit");
    if (!o.hits.empty() && hitIndex < 0) return fail("the plug-in has no \"Hit\" button");
    const std::vector<int> hits = hitFrames(o.hits, fps, frames);

    if (source.kind == Source::TestPicture) source.picture = makeTestPicture(width, height);
    if (source.kind == Source::Video && !source.video.open(o.input, width, height, fps, &error)) return fail(error);

    if (!o.slices.empty()) {
        // The slice worker starts on the first per-slice frame: a short-lived instance draws one
        // so that the render's own frames all see the file's slices.
        Instance first(host, host.instantiate(width, height));
        if (!first.get()) return fail("the plug-in refused to instantiate");
        if (!applyValues(host, first.get(), values, params, error)) return fail(error);
        host.setInput(source.kind == Source::Video ? makeTestPicture(width, height) : source.picture);
        if (host.processFrame(first.get()) != ffgl::kSuccess) return fail("the plug-in failed to draw a frame");
    }
    if (!o.slices.empty() && !waitForSlices(session.inProcess(), absolutePath(o.slices), slices, error)) return fail(error);

    Instance instance(host, host.instantiate(width, height));
    if (!instance.get()) return fail("the plug-in refused to instantiate");
    if (!applyValues(host, instance.get(), values, params, error)) return fail(error);
    if (source.kind != Source::Video) host.setInput(source.picture);

    SinkSettings sinkSettings{o.output, outputKind, width, height, fps, outputKind == OutputKind::Mp4 ? audioPath : ""};
    std::unique_ptr<FrameSink> sink = openSink(sinkSettings, error);
    if (!sink) return fail(error);
    auto abandon = [&](const std::string& message) {
        sink->abort();
        // Ctrl-C reaches ffmpeg too, which then stops taking frames: say what really happened.
        return fail(gInterrupted.load() ? "interrupted; nothing written" : message);
    };

    SpectrumAnalyser analyser;
    std::vector<float> spectrum;
    Image videoFrame, output;
    bool videoEnded = false;
    Progress progress(frames, true);
    for (int i = 0; i < frames; ++i) {
        if (gInterrupted.load()) return abandon("");
        const double t = i / fps;
        gFrameSeconds = kClockStart + t;
        if (source.kind == Source::Video && !videoEnded) {
            // A video shorter than the render holds its last frame.
            if (source.video.next(videoFrame)) {
                host.updateInput(videoFrame);
            } else {
                videoEnded = true;
                if (i == 0 || source.video.failed())
                    return abandon("cannot read the video " + o.input + ": " + source.video.error());
            }
        }
        for (int h : hits)
            if (h == i) host.press(instance.get(), std::uint32_t(hitIndex));
        if (o.bpm > 0) {
            const double bars = t * o.bpm / 240.0;  // 4 beats to a bar
            host.setBeat(float(o.bpm), float(bars - std::floor(bars)));
        }
        if (!samples.empty()) {
            analyser.analyse(samples, t, o.audioGain, spectrum);
            host.setSpectrum(spectrum);
        }
        if (host.processFrame(instance.get()) != ffgl::kSuccess)
            return abandon("the plug-in failed to draw frame " + std::to_string(i + 1));
        output = host.readOutput();
        if (!sink->write(output, error)) return abandon(error);
        progress.update(i + 1);
    }
    source.video.close();
    progress.done();
    if (!sink->finish(error)) return fail(error);
    std::string written = o.output;
    SequencePattern pattern;
    if (outputKind == OutputKind::PngSequence && parseSequencePattern(o.output, pattern, error))
        written = pattern.name(1) + (frames > 1 ? " .. " + pattern.name(frames) : "");
    std::printf("wrote %s (%d frame%s, %dx%d, %s fps)\n", written.c_str(), frames, frames == 1 ? "" : "s", width,
                height, rateText(fps).c_str());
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
    struct Program {
        const char* name;
        std::string body;
    };
    const Program programs[] = {{"shatter", fx::shatterFragmentText(true)},
                                {"shatter without explode", fx::shatterFragmentText(false)}};
    bool allBuilt = true;
    for (const Program& p : programs) {
        std::printf("%s:\n", p.name);
        const std::string fragment = fx::fragmentSource(p.body);
        const ShaderLog vs = compileShader(GL_VERTEX_SHADER, fx::SliceGeom::kQuadBoxVertexShader);
        const ShaderLog fs = compileShader(GL_FRAGMENT_SHADER, fragment.c_str());
        printLog("vertex shader", vs);
        printLog("fragment shader", fs);
        if (vs.ok && fs.ok) printLog("link", linkProgram(vs.shader, fs.shader));
        glDeleteShader(vs.shader);
        glDeleteShader(fs.shader);
        // The build the plug-in itself makes, which is what decides whether the effect draws.
        fx::ShaderProgram program;
        std::string buildError;
        const bool built = fx::buildProgram(program, p.body, fx::SliceGeom::kQuadBoxVertexShader, &buildError);
        fx::release(program);
        std::printf("  plug-in build: %s\n", built ? "ok" : buildError.c_str());
        allBuilt = allBuilt && built;
    }
    return allBuilt ? 0 : kExitFailure;
}

}  // namespace splx
