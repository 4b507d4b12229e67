// The render itself: from the command line to the file written.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "gl/gl.h"
#include "headless/core_library.h"
#include "headless/part_file.h"
#include "headless/png_io.h"
#include "headless/test_picture.h"
#include "splinterix-render/commands/render.h"
#include "splinterix-render/drive/audio_bins.h"
#include "splinterix-render/drive/input.h"
#include "splinterix-render/drive/pipeline.h"
#include "splinterix-render/drive/progress.h"
#include "splinterix-render/drive/render_values.h"
#include "splinterix-render/drive/session.h"
#include "splinterix-render/drive/setup_files.h"
#include "splinterix-render/media/media.h"
#include "splinterix-render/plan/plan.h"
#include "splinterix-render/platform/files.h"
#include "splinterix-render/platform/words.h"
#include "splinterix-render/request/messages.h"
#include "splinterix-render/request/param_names.h"
#include "splinterix-render/request/settings_file.h"
#include "splinterix-render/request/slice_source.h"
#include "splinterix-render/write/labels.h"
#include "splinterix-render/write/output.h"
#include "splinterix-render/write/output_files.h"
#include "splinterix-render/write/saved_render.h"

namespace splx {

namespace {

// One render, step by step from the command line to the file written. Each step answers 0 or the
// exit status of what it has already said.
class Render {
public:
    explicit Render(const RenderOptions& options) : o(options) {}
    int run();

private:
    int checkOutputReplacesNothing();
    int checkSettingsReplaceNothing();
    int readSound();
    int readSlices();
    int checkSheetPresetFiles();
    int openLabelFont();
    Image blankPicture() const;
    int writePicture(Image& picture, const std::vector<std::string>& captions,
                     const std::vector<std::string>& shortCaptions);
    int prepareOutputFolder();
    int openSession();
    int resolveValues();
    int startSlices();
    int renderSheet(Progress& progress);
    int renderStrip(Progress& progress);
    int renderStream(Progress& progress);
    int interruptedOr(const std::string& message) const;
    void sayWritten() const;

    const RenderOptions& o;
    const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::string error;
    RenderPlan plan;
    std::optional<OutputFiles> outputFiles;  // every file the output writes, once planned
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
    LabelFont labelFont;
    std::string written;
    int writtenWidth = 0, writtenHeight = 0;
};

int Render::run() {
    if (!planOutput(o, plan, error)) return fail(error);
    if (!openSource(o.input, source, error, o.inputFps)) return fail(error);
    if (const int status = openLabelFont()) return status;
    // The plan is final from here on: nothing below changes it.
    if (const int status = planFrames(o, source.plannable(), plan, error, labelFont.isOpen()))
        return status == kExitUsage ? usage(error) : fail(error);
    // A sequence writes the numbers of the frames drawn, and only those.
    if (plan.outputKind == OutputKind::PngSequence)
        outputFiles.emplace(plan.pattern, plan.firstFrame + 1, plan.lastFrame + 1);
    else
        outputFiles.emplace(o.output);
    if (const int status = checkOutputReplacesNothing()) return status;
    if (const int status = checkSettingsReplaceNothing()) return status;
    for (const std::string& n : o.notes) note(n);
    for (const std::string& n : plan.notes) note(n);
    for (int (Render::*step)() : {&Render::readSound, &Render::readSlices, &Render::prepareOutputFolder,
                                  &Render::openSession, &Render::resolveValues, &Render::startSlices})
        if (const int status = (this->*step)()) return status;

    Progress progress(plan.framesDrawn() * int(plan.cells.size()), true, o.progress);
    written = o.output;
    writtenWidth = plan.width;
    writtenHeight = plan.height;
    // A single PNG is a sheet of one cell: only its last frame is read back.
    if (const int status = o.strip > 0          ? renderStrip(progress)
                           : plan.lastFrameOnly ? renderSheet(progress)
                                                : renderStream(progress))
        return status;
    if (!o.saveSettings.empty() && !saveSettings(o, plan, error))
        return fail("wrote " + o.output + ", but " + error);
    madeFolders.keep();
    sayWritten();
    // The rest of a stream longer than the render is read and let go, so that the program writing
    // it ends as it does at the stream's end, not with a broken pipe (a failure under pipefail).
    if (o.input == "-") drainStandardInput();
    return 0;
}

// Refused before anything is drawn: an output that would replace a file the render reads (for a
// sequence: any file of the frames it draws, or a picture an input sequence would read). The
// temporary files of renders that were killed are named, for the user to remove.
int Render::checkOutputReplacesNothing() {
    const bool sequenceOut = plan.outputKind == OutputKind::PngSequence;
    const auto refuse = [&](const std::string& written, const std::string& what) {
        return usage("the output " + o.output +
                     (sequenceOut ? " writes " + written + ", which is " : " is ") + what +
                     "; name another output");
    };
    if (isSequenceInput(o.input)) {
        const std::vector<std::string> pictures = sequencePictures(o.input);
        for (const std::string& picture : pictures)
            if (const std::string written = outputFiles->writes(picture); !written.empty())
                return usage("the output " + o.output + " writes " + written + ", which " +
                             (picture == pictures.back() ? "the input " + o.input + " would read next"
                                                         : "is a picture of the input " + o.input) +
                             "; name another output");
    } else if (const std::string written = outputFiles->writes(o.input); !written.empty()) {
        return refuse(written, "the input " + o.input);
    }
    const std::pair<const std::string*, const char*> read[] = {
        {&o.audio, "the sound "}, {&o.slices, "the slices file "}, {&o.font, "the captions' font "}};
    for (const auto& [path, what] : read)
        if (const std::string written = outputFiles->writes(*path); !written.empty())
            return refuse(written, what + *path);
    for (const std::string& file : o.settingsFiles)
        if (const std::string written = outputFiles->writes(file); !written.empty())
            return refuse(written, file + ", read with --settings");

    noteLeftoverParts(o.output, plan.outputKind == OutputKind::PngSequence ? &plan.pattern : nullptr);
    return 0;
}

// --save-settings writes an output too: never one of the render's other files, and over an
// existing file only when that is a settings file.
int Render::checkSettingsReplaceNothing() {
    if (o.saveSettings.empty()) return 0;
    // A link is written through: the file it names is the one replaced.
    const std::string target = linkTarget(o.saveSettings);
    const auto refuse = [&](const std::string& why) {
        return usage("--save-settings " + o.saveSettings + " " + why + "; name another file");
    };
    const std::pair<const std::string*, const char*> others[] = {
        {&o.input, "is the input"}, {&o.audio, "is the sound"}, {&o.slices, "is the slices file"}};
    for (const auto& [path, what] : others)
        if (!path->empty() && sameTarget(target, *path)) return refuse(what);
    for (const std::string& file : o.settingsFiles)
        if (sameTarget(target, file)) return refuse("is read with --settings");
    if (!outputFiles->writes(target).empty()) return refuse("is the output");
    if (const std::string what = notAFile(target); !what.empty()) return refuse("is " + what);
    if (std::filesystem::exists(utf8Path(target)) && !isSettingsFile(target))
        return refuse("is there and is not a settings file (its first line does not say so)");
    // A read-only file is kept as a shell's ">" keeps it: its owner said it is not to change.
    if (unsigned bits = 0; isReadOnly(target, bits))
        return usage("--save-settings " + o.saveSettings + " is read-only" + readOnlyHelp(bits) +
                     " or name another file");
    if (!checkWritableFolder(utf8Path(folderOf(target)), error)) return fail(error);
    return 0;
}

// The sound: --audio, else the input video's own.
int Render::readSound() {
    audioPath = o.audio;
    // ffmpeg reads a stream once, for its pictures: a sound in it cannot be had as well.
    if (o.input == "-" && audioPath.empty())
        note(
            "a stream on standard input gives only its pictures: the render has no sound (--audio FILE "
            "gives it one)");
    if (!audioPath.empty()) {
        MediaInfo sound;
        if (!checkReadable(audioPath, error)) return fail(error);
        if (!probeMedia(audioPath, sound, &error)) return fail("cannot read the sound of " + error);
        if (!sound.hasAudio) return fail(audioPath + " has no sound track");
    }
    if (audioPath.empty() && source.kind == InputInfo::Video && source.info.hasAudio) audioPath = o.input;
    if (audioPath.empty()) return 0;
    // The input's own sound is trimmed with its pictures; a loop repeats the sound's first loop.
    const bool own = o.audio.empty();
    const double from = own ? plan.trimIn : 0;
    const double loopSeconds = plan.loopFrames / plan.fps;
    double seconds = plan.loopFrames > 0 ? loopSeconds : plan.seconds + 1.0;
    if (own && plan.trimLength > 0) seconds = std::min(seconds, plan.trimLength);
    if (plan.loopFrames == 0) {
        // Read as the frames need it; the first window now, so that a sound ffmpeg cannot read
        // is said before any drawing. A part with no sound in it sends no spectrum at all.
        SoundReader check;
        check.open(audioPath, kAudioSampleRate, seconds, from);
        std::vector<float> window(kSpectrumWindow);
        if (!check.read(0, window.size(), window.data(), &error))
            return fail("cannot read the sound of " + error);
        if (!check.empty()) {
            job.soundPath = audioPath;
            job.soundFrom = from;
            job.soundSeconds = seconds;
        }
        return 0;
    }
    // A loop's sound is held: one loop, which every loop reads.
    if (!decodeAudio(audioPath, kAudioSampleRate, seconds, job.loopSound, &error, from))
        return fail("cannot read the sound of " + error);
    job.loopSound.resize(std::size_t(std::lround(loopSeconds * kAudioSampleRate)), 0.0f);
    return 0;
}

// --slices is read once, into a private copy that the plug-in reads: editing the file during the
// render changes nothing.
int Render::readSlices() {
    slicesName = o.slices;
    if (o.slices.empty()) return checkSheetPresetFiles();
    // A folder, pipe or device is a mistake in the command line, said before any wait.
    if (const std::string what = notAFile(o.slices); !what.empty())
        return usage(o.slicesGivenAs + " " + o.slices + " is " + what + ", not a screen-setup file");
    std::string text;
    if (!readSetupFile(o.slices, slices, error, &text) || !followPreset(slicesName, slices, text, error) ||
        !snapshot.write(text, error))
        return fail(error);
    if (slices.slices.size() >= fx::kMaxSlices)
        warn("the plug-in reads at most " + std::to_string(fx::kMaxSlices) + " slices of " + slicesName +
             "; any after them are left out");
    return 0;
}

// A "Preset File" that a sheet's cells break slices from is checked as --slices checks its file:
// the plug-in would otherwise break the whole frame without a word.
int Render::checkSheetPresetFiles() {
    const std::size_t across = o.sheet.empty() ? 1 : o.sheet[0].values.size();
    const std::size_t down = o.sheet.size() < 2 ? 1 : o.sheet[1].values.size();
    std::vector<std::string> checked;
    fx::SliceSet set;
    for (std::size_t row = 0; row < down; ++row)
        for (std::size_t column = 0; column < across; ++column) {
            const SliceSource source = sliceSourceOf(o, column, row);
            if (!source.fromPresetFile()) continue;
            const std::string& path = source.presetFile;
            if (std::find(checked.begin(), checked.end(), path) != checked.end()) continue;
            checked.push_back(path);
            if (const std::string what = notAFile(path); !what.empty())
                return usage("\"Preset File\" " + path + " is " + what + ", not a screen-setup file");
            if (!readSetupFile(path, set, error)) return fail(error);
        }
    return 0;
}

// The output's folder is made (for a sequence like frames/f%04d.png) and proved writable now, not
// after the last frame.
int Render::prepareOutputFolder() {
    std::filesystem::path folder =
        utf8Path(plan.outputKind == OutputKind::PngSequence ? plan.pattern.name(1) : o.output).parent_path();
    if (folder.empty()) folder = ".";
    if (!madeFolders.make(folder, error) || !checkWritableFolder(folder, error)) return fail(error);
    return 0;
}

// The plug-in, with a context that takes the render's and the picture's sizes.
int Render::openSession() {
    if (!session.open(o.modulePath, true, error, o.gpu)) return fail(error);
    if (o.verbose)
        std::fprintf(stderr, "splinterix-render: OpenGL %s by %s on %s\n",
                     reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                     reinterpret_cast<const char*>(glGetString(GL_VENDOR)),
                     reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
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
    for (const Setting& setting : o.settings)
        if (!names.resolve(setting.name, setting.value, values, error))
            return fail(setting.origin.starts_with("--") ? error : setting.origin + ": " + error);

    const bool preview = o.showWidth > 0;
    const double showScale =
        preview ? std::min(double(plan.width) / o.showWidth, double(plan.height) / o.showHeight) : 1.0;
    std::vector<std::string> scaleNotes;  // each said once, however many cells share it
    for (const PlannedCell& cell : plan.cells) {
        cellValues.push_back(values);
        for (const std::string& setting : cell.settings)
            if (!names.resolve(setting, cellValues.back(), error)) return fail("--sheet: " + error);
        if (preview) scalePixelValues(names, params, showScale, cellValues.back(), scaleNotes);
    }
    if (preview) scalePixelValues(names, params, showScale, values, scaleNotes);
    for (const std::string& n : scaleNotes) note(n);
    if (const int status = resolveRamps(o.ramps, names, params, showScale, job.ramps, error))
        return status == kExitUsage ? usage(error) : fail(error);
    if (!o.slices.empty()) warnAboutSelections(slices, slicesName, names, params, cellValues);

    job.plan = &plan;
    job.audioGain = o.audioGain;
    job.bpm = o.bpm;
    job.downbeat = o.downbeat;
    job.hitIndex = names.find("Hit");
    if (!o.hits.empty() && job.hitIndex < 0) return fail("the plug-in has no \"Hit\" button");
    if (source.kind == InputInfo::TestPicture) source.picture = makeTestPicture(plan.width, plan.height);
    placeSource(source, plan.width, plan.height, o.fit);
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

// The captions' font: --font, or the default one. Without the default font the picture goes
// without captions, as a note says; a --font that cannot be read fails the render.
int Render::openLabelFont() {
    if (!wantsCaptions(o)) return 0;
    const std::string path = o.font.empty() ? defaultLabelFont() : o.font;
    if (!path.empty() && labelFont.open(path, error)) {
        // What the font lacks (Chinese, Japanese, Korean) comes from a font that has it.
        for (const std::string& fallback : fallbackLabelFonts()) labelFont.addFallback(fallback);
        return 0;
    }
    if (!o.font.empty()) return fail("--font " + error);
    note((path.empty() ? std::string("no font found for the captions") : error) +
         "; the picture is written without them (install fonts-dejavu-core, or give --font FILE)");
    return 0;
}

// A sheet or strip of the planned size, transparent until its cells are placed.
Image Render::blankPicture() const {
    Image picture;
    picture.width = plan.sheetWidth();
    picture.height = plan.sheetHeight();
    picture.rgba.assign(std::size_t(picture.width) * std::size_t(picture.height) * 4, 0);
    return picture;
}

// A sheet, strip or still whose cells are placed: finished, captioned and written as one PNG.
int Render::writePicture(Image& picture, const std::vector<std::string>& captions,
                         const std::vector<std::string>& shortCaptions) {
    finishPixels(picture, plan.finish);
    drawCaptions(labelFont, plan, picture, captions, shortCaptions);
    if (!writePngFile(o.output, picture, error)) return interruptedOr(error);
    writtenWidth = picture.width;
    writtenHeight = picture.height;
    return 0;
}

int Render::interruptedOr(const std::string& message) const {
    // Ctrl-C reaches ffmpeg too, which then stops taking frames: say what really happened.
    return fail(interrupted() ? "interrupted; nothing written, what was there before is kept" : message);
}

// A still or a sheet: each cell's last frame, placed, finished and written as one PNG.
int Render::renderSheet(Progress& progress) {
    Image sheet = blankPicture();
    for (std::size_t k = 0; k < plan.cells.size(); ++k) {
        Image cell;
        if (!session.drawFrames(job, source, cellValues[k], nullptr, &cell, progress, int(k) * plan.frames,
                                error))
            return interruptedOr(error);
        placeCell(sheet, cell, k, plan.columns, plan.rows);
    }
    progress.done();
    std::vector<std::string> labels, values;
    for (const PlannedCell& cell : plan.cells) {
        labels.push_back(cell.label);
        values.push_back(cell.values);
    }
    if (const int status = writePicture(sheet, labels, values)) return status;
    for (std::size_t k = 0; k < plan.cells.size() && !o.sheet.empty(); ++k)
        std::printf("cell %zu (column %zu, row %zu): %s\n", k + 1, k % plan.columns + 1, k / plan.columns + 1,
                    plan.cells[k].label.c_str());
    return 0;
}

// --strip: frames spread over the render in one row, finished and written as one PNG.
int Render::renderStrip(Progress& progress) {
    Image strip = blankPicture();
    StripSink sink(strip, o.strip, plan.frames);
    if (!session.drawFrames(job, source, values, &sink, nullptr, progress, 0, error))
        return interruptedOr(error);
    progress.done();
    // Each frame's time under it to the hundredth; the list printed has it in full.
    std::vector<std::string> times, captions;
    for (int k = 0; k < o.strip; ++k) {
        const double seconds = stripFrame(k, o.strip, plan.frames) / plan.fps;
        times.push_back(rateText(seconds) + " s");
        char caption[32];
        std::snprintf(caption, sizeof caption, "%.2f s", seconds);
        captions.emplace_back(caption);
    }
    if (const int status = writePicture(strip, captions, captions)) return status;
    for (int k = 0; k < o.strip; ++k) std::printf("cell %d: %s\n", k + 1, times[std::size_t(k)].c_str());
    return 0;
}

// Every frame into a video or a PNG sequence, finished and encoded on a thread of its own while
// the next frames are drawn.
int Render::renderStream(Progress& progress) {
    const OutputKind kind = plan.outputKind;
    SinkSettings sinkSettings;
    sinkSettings.path = o.output;
    sinkSettings.kind = kind;
    sinkSettings.video = VideoEncoding{plan.codec,
                                       plan.width,
                                       plan.height,
                                       plan.fps,
                                       o.crf,
                                       kind == OutputKind::Gif ? "" : audioPath,
                                       plan.framesDrawn() / plan.fps};
    const bool ownSound = o.audio.empty();
    sinkSettings.video.soundFrom = ownSound ? plan.trimIn : 0;
    sinkSettings.video.soundLength = ownSound ? plan.trimLength : -1;
    sinkSettings.video.soundLoop = plan.loopFrames / plan.fps;
    sinkSettings.video.outputFrom = plan.firstFrame / plan.fps;
    sinkSettings.pattern = plan.pattern;
    sinkSettings.firstNumber = plan.firstFrame + 1;
    std::unique_ptr<FrameSink> encoder = openSink(sinkSettings, error);
    if (!encoder) return fail(error);
    // The progress counts the frames the writer has written: a sequence is at 100 % when its
    // last file is.
    std::unique_ptr<FrameSink> sink = pipelinedSink(std::move(encoder), plan.finish,
                                                    [&progress](int written) { progress.update(written); });
    const bool drawn = session.drawFrames(job, source, values, sink.get(), nullptr, progress, 0, error);
    if (!drawn) {
        progress.done();
        sink->abort();
        return interruptedOr(error);
    }
    // The encoder still holds frames: the bar says so until the file is finished.
    progress.finishing();
    const bool finished = sink->finish(error);
    progress.done();
    if (!finished) return interruptedOr(error);
    if (kind == OutputKind::PngSequence) {
        const SequencePattern& pattern = plan.pattern;
        const int first = plan.firstFrame + 1, last = plan.lastFrame + 1;
        written = sequenceNames(pattern, first, last);
        // A part of a render is followed by the other parts' files.
        if (o.rangeFirst < 0 && std::filesystem::exists(utf8Path(pattern.name(last + 1))))
            note(pattern.name(last + 1) + " and any after it are from an earlier render");
    }
    return 0;
}

void Render::sayWritten() const {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char tail[64];
    std::snprintf(tail, sizeof tail, "%.1f", elapsed);
    const std::string cellCount = o.sheet.empty()          ? ""
                                  : plan.cells.size() == 1 ? "1 cell of "
                                                           : std::to_string(plan.cells.size()) + " cells of ";
    const int frames = plan.framesDrawn();
    std::printf("wrote %s (%s%d frame%s%s, %dx%d, %s fps) in %s s\n", written.c_str(), cellCount.c_str(),
                frames, frames == 1 ? "" : "s",
                o.at >= 0 ? (", the last at " + rateText((frames - 1) / plan.fps) + " s").c_str() : "",
                writtenWidth, writtenHeight, rateText(plan.fps).c_str(), tail);
}

}  // namespace

int renderCommand(const RenderOptions& o) { return Render(o).run(); }

}  // namespace splx
