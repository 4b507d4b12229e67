#pragma once
// The one colour conversion of the system: 0xRRGGBB colours and the hue, saturation and
// brightness (each 0..1) that the host's colour controls show.

#include <array>
#include <cstdint>

namespace fx {

// Red, green, blue (each 0..1) of 0xRRGGBB.
std::array<float, 3> unpackRgb(std::uint32_t rgb);
// 0xRRGGBB of red, green, blue (each clamped to 0..1, rounded to the nearest step).
std::uint32_t packRgb(const std::array<float, 3>& rgb);

// Hue, saturation, brightness of a 0xRRGGBB colour.
std::array<float, 3> hsbFromRgb(std::uint32_t rgb);
// Red, green, blue of a hue (any value; its fraction is used), saturation and brightness (0..1).
std::array<float, 3> rgbFromHsb(float hue, float saturation, float brightness);

}  // namespace fx
