/*
 * Turns a plug-in's parameter table into the registry that the host side and the value stores
 * read. buildRegistry walks the rows once, in order: rowDefault settles a row's starting value,
 * then hostParam describes each of its components from that default. Descriptions and slots are
 * appended in pairs, so one host index fits both lists. The registry keeps pointers to the table
 * and its strings instead of copies, so the table must outlive it.
 */
#include "plugin/params.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plugin/colour.h"
#include "plugin/ffgl.h"

namespace fx {

namespace {
using K = ParamKind;
}  // namespace

int roundHalfAway(float v) {
    if (!(v == v)) return 0;
    const double d = v >= 0 ? double(v) + 0.5 : double(v) - 0.5;
    if (d >= 2147483647.0) return 2147483647;
    if (d <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(d);
}

namespace {

// The terminator ends a piece just as a separator does, so the last name is kept. Empty pieces
// stay too, since an option's value is its position: "A||B" leaves B at 2. The text must not be
// null.
std::vector<std::string> splitOptions(const char* text) {
    std::vector<std::string> names;
    std::string piece;
    for (const char* p = text;; ++p) {
        if (*p == kOptionSeparator || *p == '\0') {
            names.push_back(piece);
            piece.clear();
            if (*p == '\0') break;
        } else {
            piece.push_back(*p);
        }
    }
    return names;
}

// The one reading of a row's default: clamped into the range and rounded as the host's sets are.
RowDefault rowDefault(const ParamDescriptor& d) {
    RowDefault out;
    switch (d.kind) {
    case K::Standard:
    case K::Integer:
        out.value = std::clamp(d.defaultValue, d.minValue, d.maxValue);
        if (d.kind == K::Integer) out.value = std::floor(out.value + 0.5f);
        break;
    case K::Boolean: out.value = d.defaultValue > 0.5f ? 1.0f : 0.0f; break;
    case K::Option: out.value = d.defaultValue > 0 ? std::floor(d.defaultValue + 0.5f) : 0.0f; break;
    case K::Colour: {
        // Stored as hue, saturation and brightness because those are the components the host sets.
        // The table's colour has no alpha, so it starts opaque.
        const auto hsb = hsbFromRgb(d.defaultColour);
        for (int c = 0; c < 3; ++c) out.colour[std::size_t(c)] = std::clamp(hsb[std::size_t(c)], 0.0f, 1.0f);
        out.colour[3] = 1.0f;
        break;
    }
    case K::Text: out.text = d.text; break;
    case K::Event:
    case K::File: break;
    }
    return out;
}

// What the host is told about component `component` of a row.
HostParam hostParam(const ParamDescriptor& d, const RowDefault& def, std::uint32_t component) {
    HostParam p;
    p.name = d.name;
    if (d.group) p.group = d.group;
    switch (d.kind) {
    case K::Standard:
    case K::Integer:
        p.type = d.kind == K::Standard ? ffgl::kTypeStandard : ffgl::kTypeInteger;
        p.defaultValue = def.value;
        p.minValue = d.minValue;
        p.maxValue = d.maxValue;
        break;
    case K::Boolean:
        p.type = ffgl::kTypeBoolean;
        p.defaultValue = def.value;
        break;
    case K::Option:
        p.type = ffgl::kTypeOption;
        p.defaultValue = def.value;
        p.elementNames = splitOptions(d.text);
        p.elementCount = static_cast<std::uint32_t>(p.elementNames.size());
        break;
    case K::Event: p.type = ffgl::kTypeEvent; break;
    case K::Text:
        p.type = ffgl::kTypeText;
        p.defaultText = def.text;
        break;
    case K::Colour: {
        // The first component keeps the bare row name: "Tint" is followed by "Tint_saturation" and
        // so on. Both arrays must keep the component order of RowDefault::colour.
        static const char* const kSuffix[] = {"", "_saturation", "_brightness", "_alpha"};
        static const std::uint32_t kTypes[] = {ffgl::kTypeHue, ffgl::kTypeSaturation, ffgl::kTypeBrightness,
                                               ffgl::kTypeAlpha};
        static_assert(std::size(kSuffix) == hostIndexCount(K::Colour));
        p.name += kSuffix[component];
        p.type = kTypes[component];
        p.defaultValue = def.colour[component];
        break;
    }
    case K::File:
        p.type = ffgl::kTypeFile;
        p.extensions.push_back(d.text);
        break;
    }
    return p;
}

}  // namespace

ParamRegistry buildRegistry(const ParamDescriptor* table, std::uint32_t rows) {
    ParamRegistry reg;
    reg.table = table;
    reg.rows = rows;
    for (std::uint32_t r = 0; r < rows; ++r) {
        const ParamDescriptor& d = table[r];
        reg.defaults.push_back(rowDefault(d));
        // Taken before the row's entries are added, while the size is still its first index. Rows
        // of kind Standard, Colour and Boolean start at 0, 1 and 5, which puts the spectrum at 6.
        reg.firstHostIndex.push_back(static_cast<int>(reg.params.size()));
        for (std::uint32_t c = 0; c < hostIndexCount(d.kind); ++c) {
            reg.params.push_back(hostParam(d, reg.defaults.back(), c));
            reg.slots.push_back({static_cast<int>(r), static_cast<int>(c)});
        }
    }
    HostParam fft;
    fft.name = "Audio FFT";
    fft.type = ffgl::kTypeBuffer;
    fft.elementCount = kAudioFftElements;
    fft.usage = ffgl::kUsageFFT;
    reg.spectrumHostIndex = static_cast<std::uint32_t>(reg.params.size());
    reg.params.push_back(fft);
    reg.slots.push_back({-1, 0});
    return reg;
}

// Only table rows are searched, so the appended spectrum entry is not found by its name. When two
// rows share a name, the earlier one wins.
int ParamRegistry::hostIndex(std::string_view rowName) const {
    for (std::uint32_t r = 0; r < rows; ++r)
        if (rowName == table[r].name) return firstHostIndex[r];
    return -1;
}

}  // namespace fx
