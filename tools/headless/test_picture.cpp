/*
 * Computes the test picture pixel by pixel from its size alone. Each pixel starts as the gradient
 * and is then overwritten by the bars, the rings and the checker board in that order, so the later
 * pattern wins where two overlap.
 */
#include "headless/test_picture.h"

#include <algorithm>
#include <cmath>

namespace splx {

Image makeTestPicture(int width, int height) {
    Image img;
    img.width = width;
    img.height = height;
    img.rgba.resize(std::size_t(width) * height * 4);
    static const std::uint8_t bars[7][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                            {235, 16, 235},  {235, 16, 16},  {16, 16, 235}};
    const float cx = width * 0.62f, cy = height * 0.45f;
    // A tenth of the shorter side: 960 by 540 gives 54, so the rings reach 3.2 * 54 = 172.8
    // pixels. The floor of 1 keeps the patterns from shrinking to nothing in tiny pictures.
    const float unit = std::max(1.0f, std::min(width, height) / 10.0f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;
            float r = 40 + 60 * v, g = 70 + 90 * v, b = 120 + 120 * v;  // sky gradient
            if (v < 0.28f) {                                            // colour bars along the bottom
                // u = 0.5 gives int(3.5) = 3, the fourth bar; the limit keeps rounding near u = 1
                // inside the table.
                const int bar = std::min(6, int(u * 7));
                r = bars[bar][0], g = bars[bar][1], b = bars[bar][2];
            }
            const float d = std::hypot(x - cx, y - cy) / unit;
            // The first half of every 0.8 step is coloured: d = 1.0 leaves 0.2 and is drawn, d =
            // 1.3 leaves 0.5 and is not.
            if (d < 3.2f && std::fmod(d, 0.8f) < 0.4f)
                r = 250, g = 150 + 40 * std::sin(d * 3), b = 40;  // rings
            if (u < 0.3f && v > 0.55f && v < 0.9f) {              // checker board
                // Squares are half a unit wide, and the parity of column plus row alternates them.
                const bool odd = (int(x / (unit * 0.5f)) + int(y / (unit * 0.5f))) & 1;
                r = g = b = odd ? 230.0f : 25.0f;
            }
            std::uint8_t* p = img.at(x, y);
            p[0] = std::uint8_t(std::clamp(r, 0.0f, 255.0f));
            p[1] = std::uint8_t(std::clamp(g, 0.0f, 255.0f));
            p[2] = std::uint8_t(std::clamp(b, 0.0f, 255.0f));
            p[3] = 255;
        }
    }
    return img;
}

}  // namespace splx
