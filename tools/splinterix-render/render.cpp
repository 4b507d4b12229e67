#include "splinterix-render/render.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "gl/gl.h"
#include "headless/core_library.h"
#include "headless/egl_context.h"
#include "headless/host.h"
#include "headless/png_io.h"
#include "headless/test_picture.h"
#include "splinterix-render/audio_bins.h"
#include "splinterix-render/input.h"
#include "splinterix-render/media.h"
#include "splinterix-render/output.h"
#include "splinterix-render/param_names.h"
#include "splinterix-render/pipeline.h"
#include "splinterix-render/plan.h"
#include "splinterix-render/progress.h"
#include "splinterix-render/session.h"
#include "splinterix-render/settings_file.h"

namespace splx {

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "splinterix-render: %s\n", message.c_str());
    return kExitFailure;
}

// What path names when it is there but is no regular file ("a folder", "a named pipe", ...); empty
// for a regular file and for a path that cannot be examined. Only stat is used: it never waits on
// a pipe or a device.
std::string notAFile(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::string();
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISFIFO(st.st_mode)) return "a named pipe";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    return "not a regular file";
}

// The plug-in's own bounded read, so the tool accepts exactly the files the plug-in does.
bool readSetupFile(const std::string& path, fx::SliceSet& set, std::string& error,
                   std::string* textOut = nullptr) {
    if (const std::string what = notAFile(path); !what.empty()) {
        error = path + " is " + what + ", not a screen-setup file";
        return false;
    }
    std::string text;
    switch (fx::readWholeFile(path, text, fx::kMaxPresetBytes)) {
    case fx::ReadResult::ok: break;
    case fx::ReadResult::tooLarge:
        error = "cannot read " + path + " (a screen setup is at most " +
                std::to_string(fx::kMaxPresetBytes >> 20) + " MiB)";
        return false;
    case fx::ReadResult::notRegular:
        error = path + " is not a regular file, not a screen-setup file";
        return false;
    case fx::ReadResult::changedWhileRead:
        error = "cannot read " + path + ": it changed while it was read";
        return false;
    case fx::ReadResult::cannotOpen:
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!CoreLibrary::readScreenSetup(text, set)) {
        error = path + " is not a screen setup of the host (no ScreenSetup element)";
        return false;
    }
    if (textOut) *textOut = std::move(text);
    return true;
}

// The host's Preferences/AdvancedOutput.xml may only name a preset, kept in the host's folder
// under Presets/Advanced Output: the setup a render uses is then that preset's, as in the host.
bool followPreset(std::string& path, fx::SliceSet& set, std::string& text, std::string& error) {
    const std::string name = set.presetFile;
    if (!CoreLibrary::namesPreset(set)) return true;
    const std::filesystem::path hostFolder = std::filesystem::absolute(path).parent_path().parent_path();
    const std::string preset = CoreLibrary::namedPresetPath(set, hostFolder.string());
    if (preset.empty()) {
        error = path + " names the preset \"" + name + "\", which is no preset name";
        return false;
    }
    if (!std::filesystem::exists(preset)) {
        error = path + " only names the preset \"" + name + "\", and " + preset + " is not there";
        return false;
    }
    if (!readSetupFile(preset, set, error, &text)) return false;
    std::fprintf(stderr, "splinterix-render: note: %s names the preset \"%s\": its slices come from %s\n",
                 path.c_str(), name.c_str(), preset.c_str());
    path = preset;
    return true;
}

// The screen setup as it was read at the start, in a private folder: the plug-in reads this copy,
// so editing the file during a render changes nothing.
class SetupSnapshot {
public:
    ~SetupSnapshot() {
        if (folder_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    bool write(const std::string& text, std::string& error) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/splinterix-render-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            error = "cannot make a folder for the slices in " + pattern.substr(0, pattern.rfind('/')) + ": " +
                    std::strerror(errno);
            return false;
        }
        folder_ = pattern;
        path_ = folder_ + "/slices.xml";
        FILE* f = std::fopen(path_.c_str(), "wb");
        const bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
        if (f && std::fclose(f) != 0) return fail(error);
        if (!ok) return fail(error);
        return true;
    }
    const std::string& path() const { return path_; }

private:
    bool fail(std::string& error) {
        error = "cannot write the slices to " + path_ + ": " + std::strerror(errno);
        return false;
    }
    std::string folder_, path_;
};

int usage(const std::string& message) {
    std::fprintf(stderr, "splinterix-render: %s\n", message.c_str());
    return kExitUsage;
}

void note(const std::string& message) {
    std::fprintf(stderr, "splinterix-render: note: %s\n", message.c_str());
}

// Two names of one file (links, "./" or another spelling of the path).
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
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

// The parameters whose values are lengths in pixels of the frame, as the table marks them.
bool isPixelParameter(const std::string& name) {
    for (const fx::ParamDescriptor& d : CoreLibrary::paramTable())
        if (d.unit == fx::ParamUnit::Pixels && name == d.name) return true;
    return false;
}

// Values in pixels, scaled from the show's size to the render's, so the render looks like the
// show shrunk; a value the parameter's range cannot take is held at its end, with a note.
void scalePixelValues(const ParamNames& names, const std::vector<ParamInfo>& params, double scale,
                      std::vector<HostValue>& values) {
    for (const fx::ParamDescriptor& d : CoreLibrary::paramTable()) {
        if (d.unit != fx::ParamUnit::Pixels) continue;
        const char* name = d.name;
        const int index = names.find(name);
        if (index < 0) continue;
        const ParamInfo& p = params[std::size_t(index)];
        const double wanted = numberOf(params, values, index) * scale;
        const double v = std::clamp(wanted, double(p.minValue), double(p.maxValue));
        if (std::fabs(v - wanted) > 1e-6)
            std::fprintf(stderr,
                         "splinterix-render: note: \"%s\" would be %s at this size; it takes %s at least\n",
                         name, rateText(wanted).c_str(), rateText(p.minValue).c_str());
        values.push_back(HostValue{std::uint32_t(index), false, float(v), {}});
    }
}

// How many slices the values select.
std::size_t selectedSlices(const fx::SliceSet& set, const ParamNames& names,
                           const std::vector<ParamInfo>& params, const std::vector<HostValue>& values) {
    const int screen = int(std::lround(numberOf(params, values, names.find("Screen"))));
    const int from = int(std::lround(numberOf(params, values, names.find("Slice From"))));
    const int to = int(std::lround(numberOf(params, values, names.find("Slice To"))));
    return CoreLibrary::pickSlices(set, screen, from, to, textOf(params, values, names.find("Name Filter")))
        .size();
}

// A filter that leaves no slice makes the plug-in break the whole frame instead: which one (empty
// when the values leave some slice).
std::string emptySelection(const fx::SliceSet& set, const std::string& file, const ParamNames& names,
                           const std::vector<ParamInfo>& params, const std::vector<HostValue>& values) {
    const int screen = int(std::lround(numberOf(params, values, names.find("Screen"))));
    const int from = int(std::lround(numberOf(params, values, names.find("Slice From"))));
    const int to = int(std::lround(numberOf(params, values, names.find("Slice To"))));
    const std::string filter = textOf(params, values, names.find("Name Filter"));
    const std::size_t enabled = CoreLibrary::pickSlices(set, 0, 0, 0, "").size();
    std::string culprit;
    if (enabled == 0)
        culprit = file + " has no enabled slice";
    else if (screen > 0 && CoreLibrary::pickSlices(set, screen, 0, 0, "").empty())
        culprit = "\"Screen=" + std::to_string(screen) + "\" selects none of the slices of " + file;
    else if (CoreLibrary::pickSlices(set, screen, 0, 0, filter).empty())
        culprit = "\"Name Filter=" + filter + "\" matches no slice name" +
                  (screen > 0 ? " on screen " + std::to_string(screen) : std::string()) + " in " + file;
    else if (CoreLibrary::pickSlices(set, screen, from, to, filter).empty())
        culprit = "\"Slice From=" + std::to_string(from) + "\"" +
                  (to > 0 ? " with \"Slice To=" + std::to_string(to) + "\"" : std::string()) +
                  " selects none of the " +
                  std::to_string(CoreLibrary::pickSlices(set, screen, 0, 0, filter).size()) +
                  " slices the other filters leave";
    return culprit;
}

// The ramps as the plug-in takes them: numbers only, within their ranges; values in pixels
// scaled by `scale`. Answers 0 or an exit status, with a message.
int resolveRamps(const std::vector<Ramp>& ramps, const ParamNames& names,
                 const std::vector<ParamInfo>& params, double scale, std::vector<DrawJob::Moving>& out,
                 std::string& error) {
    for (const Ramp& ramp : ramps) {
        for (const ParamInfo& p : params)
            if (sameTypedName(p.name, ramp.name) && p.type != ffgl::kTypeStandard) {
                error = "--ramp moves a number; \"" + p.name + "\" is not one";
                return kExitUsage;
            }
        std::vector<HostValue> probe;
        if (!names.resolve(ramp.name + "=" + rateText(ramp.keys.front().second), probe, error)) {
            error = "--ramp: " + error;
            return kExitFailure;
        }
        const ParamInfo& p = params[probe.front().hostIndex];
        for (const auto& key : ramp.keys)
            if (key.second < p.minValue || key.second > p.maxValue) {
                error = "--ramp: " + p.name + " takes values from " + rateText(p.minValue) + " to " +
                        rateText(p.maxValue) + ", not " + rateText(key.second);
                return kExitUsage;
            }
        DrawJob::Moving m;
        m.hostIndex = probe.front().hostIndex;
        m.ramp = ramp;
        m.minValue = p.minValue;
        m.maxValue = p.maxValue;
        if (isPixelParameter(p.name)) m.scale = scale;
        out.push_back(std::move(m));
    }
    return 0;
}

// Warns of filters that select no slice (the plug-in then breaks the whole frame) and of more
// slices than the plug-in breaks. Cells that differ only in what the filters ignore would say
// the same: each warning once.
void warnAboutSelections(const fx::SliceSet& slices, const std::string& file, const ParamNames& names,
                         const std::vector<ParamInfo>& params,
                         const std::vector<std::vector<HostValue>>& cells) {
    std::vector<std::string> said;
    for (const std::vector<HostValue>& v : cells) {
        std::string warning = emptySelection(slices, file, names, params, v);
        if (!warning.empty()) {
            warning += ", so the plug-in breaks the whole frame";
        } else if (const std::size_t picked = selectedSlices(slices, names, params, v);
                   picked > fx::kMaxBoxes) {
            const std::string most = std::to_string(fx::kMaxBoxes);
            warning = std::to_string(picked) + " slices of " + file +
                      " are selected; the plug-in breaks at most " + most + ", so the first " + most +
                      " break and the others stay whole";
        }
        if (warning.empty() || std::find(said.begin(), said.end(), warning) != said.end()) continue;
        said.push_back(warning);
        std::fprintf(stderr, "splinterix-render: warning: %s\n", warning.c_str());
    }
}

// --save-settings: the render's settings and ramps, as given, in the settings-file form.
bool saveSettings(const RenderOptions& o, std::string& error) {
    if (o.showWidth > 0) note("--save-settings writes the values as given, for the show's size");
    const std::string text = settingsText(o.settings, o.ramps);
    const std::string part = partPath(o.saveSettings);
    FILE* f = std::fopen(part.c_str(), "wb");
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (ok && std::rename(part.c_str(), o.saveSettings.c_str()) == 0) return true;
    error = "cannot write the settings to " + o.saveSettings + ": " + std::strerror(errno);
    std::remove(part.c_str());
    return false;
}

}  // namespace

int listParamsCommand(const RenderOptions& o) {
    PluginSession session;
    std::string error;
    if (!session.open(o.modulePath, false, error)) return fail(error);
    const ParamNames names(session.params());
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

namespace {

// One render, step by step from the command line to the file written. Each step answers 0 or the
// exit status of what it has already said.
class Render {
public:
    explicit Render(const RenderOptions& options) : o(options) {}
    int run();

private:
    int checkOutputReplacesNothing();
    int readSound();
    int readSlices();
    int prepareOutputFolder();
    int openSession();
    int resolveValues();
    int startSlices();
    int renderSheet(Progress& progress);
    int renderStream(Progress& progress);
    int interruptedOr(const std::string& message) const;
    void sayWritten() const;

    const RenderOptions& o;
    const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::string error;
    RenderPlan plan;
    Source source;
    std::string audioPath;
    DrawJob job;
    fx::SliceSet slices;
    std::string slicesName;
    SetupSnapshot snapshot;
    MadeFolders madeFolders;
    PluginSession session;
    std::vector<HostValue> values;                   // every frame's, cell's and ramp's start
    std::vector<std::vector<HostValue>> cellValues;  // each sheet cell's
    std::string written;
    int writtenWidth = 0, writtenHeight = 0;
};

int Render::run() {
    if (!planOutput(o, plan, error)) return fail(error);
    if (const int status = checkOutputReplacesNothing()) return status;
    if (!openSource(o.input, source, error)) return fail(error);
    if (const int status = planFrames(o, source.plannable(), plan, error))
        return status == kExitUsage ? usage(error) : fail(error);
    for (const std::string& n : plan.notes) note(n);
    for (int (Render::*step)() : {&Render::readSound, &Render::readSlices, &Render::prepareOutputFolder,
                                  &Render::openSession, &Render::resolveValues, &Render::startSlices})
        if (const int status = (this->*step)()) return status;

    Progress progress(plan.frames * int(plan.cells.size()), true);
    written = o.output;
    writtenWidth = plan.width;
    writtenHeight = plan.height;
    // A single PNG is a sheet of one cell: only its last frame is read back.
    if (const int status = plan.lastFrameOnly ? renderSheet(progress) : renderStream(progress)) return status;
    if (!o.saveSettings.empty() && !saveSettings(o, error))
        return fail("wrote " + o.output + ", but " + error);
    madeFolders.keep();
    sayWritten();
    return 0;
}

// Refused before anything is drawn: an output that would replace the input or the sound. A
// render that was killed (not interrupted) leaves its temporary file; this one replaces it.
int Render::checkOutputReplacesNothing() {
    const SequencePattern& pattern = plan.pattern;
    const bool sequence = plan.outputKind == OutputKind::PngSequence;
    const auto replaces = [&](const std::string& other) {
        if (other.empty()) return false;
        if (!sequence) return sameFile(other, o.output);
        const std::string name = std::filesystem::path(other).filename().string();
        const std::string prefix = std::filesystem::path(pattern.prefix).filename().string();
        if (name.size() <= prefix.size() + pattern.suffix.size() ||
            name.compare(0, prefix.size(), prefix) != 0 || !name.ends_with(pattern.suffix))
            return false;
        const std::string digits =
            name.substr(prefix.size(), name.size() - prefix.size() - pattern.suffix.size());
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
        return sameFile(other, pattern.name(std::stoi(digits)));
    };
    if (replaces(o.input))
        return usage("the output " + o.output + " is the input " + o.input + "; name another output");
    if (replaces(o.audio))
        return usage("the output " + o.output + " is the sound " + o.audio + "; name another output");

    const std::string part = partPath(sequence ? pattern.name(1) : o.output);
    if (std::filesystem::exists(part))
        note(part + " is left from a render that was killed; it is replaced now" +
             (sequence ? " (remove any other .part files of the sequence)" : ""));
    return 0;
}

// The sound: --audio, else the input video's own.
int Render::readSound() {
    audioPath = o.audio;
    if (!audioPath.empty()) {
        MediaInfo sound;
        if (!checkReadable(audioPath, error)) return fail(error);
        if (!probeMedia(audioPath, sound, &error)) return fail("cannot read the sound of " + error);
        if (!sound.hasAudio) return fail(audioPath + " has no sound track");
    }
    if (audioPath.empty() && source.kind == InputInfo::Video && source.info.hasAudio) audioPath = o.input;
    if (!audioPath.empty() &&
        !decodeAudio(audioPath, kAudioSampleRate, plan.seconds + 1.0, job.samples, &error))
        return fail("cannot read the sound of " + error);
    return 0;
}

// --slices is read once, into a private copy that the plug-in reads: editing the file during the
// render changes nothing.
int Render::readSlices() {
    slicesName = o.slices;
    if (o.slices.empty()) return 0;
    // A folder, pipe or device is a mistake in the command line, said before any wait.
    if (const std::string what = notAFile(o.slices); !what.empty())
        return usage("--slices " + o.slices + " is " + what + ", not a screen-setup file");
    std::string text;
    if (!readSetupFile(o.slices, slices, error, &text) || !followPreset(slicesName, slices, text, error) ||
        !snapshot.write(text, error))
        return fail(error);
    if (slices.slices.size() >= fx::kMaxSlices)
        std::fprintf(stderr,
                     "splinterix-render: warning: the plug-in reads at most %zu slices of %s; any after "
                     "them are left out\n",
                     fx::kMaxSlices, slicesName.c_str());
    return 0;
}

// The output's folder is made (for a sequence like frames/f%04d.png) and proved writable now, not
// after the last frame.
int Render::prepareOutputFolder() {
    std::filesystem::path folder =
        std::filesystem::path(plan.outputKind == OutputKind::PngSequence ? plan.pattern.name(1) : o.output)
            .parent_path();
    if (folder.empty()) folder = ".";
    if (!madeFolders.make(folder, error) || !checkWritableFolder(folder, error)) return fail(error);
    return 0;
}

// The plug-in, with a context that takes the render's and the picture's sizes.
int Render::openSession() {
    if (!session.open(o.modulePath, true, error)) return fail(error);
    const int maxSide = session.maxTextureSide();
    const Image& picture = source.picture;
    if (maxSide <= 0 ||
        (std::max(plan.width, plan.height) <= maxSide && std::max(picture.width, picture.height) <= maxSide))
        return 0;
    return fail((picture.width > maxSide || picture.height > maxSide
                     ? "the picture " + o.input + " is " + std::to_string(picture.width) + "x" +
                           std::to_string(picture.height)
                     : "the render is " + std::to_string(plan.width) + "x" + std::to_string(plan.height)) +
                ", larger than this OpenGL takes (" + std::to_string(maxSide) +
                " on a side); scale it down first");
}

// The values of every frame, each cell's own, the ramps, and the job they drive; values in pixels
// scaled to the preview.
int Render::resolveValues() {
    const std::vector<ParamInfo>& params = session.params();
    const ParamNames names(params);
    if (!o.slices.empty()) {
        const int presetFile = names.find("Preset File");
        if (presetFile < 0 || !names.resolve("Target=Each Slice", values, error))
            return fail("the plug-in has no per-slice mode: " + error);
        values.push_back(HostValue{std::uint32_t(presetFile), true, 0, snapshot.path()});
    }
    for (const std::string& setting : o.settings)
        if (!names.resolve(setting, values, error)) return fail(error);

    const bool preview = o.showWidth > 0;
    const double showScale =
        preview ? std::min(double(plan.width) / o.showWidth, double(plan.height) / o.showHeight) : 1.0;
    for (const PlannedCell& cell : plan.cells) {
        cellValues.push_back(values);
        for (const std::string& setting : cell.settings)
            if (!names.resolve(setting, cellValues.back(), error)) return fail("--sheet: " + error);
        if (preview) scalePixelValues(names, params, showScale, cellValues.back());
    }
    if (preview) scalePixelValues(names, params, showScale, values);
    if (const int status = resolveRamps(o.ramps, names, params, showScale, job.ramps, error))
        return status == kExitUsage ? usage(error) : fail(error);
    if (!o.slices.empty()) warnAboutSelections(slices, slicesName, names, params, cellValues);

    job.width = plan.width;
    job.height = plan.height;
    job.fps = plan.fps;
    job.frames = plan.frames;
    job.audioGain = o.audioGain;
    job.bpm = o.bpm;
    job.hitIndex = names.find("Hit");
    if (!o.hits.empty() && job.hitIndex < 0) return fail("the plug-in has no \"Hit\" button");
    job.hits = plan.hitFrames;
    if (source.kind == InputInfo::TestPicture) source.picture = makeTestPicture(plan.width, plan.height);
    return 0;
}

// The slice worker starts on the first per-slice frame: a short-lived instance draws one so that
// the render's own frames all see the file's slices.
int Render::startSlices() {
    if (o.slices.empty()) return 0;
    const Image first =
        source.kind == InputInfo::Video ? makeTestPicture(plan.width, plan.height) : source.picture;
    if (!session.drawOneFrame(plan.width, plan.height, first, values, error)) return fail(error);
    if (!waitForSlices(session.inProcess(), snapshot.path(), slices, error)) return fail(error);
    return 0;
}

int Render::interruptedOr(const std::string& message) const {
    // Ctrl-C reaches ffmpeg too, which then stops taking frames: say what really happened.
    return fail(interrupted() ? "interrupted; nothing written, what was there before is kept" : message);
}

// A still or a sheet: each cell's last frame, placed, finished and written as one PNG.
int Render::renderSheet(Progress& progress) {
    Image sheet;
    sheet.width = plan.sheetWidth();
    sheet.height = plan.sheetHeight();
    sheet.rgba.assign(std::size_t(sheet.width) * std::size_t(sheet.height) * 4, 0);
    for (std::size_t k = 0; k < plan.cells.size(); ++k) {
        Image cell;
        if (!session.drawFrames(job, source, cellValues[k], nullptr, &cell, progress, int(k) * plan.frames,
                                error))
            return interruptedOr(error);
        placeCell(sheet, cell, k, plan.columns, plan.rows);
    }
    progress.done();
    finishPixels(sheet, plan.finish);
    if (!writePng(o.output, sheet, &error)) return fail(error);
    for (std::size_t k = 0; k < plan.cells.size() && !o.sheet.empty(); ++k)
        std::printf("cell %zu (column %zu, row %zu): %s\n", k + 1, k % plan.columns + 1, k / plan.columns + 1,
                    plan.cells[k].label.c_str());
    writtenWidth = sheet.width;
    writtenHeight = sheet.height;
    return 0;
}

// Every frame into a video or a PNG sequence, finished and encoded on a thread of its own while
// the next frames are drawn.
int Render::renderStream(Progress& progress) {
    const OutputKind kind = plan.outputKind;
    SinkSettings sinkSettings;
    sinkSettings.path = o.output;
    sinkSettings.kind = kind;
    sinkSettings.video = VideoEncoding{plan.codec,  plan.width, plan.height,
                                       plan.fps,    o.crf,      kind == OutputKind::Gif ? "" : audioPath,
                                       plan.seconds};
    std::unique_ptr<FrameSink> encoder = openSink(sinkSettings, error);
    if (!encoder) return fail(error);
    std::unique_ptr<FrameSink> sink = pipelinedSink(std::move(encoder), plan.finish);
    const bool drawn = session.drawFrames(job, source, values, sink.get(), nullptr, progress, 0, error);
    progress.done();
    if (!drawn) {
        sink->abort();
        return interruptedOr(error);
    }
    if (!sink->finish(error)) return fail(error);
    if (kind == OutputKind::PngSequence) {
        const SequencePattern& pattern = plan.pattern;
        const int frames = plan.frames;
        written = pattern.name(1) + (frames > 1 ? " .. " + pattern.name(frames) : "");
        if (std::filesystem::exists(pattern.name(frames + 1)))
            note(pattern.name(frames + 1) + " and any after it are from an earlier render");
    }
    return 0;
}

void Render::sayWritten() const {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char tail[64];
    std::snprintf(tail, sizeof tail, "%.1f", elapsed);
    const std::string cellCount = o.sheet.empty() ? "" : std::to_string(plan.cells.size()) + " cells of ";
    const int frames = plan.frames;
    std::printf("wrote %s (%s%d frame%s%s, %dx%d, %s fps) in %s s\n", written.c_str(), cellCount.c_str(),
                frames, frames == 1 ? "" : "s",
                o.at >= 0 ? (", the last at " + rateText((frames - 1) / plan.fps) + " s").c_str() : "",
                writtenWidth, writtenHeight, rateText(plan.fps).c_str(), tail);
}

}  // namespace

int renderCommand(const RenderOptions& o) { return Render(o).run(); }

int checkCommand(const RenderOptions& o) {
    if (!o.modulePath.empty()) return fail("--check builds the linked-in core's shaders; leave out --module");
    EglContext gl;
    std::string error;
    if (!gl.create(4, 1, &error)) return fail("no OpenGL 4.1 context: " + error);
    fx::GLLoader loader;
    if (!loader.load()) return fail("the plug-in cannot use this OpenGL context");
    std::printf("OpenGL %s on %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    bool allBuilt = true;
    for (const fx::ProgramSource& p : CoreLibrary::programTable()) {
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
