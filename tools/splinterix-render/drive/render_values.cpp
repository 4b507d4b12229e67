/*
 * Prepares parameter values for a render: it scales pixel lengths to the output size, checks ramps
 * and turns them into moving parameters, and warns about slice filters that select nothing or too
 * much. A list of values may name a parameter more than once and the last entry counts, so scaling
 * appends entries instead of editing them. Ramps carry their scale with them and do not go through
 * that list. The slice checks run the core library's own selection on the same values.
 */
#include "splinterix-render/drive/render_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "headless/core_library.h"
#include "splinterix-render/media/media.h"
#include "splinterix-render/request/messages.h"
#include "splinterix-render/request/options.h"

namespace splx {

namespace {

// The value a render sends for a parameter: the last one given, else its default.
const HostValue* lastValueOf(const std::vector<HostValue>& values, int index) {
    // Points into the caller's list, so it must be used before that list grows. If 5 and then 8
    // were given for one parameter, this finds the 8.
    const HostValue* last = nullptr;
    for (const HostValue& h : values)
        if (int(h.hostIndex) == index) last = &h;
    return last;
}
float numberOf(const std::vector<ParamInfo>& params, const std::vector<HostValue>& values, int index) {
    if (const HostValue* h = lastValueOf(values, index)) return h->number;
    // A negative index, from a name that was not found, reads as 0.
    return index >= 0 ? params[std::size_t(index)].defaultValue : 0;
}
std::string textOf(const std::vector<ParamInfo>& params, const std::vector<HostValue>& values, int index) {
    if (const HostValue* h = lastValueOf(values, index)) return h->text;
    return index >= 0 ? params[std::size_t(index)].defaultText : "";
}

// The parameters whose values are lengths in pixels of the frame, as the table marks them.
bool isPixelParameter(const std::string& name) {
    // The match is exact, so callers pass the parameter's own name and not the spelling a user
    // typed.
    for (const fx::ParamDescriptor& d : CoreLibrary::paramTable())
        if (d.unit == fx::ParamUnit::Pixels && name == d.name) return true;
    return false;
}

// How many slices the values select.
std::size_t selectedSlices(const fx::SliceSet& set, const ParamNames& names,
                           const std::vector<ParamInfo>& params, const std::vector<HostValue>& values) {
    // Host numbers are floats, so they are rounded, not cut off: 2.9999 means screen 3.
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
    // Adds one filter at a time, in the order enabled, screen, name, range, and blames the first
    // that leaves nothing. If the picks give 12, 5, 3 and then 0 slices, the message names the
    // slice range and says that the other filters leave 3.
    const int screen = int(std::lround(numberOf(params, values, names.find("Screen"))));
    const int from = int(std::lround(numberOf(params, values, names.find("Slice From"))));
    const int to = int(std::lround(numberOf(params, values, names.find("Slice To"))));
    const std::string filter = textOf(params, values, names.find("Name Filter"));
    // Zeros and an empty name stand for no filter, which gives the baseline count.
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

}  // namespace

// Parameters left at their default are scaled too, since a default length also belongs to the
// unscaled frame. Call it once per list: a second call would read the values appended by the first
// and scale them again.
void scalePixelValues(const ParamNames& names, const std::vector<ParamInfo>& params, double scale,
                      std::vector<HostValue>& values, std::vector<std::string>& notes) {
    for (const fx::ParamDescriptor& d : CoreLibrary::paramTable()) {
        if (d.unit != fx::ParamUnit::Pixels) continue;
        const char* name = d.name;
        const int index = names.find(name);
        // A pixel parameter that the names do not hold is passed over.
        if (index < 0) continue;
        const ParamInfo& p = params[std::size_t(index)];
        const double wanted = numberOf(params, values, index) * scale;
        // With a maximum of 100, a value of 80 at scale 2 is wanted as 160, sent as 100, and noted
        // as "at most". The small tolerance below keeps mere rounding from causing a note.
        const double v = std::clamp(wanted, double(p.minValue), double(p.maxValue));
        if (std::fabs(v - wanted) > 1e-6) {
            const std::string said = "\"" + std::string(name) + "\" would be " + rateText(wanted) +
                                     " at this size; it takes " + rateText(v) +
                                     (wanted > v ? " at most" : " at least");
            // The caller's notes are searched first, so several lists scaled into the same notes
            // do not repeat a message.
            if (std::find(notes.begin(), notes.end(), said) == notes.end()) notes.push_back(said);
        }
        // Goes at the end, where lastValueOf() finds it ahead of the unscaled entry.
        values.push_back(HostValue{std::uint32_t(index), false, float(v), {}});
    }
}

namespace {

// A whole number or a choice steps from key to key; a choice (or on/off) cannot slide between
// two, a whole number slides and is rounded.
bool steps(const ParamInfo& p) { return p.type == ffgl::kTypeOption || p.type == ffgl::kTypeBoolean; }

// Called only for parameters that steps() accepts, so whatever is not a boolean is an option.
const char* kindOf(const ParamInfo& p) { return p.type == ffgl::kTypeBoolean ? "on or off" : "a choice"; }

}  // namespace

// Returns 0, or an exit code with `error` set at the first ramp that fails. Ramps resolved before
// that one are already in `out`.
int resolveRamps(const std::vector<Ramp>& ramps, const ParamNames& names,
                 const std::vector<ParamInfo>& params, double scale, std::vector<DrawJob::Moving>& out,
                 std::string& error) {
    for (const Ramp& ramp : ramps) {
        // Where the ramp was given: a file's line, or --ramp.
        const std::string where =
            ramp.origin.starts_with("--") || ramp.origin.empty() ? "--ramp" : ramp.origin;
        // The first parameter whose name matches as typed wins.
        int index = -1;
        for (std::size_t i = 0; i < params.size() && index < 0; ++i)
            if (sameTypedName(params[i].name, ramp.name)) index = int(i);
        if (index < 0) {
            // Resolved only for the error message it produces; the made-up "=0" gives the name the
            // form of a setting, and the list is thrown away.
            std::vector<HostValue> unknown;
            names.resolve(ramp.name + "=0", unknown, error);
            error = where + ": " + error;
            return kExitFailure;
        }
        const ParamInfo& p = params[std::size_t(index)];
        const bool number = p.type == ffgl::kTypeStandard, whole = p.type == ffgl::kTypeInteger;
        if (!number && !whole && !steps(p)) {
            error = "--ramp moves a number or steps a whole number or a choice; \"" + p.name +
                    "\" is none of them";
            return kExitUsage;
        }
        // The last key has nothing to move towards, so it needs no hold: three keys need the first
        // two held. A key past the end of `held` counts as not held.
        if (steps(p))
            for (std::size_t k = 0; k + 1 < ramp.keys.size(); ++k)
                if (k >= ramp.held.size() || !ramp.held[k]) {
                    error = where + ": \"" + p.name + "\" is " + kindOf(p) +
                            ": a ramp moves a number between keys, and steps a choice only at held "
                            "keys; hold each key but the last (\"T:VALUE hold\")";
                    return kExitUsage;
                }
        DrawJob::Moving m;
        m.hostIndex = std::uint32_t(index);
        // A copy, so the keys can be rewritten below while the caller's ramp stays as given.
        m.ramp = ramp;
        m.minValue = p.minValue;
        m.maxValue = p.maxValue;
        m.whole = whole;
        if (steps(p)) {
            // Each key by name, as --set takes it: the choice's value is what the host sends.
            for (std::size_t k = 0; k < ramp.keys.size(); ++k) {
                std::vector<HostValue> value;
                if (!names.resolve(p.name + "=" + ramp.valueTexts[k], value, error) || value.empty()) {
                    error = where + ": " + error;
                    return kExitFailure;
                }
                m.ramp.keys[k].second = value.back().number;
            }
            // Must follow the loop above, which replaces each key's number with the one its name
            // stands for. The limits then come from the keys themselves: values 3, 0 and 2 give a
            // range of 0 to 3.
            const auto [least, most] =
                std::minmax_element(m.ramp.keys.begin(), m.ramp.keys.end(),
                                    [](const auto& a, const auto& b) { return a.second < b.second; });
            m.minValue = float(least->second);
            m.maxValue = float(most->second);
        } else {
            for (std::size_t k = 0; k < ramp.keys.size(); ++k) {
                const double v = ramp.keys[k].second;
                const std::string given = k < ramp.valueTexts.size() ? ramp.valueTexts[k] : rateText(v);
                // NaN needs its own test because it is neither below the least nor above the most,
                // so the range check would let it through. For a whole number, 2.5 differs from
                // its floor of 2 and is refused.
                if (std::isnan(v) || (whole && v != std::floor(v))) {
                    error = where + ": " + p.name + " takes " + (whole ? "whole numbers" : "numbers") +
                            ", not \"" + given + "\"";
                    return kExitUsage;
                }
                // Below the least or above the most: the same mistake in the command line either way.
                if (v < p.minValue || v > p.maxValue) {
                    error = where + ": " + p.name + " takes values from " + rateText(p.minValue) + " to " +
                            rateText(p.maxValue) + ", not " + rateText(v);
                    return kExitUsage;
                }
            }
        }
        // The range check above saw the keys as given, before any scaling; the scale travels
        // beside them.
        if (isPixelParameter(p.name)) m.scale = scale;
        out.push_back(std::move(m));
    }
    return 0;
}

void warnAboutSelections(const fx::SliceSet& slices, const std::string& file, const ParamNames& names,
                         const std::vector<ParamInfo>& params,
                         const std::vector<std::vector<HostValue>>& cells) {
    // Cells often share a selection, so each text is said once per call. Two cells with the same
    // empty screen give one warning, while two different empty screens give two.
    std::vector<std::string> said;
    for (const std::vector<HostValue>& v : cells) {
        std::string warning = emptySelection(slices, file, names, params, v);
        if (!warning.empty()) {
            // An empty selection is settled first, so slices are counted against the limit only
            // when some are selected.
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
        warn(warning);
    }
}

}  // namespace splx
