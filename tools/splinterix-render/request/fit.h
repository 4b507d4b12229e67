#pragma once
// How an input of another shape than the render fills the frame: whole, with transparent bars
// (fit, the default: nothing of the picture is lost and nothing is distorted), covering the frame
// with its overhang cut off (fill), or stretched to it (stretch).

#include <string_view>

#include "headless/host.h"

namespace splx {

enum class Fit { Fit, Fill, Stretch };

bool fitFromName(std::string_view name, Fit& fit);
const char* fitName(Fit fit);

// Where a picture of sourceWidth x sourceHeight goes in a frame of width x height: scaled to
// scaledWidth x scaledHeight with its corner at (x, y) of the frame; negative x or y: cut off.
struct Placement {
    int scaledWidth = 0, scaledHeight = 0, x = 0, y = 0;
    bool fillsFrame(int width, int height) const { return scaledWidth == width && scaledHeight == height; }
};
// Shapes within 1% of the frame's are stretched: a bar or a cut of a pixel or two helps no one.
Placement placePicture(int sourceWidth, int sourceHeight, int width, int height, Fit fit);

// The picture given the frame's shape without resampling it (the plug-in scales its input to the
// frame): transparent bars added (premultiplied zeros), or its overhang cut off.
void shapePicture(Image& picture, int width, int height, Fit fit);

}  // namespace splx
