/*
 * Translates parameter names and values typed by a user into the indexed values a host would set,
 * and prints the table of parameters. A typed assignment is split at its equals sign, its name is
 * looked up in the list given to the constructor, and the parameter's type then picks the reader
 * that checks the value. A colour is the one case that yields several host values, one for each of
 * its component parameters. Failures return false with a message that says what the parameter
 * accepts.
 */
#include "splinterix-render/request/param_names.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "plugin/colour.h"
#include "plugin/ffgl.h"
#include "splinterix-render/request/settings_file.h"

namespace splx {

namespace {

// The order must match components[1] to components[3] in readColour and hsb[1] and hsb[2] in
// table(), which index this array with c - 1.
constexpr const char* kColourSuffixes[3] = {"_saturation", "_brightness", "_alpha"};

// Only A to Z are folded, so the result does not depend on the locale, and bytes outside ASCII
// must match exactly.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

// On failure the caller's value is left as it was.
bool parseNumber(std::string_view text, float& value) {
    double v = 0;
    if (!parseDecimal(text, v)) return false;
    value = float(v);
    return true;
}

// These parameters are set through the hue parameter they belong to, so the table and the list of
// known names leave them out.
bool isColourComponent(const ParamInfo& p) {
    return p.type == ffgl::kTypeSaturation || p.type == ffgl::kTypeBrightness || p.type == ffgl::kTypeAlpha;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

std::string kindName(const ParamInfo& p) {
    switch (p.type) {
    case ffgl::kTypeStandard: return "number";
    case ffgl::kTypeInteger: return "integer";
    case ffgl::kTypeBoolean: return "on/off";
    case ffgl::kTypeOption: return "option";
    case ffgl::kTypeEvent: return "button";
    case ffgl::kTypeText: return "text";
    case ffgl::kTypeFile: return "file";
    case ffgl::kTypeHue: return "colour";
    case ffgl::kTypeBuffer: return "spectrum";
    default: return "0..1";
    }
}

}  // namespace

bool sameTypedName(std::string_view a, std::string_view b) { return sameIgnoringCase(trim(a), trim(b)); }

bool parseHexColour(std::string_view text, std::uint32_t& rgba) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) return false;
    std::uint32_t v = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return false;
        // Each digit shifts the earlier ones up by four bits, so eight digits fill the 32 bits
        // exactly.
        v = v << 4 | std::uint32_t(d);
    }
    // Six digits carry no alpha, so they move up one byte and become opaque: "#FF8000" gives
    // 0xFF8000FF.
    rgba = text.size() == 6 ? v << 8 | 0xFF : v;
    return true;
}

void rgbToHsb(std::uint32_t rgb, float hsb[3]) {
    const std::array<float, 3> c = fx::hsbFromRgb(rgb);
    for (int i = 0; i < 3; ++i) hsb[i] = c[std::size_t(i)];
}

std::uint32_t hsbToRgb(const float hsb[3]) {
    // Hue is a circle, so 1.0 wraps to 0 and 1.25 to 0.25, while a negative hue becomes 0.
    // Saturation and brightness are clamped instead.
    const float hue = std::fmod(std::max(hsb[0], 0.0f), 1.0f);
    return fx::packRgb(fx::rgbFromHsb(hue, std::clamp(hsb[1], 0.0f, 1.0f), std::clamp(hsb[2], 0.0f, 1.0f)));
}

// An entry's position in this list is used as its host index, so the list must be in the host's
// order.
ParamNames::ParamNames(std::vector<ParamInfo> hostParams) : params_(std::move(hostParams)) {}

// The exact pass covers the whole list before case is ignored, so two names that differ only in
// case can both be reached by exact spelling. hostIndex is written only when a parameter is found.
const ParamInfo* ParamNames::lookup(std::string_view name, std::uint32_t& hostIndex) const {
    for (std::uint32_t i = 0; i < params_.size(); ++i)
        if (params_[i].name == name) return &params_[hostIndex = i];
    for (std::uint32_t i = 0; i < params_.size(); ++i)
        if (sameIgnoringCase(params_[i].name, name)) return &params_[hostIndex = i];
    return nullptr;
}

// Exact spelling only: it serves names built from a parameter's own name, such as the components
// of a colour, not typed ones.
int ParamNames::find(std::string_view name) const {
    for (std::size_t i = 0; i < params_.size(); ++i)
        if (params_[i].name == name) return int(i);
    return -1;
}

namespace {

std::string quotedText(std::string_view value) { return "\"" + std::string(value) + "\""; }

// A number or whole number within the parameter's range.
bool readNumber(const ParamInfo& p, std::string_view value, float& out, std::string& error) {
    const bool whole = p.type == ffgl::kTypeInteger;
    const std::string range = number(p.minValue) + " to " + number(p.maxValue);
    // The number is parsed first, so out is valid when the whole-number test reads it. An integer
    // parameter takes 2 or 2.0 but refuses 2.5.
    if (!parseNumber(value, out) || (whole && out != std::floor(out))) {
        error = p.name + " takes " + (whole ? "a whole number" : "a number") + " from " + range + ", not " +
                quotedText(value);
        return false;
    }
    // Both ends of the range are accepted.
    if (out < p.minValue || out > p.maxValue) {
        error = p.name + " ranges from " + range + "; " + std::string(value) + " is outside";
        return false;
    }
    return true;
}

bool readSwitch(const ParamInfo& p, std::string_view value, float& out, std::string& error) {
    static const char* const kOn[] = {"on", "true", "1", "yes"};
    static const char* const kOff[] = {"off", "false", "0", "no"};
    for (const char* w : kOn)
        if (sameIgnoringCase(value, w)) return out = 1, true;
    for (const char* w : kOff)
        if (sameIgnoringCase(value, w)) return out = 0, true;
    error = p.name + " is on or off (also true/false, 1/0), not " + quotedText(value);
    return false;
}

// An option by its name, exactly or else ignoring case; its host value.
bool readChoice(const ParamInfo& p, std::string_view value, float& out, std::string& error) {
    // The number of choices doubles as the mark for no match. Both loops stop once match differs
    // from it, so the first hit wins and the second loop does nothing after an exact one.
    const std::size_t none = p.elementNames.size();
    std::size_t match = none;
    for (std::size_t j = 0; j < none && match == none; ++j)
        if (p.elementNames[j] == value) match = j;
    for (std::size_t j = 0; j < none && match == none; ++j)
        if (sameIgnoringCase(p.elementNames[j], value)) match = j;
    if (match == none) {
        error = "unknown choice " + quotedText(value) + " for " + p.name +
                "; choose one of: " + joined(p.elementNames);
        return false;
    }
    // A choice without a host value of its own is sent as its position, so the third name gives 2.
    out = match < p.elementValues.size() ? p.elementValues[match] : float(match);
    return true;
}

// A colour as the host's colour control takes it: hue, then the components named after it.
bool readColour(const ParamNames& names, const ParamInfo& p, std::string_view value,
                std::vector<HostValue>& out, std::string& error) {
    std::uint32_t rgba = 0;
    if (!parseHexColour(value, rgba)) {
        error = p.name + " takes a colour as #RRGGBB or #RRGGBBAA, not " + quotedText(value);
        return false;
    }
    float hsb[3];
    // The shift drops the alpha byte, leaving 0xRRGGBB for the conversion; alpha is scaled
    // separately, so 0x80 becomes 128/255, about 0.502.
    rgbToHsb(rgba >> 8, hsb);
    const float components[4] = {hsb[0], hsb[1], hsb[2], float(rgba & 0xFF) / 255.0f};
    // The hue goes to the parameter itself and the other three to parameters found by suffix, so
    // each colour needs all four in the list.
    for (std::uint32_t c = 0; c < 4; ++c) {
        const std::string componentName = c == 0 ? p.name : p.name + kColourSuffixes[c - 1];
        const int at = names.find(componentName);
        if (at < 0) {
            error = "the plug-in has no " + componentName;
            return false;
        }
        out.push_back(HostValue{std::uint32_t(at), false, components[c], {}});
    }
    return true;
}

}  // namespace

// Spectrum parameters are left out because they cannot be typed, but buttons stay in the list
// although they take no value.
std::string ParamNames::unknownName(std::string_view name) const {
    std::vector<std::string> names;
    for (const ParamInfo& q : params_)
        if (!isColourComponent(q) && q.type != ffgl::kTypeBuffer) names.push_back(q.name);
    return "unknown parameter \"" + std::string(name) + "\"; the parameters are: " + joined(names);
}

bool ParamNames::resolve(std::string_view assignment, std::vector<HostValue>& out, std::string& error) const {
    // Only the first equals sign separates, so the value may contain more: "Title=a=b" sets Title
    // to "a=b".
    const std::size_t eq = assignment.find('=');
    if (eq == std::string_view::npos) {
        error = "--set wants NAME=VALUE, got \"" + std::string(assignment) + "\"";
        return false;
    }
    return resolve(assignment.substr(0, eq), assignment.substr(eq + 1), out, error);
}

// Values are appended to out, so earlier assignments in it are kept.
bool ParamNames::resolve(std::string_view givenName, std::string_view rawValue, std::vector<HostValue>& out,
                         std::string& error) const {
    const std::string_view name = trim(givenName);
    const std::string_view value = trim(rawValue);
    HostValue v;
    const ParamInfo* p = lookup(name, v.hostIndex);
    if (!p) {
        error = unknownName(name);
        return false;
    }
    bool ok = true;
    switch (p->type) {
    case ffgl::kTypeStandard:
    case ffgl::kTypeInteger: ok = readNumber(*p, value, v.number, error); break;
    case ffgl::kTypeBoolean: ok = readSwitch(*p, value, v.number, error); break;
    case ffgl::kTypeOption: ok = readChoice(*p, value, v.number, error); break;
    case ffgl::kTypeText:
    case ffgl::kTypeFile:
        v.isText = true;
        // Text keeps the value as given, because spaces around it may be part of the text; the
        // other types read the trimmed value.
        v.text = std::string(rawValue);
        break;
    // readColour appends its own entries, so this case returns before the single value v would be
    // added.
    case ffgl::kTypeHue: return readColour(*this, *p, value, out, error);
    case ffgl::kTypeEvent:
        error = p->name + " is a button" +
                (p->name == "Hit" ? std::string(": press it with --hit SECONDS")
                                  : std::string(" and takes no value"));
        return false;
    case ffgl::kTypeBuffer: error = p->name + " is filled from a sound track: use --audio FILE"; return false;
    default:
        // The remaining types are plain 0 to 1 values. The range is tested only after a successful
        // parse, and both ends are allowed.
        ok = parseNumber(value, v.number) && v.number >= 0 && v.number <= 1;
        if (!ok) error = p->name + " takes a number from 0 to 1, not " + quotedText(value);
        break;
    }
    if (ok) out.push_back(std::move(v));
    return ok;
}

// Rows are collected first and printed afterwards, because a column's width is known only once its
// longest cell has been seen.
std::string ParamNames::table() const {
    struct Row {
        std::string cells[6];
    };
    std::vector<Row> rows;
    rows.push_back({{"Name", "Kind", "Default", "Range", "Group", "Choices"}});
    for (std::size_t i = 0; i < params_.size(); ++i) {
        const ParamInfo& p = params_[i];
        if (isColourComponent(p)) continue;
        Row r{{p.name, kindName(p), "", "", p.group, ""}};
        switch (p.type) {
        case ffgl::kTypeStandard:
        case ffgl::kTypeInteger:
            r.cells[2] = number(p.defaultValue);
            r.cells[3] = number(p.minValue) + " .. " + number(p.maxValue);
            break;
        case ffgl::kTypeBoolean: r.cells[2] = p.defaultValue > 0.5f ? "on" : "off"; break;
        case ffgl::kTypeOption: {
            // The default is rounded to the nearest position, so 1.6 selects index 2. Negative
            // values are raised to 0 first, since converting a negative float to an unsigned type
            // is undefined.
            const std::size_t d = std::size_t(std::max(0.0f, std::floor(p.defaultValue + 0.5f)));
            r.cells[2] = d < p.elementNames.size() ? p.elementNames[d] : number(p.defaultValue);
            std::string choices;
            for (const std::string& n : p.elementNames) choices += (choices.empty() ? "" : " | ") + n;
            r.cells[5] = choices;
            break;
        }
        case ffgl::kTypeText:
        case ffgl::kTypeFile:
            r.cells[2] = "\"" + p.defaultText + "\"";
            for (const std::string& x : p.extensions) r.cells[5] += (r.cells[5].empty() ? "." : " .") + x;
            break;
        case ffgl::kTypeHue: {
            // The default colour is spread over several parameters: hue comes from this one,
            // saturation and brightness from those with its suffixes. One that is missing counts
            // as 0.
            float hsb[3] = {p.defaultValue, 0, 0};
            for (int c = 1; c < 3; ++c) {
                const int at = find(p.name + kColourSuffixes[c - 1]);
                if (at >= 0) hsb[c] = params_[std::size_t(at)].defaultValue;
            }
            char hex[16];
            // Padding to six digits keeps leading zeros, so 0xFF prints as #0000FF.
            std::snprintf(hex, sizeof hex, "#%06X", unsigned(hsbToRgb(hsb)));
            r.cells[2] = hex;
            r.cells[5] = "#RRGGBB or #RRGGBBAA";
            break;
        }
        case ffgl::kTypeBuffer:
            r.cells[2] = std::to_string(p.elementCount) + " bins";
            r.cells[5] = "fed by --audio";
            break;
        case ffgl::kTypeEvent:
            if (p.name == "Hit") r.cells[5] = "pressed by --hit";
            break;
        default: r.cells[2] = number(p.defaultValue); break;
        }
        rows.push_back(std::move(r));
    }
    // The header row is measured too, so a column is never narrower than its title. Widths count
    // bytes.
    std::size_t width[6] = {};
    for (const Row& r : rows)
        for (int c = 0; c < 6; ++c) width[c] = std::max(width[c], r.cells[c].size());
    std::string out;
    for (const Row& r : rows) {
        std::string line;
        for (int c = 0; c < 6; ++c) {
            line += r.cells[c];
            // Two blanks part the columns: a 4-byte cell in a column 10 wide is followed by 8. The
            // last column gets no padding.
            if (c < 5) line += std::string(width[c] - r.cells[c].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

}  // namespace splx
