#include "plugin/params.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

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

std::array<float, 3> hsbFromRgb(std::uint32_t rgb) {
    const float r = float((rgb >> 16) & 0xFF) / 255.0f;
    const float g = float((rgb >> 8) & 0xFF) / 255.0f;
    const float b = float(rgb & 0xFF) / 255.0f;
    const float v = std::max({r, g, b});
    const float m = std::min({r, g, b});
    const float d = v - m;
    float hue = 0;
    if (d > 0.000001f) {
        if (v == r)
            hue = std::fmod((g - b) / d, 6.0f) / 6.0f;
        else if (v == g)
            hue = ((b - r) / d + 2.0f) / 6.0f;
        else
            hue = ((r - g) / d + 4.0f) / 6.0f;
        if (hue < 0) hue += 1.0f;
    }
    const float sat = v > 0.000001f ? d / v : 0.0f;
    return {hue, sat, v};
}

namespace {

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

std::atomic<bool> gHostUsesRanges{false};

}  // namespace

bool hostUsesRanges() { return gHostUsesRanges.load(std::memory_order_relaxed); }
void noteHostUsesRanges() { gHostUsesRanges.store(true, std::memory_order_relaxed); }

ParamRegistry buildRegistry(const ParamDescriptor* table, std::uint32_t rows) {
    ParamRegistry reg;
    for (std::uint32_t r = 0; r < rows; ++r) {
        const ParamDescriptor& d = table[r];
        const std::size_t first = reg.params.size();
        HostParam p;
        p.name = d.name;
        switch (d.kind) {
        case K::Standard:
        case K::Integer:
            p.type = d.kind == K::Standard ? ffgl::kTypeStandard : ffgl::kTypeInteger;
            p.defaultValue = d.defaultValue;
            p.minValue = d.minValue;
            p.maxValue = d.maxValue;
            reg.params.push_back(p);
            break;
        case K::Boolean:
            p.type = ffgl::kTypeBoolean;
            p.defaultValue = d.defaultValue > 0.5f ? 1.0f : 0.0f;
            reg.params.push_back(p);
            break;
        case K::Option: {
            p.type = ffgl::kTypeOption;
            p.defaultValue = d.defaultValue;
            p.elementNames = splitOptions(d.text);
            p.elementCount = static_cast<std::uint32_t>(p.elementNames.size());
            reg.params.push_back(p);
            break;
        }
        case K::Event:
            p.type = ffgl::kTypeEvent;
            reg.params.push_back(p);
            break;
        case K::Text:
            p.type = ffgl::kTypeText;
            p.defaultText = d.text;
            reg.params.push_back(p);
            break;
        case K::Colour: {
            const auto hsb = hsbFromRgb(d.defaultColour);
            constexpr std::uint32_t kComponents = hostIndexCount(K::Colour);
            static const char* const kSuffix[kComponents] = {"", "_saturation", "_brightness", "_alpha"};
            const std::uint32_t types[kComponents] = {ffgl::kTypeHue, ffgl::kTypeSaturation,
                                                      ffgl::kTypeBrightness, ffgl::kTypeAlpha};
            for (std::uint32_t c = 0; c < kComponents; ++c) {
                HostParam cp = p;
                cp.name = std::string(d.name) + kSuffix[c];
                cp.type = types[c];
                cp.defaultValue = c < 3 ? hsb[c] : 1.0f;
                reg.params.push_back(cp);
            }
            break;
        }
        case K::File:
            p.type = ffgl::kTypeFile;
            p.extensions.push_back(d.text);
            reg.params.push_back(p);
            break;
        }
        if (d.group && d.group[0])
            for (std::size_t h = first; h < reg.params.size(); ++h) reg.params[h].group = d.group;
    }
    HostParam fft;
    fft.name = "Audio FFT";
    fft.type = ffgl::kTypeBuffer;
    fft.elementCount = kAudioFftElements;
    fft.usage = ffgl::kUsageFFT;
    reg.spectrumHostIndex = static_cast<std::uint32_t>(reg.params.size());
    reg.params.push_back(fft);
    return reg;
}

}  // namespace fx
