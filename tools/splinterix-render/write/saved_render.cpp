#include "splinterix-render/write/saved_render.h"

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
    if (o.at >= 0)
        line("--at", shortNumber(o.at));
    else
        line("--frames", std::to_string(plan.frames));
    line("--fit", fitName(o.fit));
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
        std::snprintf(colour, sizeof colour, "#%08X", unsigned(o.background));
        line("--background", colour);
    }
    return text + "# the effect's values\n";
}

}  // namespace splx
