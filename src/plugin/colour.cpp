/*
 * Converts packed colours to floats and to hue, saturation and brightness, and back; hsbFromRgb
 * starts from unpackRgb, while rgbFromHsb returns floats that packRgb can pack.
 */
#include "plugin/colour.h"

#include <algorithm>
#include <cmath>

namespace fx {

std::array<float, 3> unpackRgb(std::uint32_t rgb) {
    return {float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f,
            float(rgb & 0xFF) / 255.0f};
}

std::uint32_t packRgb(const std::array<float, 3>& rgb) {
    std::uint32_t out = 0;
    // Red is shifted in first and ends up in the top byte; 0.5 becomes 127.5 and rounds to 0x80.
    for (float f : rgb) out = out << 8 | std::uint32_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f));
    return out;
}

std::array<float, 3> hsbFromRgb(std::uint32_t rgb) {
    const auto [r, g, b] = unpackRgb(rgb);
    const float v = std::max({r, g, b});
    const float m = std::min({r, g, b});
    const float d = v - m;
    float hue = 0;
    // Greys have no hue and keep 0.
    if (d > 0.000001f) {
        if (v == r)
            hue = std::fmod((g - b) / d, 6.0f) / 6.0f;
        else if (v == g)
            hue = ((b - r) / d + 2.0f) / 6.0f;
        else
            hue = ((r - g) / d + 4.0f) / 6.0f;
        // With red the largest and blue above green the hue comes out negative: 0xFF0080 gives
        // about -0.084, wrapped to 0.916.
        if (hue < 0) hue += 1.0f;
    }
    const float sat = v > 0.000001f ? d / v : 0.0f;
    return {hue, sat, v};
}

std::array<float, 3> rgbFromHsb(float hue, float saturation, float brightness) {
    const float f = 6.0f * (hue - std::floor(hue));
    const float whole = std::floor(f);
    const float part = f - whole;
    // A tiny negative hue can round to a fraction of 1, giving f = 6; the remainder brings it back
    // to sector 0.
    const int sector = static_cast<int>(whole) % 6;
    const float v = brightness;
    const float p = v * (1.0f - saturation);
    const float q = v * (1.0f - saturation * part);
    const float t = v * (1.0f - saturation * (1.0f - part));
    switch (sector) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
    }
}

}  // namespace fx
