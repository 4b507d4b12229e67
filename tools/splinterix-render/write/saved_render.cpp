/*
 * Turns a render's options and plan into settings-file text and writes that text to disk.
 * saveSettings builds the text of the settings and ramps, inserts the lines of renderOptionsText
 * after its first line, and passes the whole through a PartFile. Size, rate, frame count and codec
 * are taken from the plan, the other values from the options as given.
 */
#include "splinterix-render/write/saved_render.h"

#include "headless/part_file.h"
#include "splinterix-render/request/messages.h"

#include "splinterix-render/request/settings_file.h"

#include <cstdio>
#include <cstdlib>

namespace splx {

namespace {

std::string size(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

}  // namespace

std::string renderOptionsText(const RenderOptions& o, const RenderPlan& plan) {
    std::string text = "# the render: size, rate, length, tempo, hits, trim, loop and output\n";
    const auto line = [&](const char* option, const std::string& value) {
        text += std::string(option) + " " + value + "\n";
    };
    line("--size", size(plan.width, plan.height));
    line("--fps", shortNumber(plan.fps));
    // Either the moment or the frame count is written, not both; an `at` of 0 counts as given, a
    // negative one does not.
    if (o.at >= 0)
        line("--at", shortNumber(o.at));
    else
        line("--frames", std::to_string(plan.frames));
    line("--fit", fitName(o.fit));
    // An option still at its unset value gets no line. Unset is 0 for --in but negative for --out,
    // so an --out of 0 is written.
    if (o.trimIn > 0) line("--in", shortNumber(o.trimIn));
    if (o.trimOut >= 0) line("--out", shortNumber(o.trimOut));
    if (o.loop > 0) line("--loop", shortNumber(o.loop));
    if (o.bpm > 0) line("--bpm", shortNumber(o.bpm));
    if (o.bpm > 0 && o.downbeat > 0) line("--downbeat", shortNumber(o.downbeat));
    if (!o.hits.empty()) {
        std::string hits;
        for (double t : o.hits) hits += (hits.empty() ? "" : ",") + shortNumber(t);
        line("--hit", hits);
    }
    if (isVideo(plan.outputKind) && codecsFor(plan.outputKind).size() > 1)
        line("--codec", codecName(plan.codec));
    if (o.crf >= 0) line("--crf", std::to_string(o.crf));
    if (o.showWidth > 0) line("--show-size", size(o.showWidth, o.showHeight));
    if (o.audioGain != 1.0f) line("--audio-gain", shortNumber(o.audioGain));
    if (o.hasBackground) {
        char colour[16];
        // Eight digits padded with zeros, so 0xFF becomes #000000FF; with the terminator that
        // takes 11 of the 16 chars.
        std::snprintf(colour, sizeof colour, "#%08X", unsigned(o.background));
        line("--background", colour);
    }
    // This last line heads the settings, which follow it once saveSettings has inserted the text.
    return text + "# the effect's values\n";
}

// --save-settings: the settings and ramps that counted, as given, in the settings-file form,
// written as every output is.
bool saveSettings(const RenderOptions& o, const RenderPlan& plan, std::string& error) {
    if (o.showWidth > 0) note("--save-settings writes the values as given, for the show's size");
    std::vector<std::string> settings;
    for (const std::vector<Setting>* given : {&o.settings, &o.slicesSettings})
        for (const Setting& s : *given) settings.push_back(s.text());
    std::string text = settingsText(settings, o.ramps);
    // The render's own options follow the first line, which marks the file as a settings file.
    text.insert(text.find('\n') + 1, renderOptionsText(o, plan));
    // Through a link to the file it names, which keeps its mode.
    const std::string target = linkTarget(o.saveSettings);
    PartFile part;
    // The chain stops at the first step that fails, so commit runs only after the mode and the
    // whole text have gone through.
    if (part.create(target, error) && part.keepModeOf(target, error) &&
        part.write(text.data(), text.size(), error) && part.commit(error))
        return true;
    error = "the settings were not saved: " + error;
    return false;
}

}  // namespace splx
