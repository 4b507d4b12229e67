/*
 * Works out how a picture meets a frame of another shape. Both geometry functions compare the two
 * aspects and then change one side: placePicture gives the scaled size and corner within the
 * frame, while shapePicture pads or crops the pixels at their own scale. Either leaves the picture
 * to be stretched when the shapes nearly agree.
 */
#include "splinterix-render/request/fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace splx {

namespace {

constexpr double kStretchTolerance = 0.01;

struct FitName {
    const char* name;
    Fit fit;
};
constexpr FitName kFitNames[] = {{"fit", Fit::Fit}, {"fill", Fit::Fill}, {"stretch", Fit::Stretch}};

}  // namespace

bool fitFromName(std::string_view name, Fit& fit) {
    for (const FitName& f : kFitNames)
        if (name == f.name) {
            fit = f.fit;
            return true;
        }
    return false;
}

const char* fitName(Fit fit) {
    for (const FitName& f : kFitNames)
        if (f.fit == fit) return f.name;
    return "fit";
}

Placement placePicture(int sourceWidth, int sourceHeight, int width, int height, Fit fit) {
    Placement p{width, height, 0, 0};
    if (fit == Fit::Stretch || sourceWidth < 1 || sourceHeight < 1) return p;
    const double sourceAspect = double(sourceWidth) / sourceHeight, aspect = double(width) / height;
    if (std::fabs(sourceAspect / aspect - 1.0) < kStretchTolerance) return p;
    // Fit scales by the smaller of the two factors, fill by the larger.
    const bool byWidth = (sourceAspect > aspect) == (fit == Fit::Fit);
    // 200x100 in a 100x100 frame: fit keeps the width and gives height 50 at y 25; fill keeps the
    // height and gives width 200 at x -50.
    if (byWidth) {
        p.scaledHeight = std::max(1, int(std::lround(width / sourceAspect)));
        p.y = (height - p.scaledHeight) / 2;
    } else {
        p.scaledWidth = std::max(1, int(std::lround(height * sourceAspect)));
        p.x = (width - p.scaledWidth) / 2;
    }
    return p;
}

void shapePicture(Image& picture, int width, int height, Fit fit) {
    if (fit == Fit::Stretch || picture.width < 1 || picture.height < 1) return;
    // The frame's shape at the picture's own scale.
    const double aspect = double(width) / height;
    int w = picture.width, h = picture.height;
    const bool wider = double(w) / h > aspect;
    if (wider == (fit == Fit::Fit))
        h = std::max(1, int(std::lround(w / aspect)));
    else
        w = std::max(1, int(std::lround(h * aspect)));
    // Compares the whole-pixel result, so rounding counts too.
    if (std::fabs(double(w) / picture.width * picture.height / h - 1.0) < kStretchTolerance) return;
    Image shaped{w, h, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h) * 4, 0)};
    // The picture's corner in the new one; negative: cut off.
    const int x0 = (w - picture.width) / 2, y0 = (h - picture.height) / 2;
    // Copies the overlap alone. 100x50 filling a square makes w 50 and x0 -25, so columns 25 to 74
    // are kept; rows outside the picture stay zero.
    for (int y = std::max(0, y0); y < std::min(h, y0 + picture.height); ++y) {
        const int fromX = std::max(0, x0), toX = std::min(w, x0 + picture.width);
        std::copy_n(picture.at(fromX - x0, y - y0), std::size_t(toX - fromX) * 4, shaped.at(fromX, y));
    }
    picture = std::move(shaped);
}

}  // namespace splx
