// Slice boxes: the request applied to the current slices, grid cells or the whole view.
#include <algorithm>
#include <cmath>

#include "slicegeom/slice_geom.h"

namespace fx {

namespace {

// A larger request is clamped to this; kMaxBoxes can still end the grid sooner.
constexpr int kMaxGridCells = 64;        // per side
constexpr float kMinCellSize = 2.0f;     // px; below this the grid gap is dropped
constexpr float kMinPointStep = 0.05f;   // px; closer points are one point
constexpr float kMinContourArea = 1.0f;  // px²
// Lower bound for the divisor when a side is turned into a unit axis.
constexpr float kMinAxisLength = 0.0001f;

// Takes an unsigned byte so that the bytes of non-ASCII characters, 0x80 and up, do not turn
// negative and count as blank.
bool isBlank(unsigned char c) { return c <= 0x20; }
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Name-filter terms: pieces between ',' and ';', trimmed of blanks and control bytes, lower-cased.
std::vector<std::string> filterTerms(const std::string& filter) {
    std::vector<std::string> terms;
    std::size_t start = 0;
    // Runs one step past the end so that the last piece is closed like the others. " Left ;,RIGHT"
    // gives "left" and "right".
    for (std::size_t i = 0; i <= filter.size(); ++i) {
        if (i < filter.size() && filter[i] != ',' && filter[i] != ';') continue;
        std::size_t first = start, last = i;
        while (first < last && isBlank(static_cast<unsigned char>(filter[first]))) ++first;
        while (last > first && isBlank(static_cast<unsigned char>(filter[last - 1]))) --last;
        // Empty pieces are dropped, because an empty term would be found in every name.
        if (first < last) {
            std::string term(filter, first, last - first);
            for (char& c : term) c = lowerAscii(c);
            terms.push_back(std::move(term));
        }
        start = i + 1;
    }
    return terms;
}

// One term found anywhere in the name is enough. The terms must already be lower-cased; lowered is
// the caller's scratch string, reused from slice to slice.
bool nameMatches(const std::string& name, const std::vector<std::string>& terms, std::string& lowered) {
    lowered.assign(name);
    for (char& c : lowered) c = lowerAscii(c);
    for (const std::string& term : terms)
        if (lowered.find(term) != std::string::npos) return true;
    return false;
}

bool closerThanStep(const float* a, const float* b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1];
    return dx * dx + dy * dy < kMinPointStep * kMinPointStep;
}

// Each point is measured against the last one kept, not the last one read, so a run of tiny steps
// still yields a point once it has moved far enough. out is cleared first and must not be the
// storage behind points.
void cleanRingInto(const float* points, std::size_t pointCount, std::vector<float>& out) {
    out.clear();
    for (std::size_t i = 0; i < pointCount; ++i) {
        const float* p = points + 2 * i;
        if (!out.empty() && closerThanStep(p, out.data() + out.size() - 2)) continue;
        out.push_back(p[0]);
        out.push_back(p[1]);
    }
    // The ring closes by itself, so end points that repeat the first one are removed. At least one
    // point stays.
    while (out.size() > 2 && closerThanStep(out.data() + out.size() - 2, out.data()))
        out.resize(out.size() - 2);
}

// Shoelace sum, with the modulo joining the last point to the first. The corners (0,0), (4,0),
// (4,3), (0,3) give 12, and the reverse order gives -12. Summing in double limits the rounding
// error from large coordinates.
float areaOf(const float* points, std::size_t pointCount) {
    double sum = 0.0;
    for (std::size_t i = 0; i < pointCount; ++i) {
        const float* p = points + 2 * i;
        const float* q = points + 2 * ((i + 1) % pointCount);
        sum += double(p[0]) * double(q[1]) - double(q[0]) * double(p[1]);
    }
    return static_cast<float>(0.5 * sum);
}

}  // namespace

// sliceFrom and sliceTo count from 1 over the slices that pass the enabled, screen and name tests,
// not over the whole snapshot. With A disabled and B, C, D, E enabled, 2 to 3 picks C and D,
// returned as snapshot indices 2 and 3. A screen or sliceTo of zero or less sets no limit, and
// neither does a filter without terms.
std::vector<std::uint32_t> SliceGeom::pickSlices(const SliceSet& snapshot, int screen, int sliceFrom,
                                                 int sliceTo, const std::string& nameFilter) {
    const std::vector<std::string> terms = filterTerms(nameFilter);
    std::vector<std::uint32_t> picked;
    std::string lowered;
    std::int64_t number = 0;
    for (std::size_t i = 0; i < snapshot.slices.size(); ++i) {
        const SliceRecord& slice = snapshot.slices[i];
        if (!slice.enabled) continue;
        if (screen > 0 && slice.screen != screen) continue;
        if (!terms.empty() && !nameMatches(slice.name, terms, lowered)) continue;
        ++number;
        if (sliceTo > 0 && number > sliceTo) break;
        if (number >= sliceFrom) picked.push_back(static_cast<std::uint32_t>(i));
    }
    return picked;
}

std::vector<float> SliceGeom::cleanRing(const std::vector<float>& points) {
    std::vector<float> out;
    cleanRingInto(points.data(), points.size() / 2, out);
    return out;
}

float SliceGeom::signedArea(const std::vector<float>& points) {
    return points.size() < 2 ? 0.0f : areaOf(points.data(), points.size() / 2);
}

// A rectangle must come as four corners in order around it: the first side gives the axis and half
// width, the second the half height. Other contours get their upright bounding box and need at
// least one point.
void SliceGeom::addContour(const float* p, std::size_t pointCount, bool rectangle) {
    SliceBox box{};
    if (rectangle) {
        const float sideX = p[2] - p[0], sideY = p[3] - p[1];
        const float length = std::hypot(sideX, sideY);
        // A first side of no length gives a zero axis here instead of a division by zero.
        const float scale = std::max(length, kMinAxisLength);
        box.centre[0] = (p[0] + p[2] + p[4] + p[6]) / 4.0f;
        box.centre[1] = (p[1] + p[3] + p[5] + p[7]) / 4.0f;
        box.axis[0] = sideX / scale;
        box.axis[1] = sideY / scale;
        box.half[0] = length / 2.0f;
        box.half[1] = std::hypot(p[4] - p[2], p[5] - p[3]) / 2.0f;
    } else {
        float minX = p[0], maxX = p[0], minY = p[1], maxY = p[1];
        for (std::size_t i = 1; i < pointCount; ++i) {
            minX = std::min(minX, p[2 * i]);
            maxX = std::max(maxX, p[2 * i]);
            minY = std::min(minY, p[2 * i + 1]);
            maxY = std::max(maxY, p[2 * i + 1]);
        }
        box.centre[0] = (minX + maxX) / 2.0f;
        box.centre[1] = (minY + maxY) / 2.0f;
        box.axis[0] = 1.0f;
        box.axis[1] = 0.0f;
        box.half[0] = (maxX - minX) / 2.0f;
        box.half[1] = (maxY - minY) / 2.0f;
    }
    boxes_.push_back(box);
}

// Leaves at least one box. A target without usable slices, or a selection that drops them all,
// falls through to the box for the whole view.
void SliceGeom::build(const SliceRequest& request, const SliceSet* snapshot) {
    boxes_.clear();
    const float viewW = static_cast<float>(request.viewWidth);
    const float viewH = static_cast<float>(request.viewHeight);

    if (request.target == AdvancedOutput && snapshot && !snapshot->slices.empty()) {
        const std::vector<std::uint32_t> picked =
            pickSlices(*snapshot, request.screen, request.sliceFrom, request.sliceTo, request.nameFilter);
        // Composition pixels (y down) to view pixels (y up); a composition without a usable size
        // is taken to be the view itself.
        const bool scaleX = snapshot->compositionWidth > 1.0f;
        // Each axis is judged alone. With a 1920x1080 composition in a 960x540 view, the point
        // (100, 80) lands at (50, 500).
        const bool scaleY = snapshot->compositionHeight > 1.0f;
        const double factorX = scaleX ? double(viewW) / snapshot->compositionWidth : 1.0;
        const double compH = scaleY ? double(snapshot->compositionHeight) : double(viewH);
        const double factorY = scaleY ? double(viewH) / compH : 1.0;
        for (std::uint32_t index : picked) {
            if (boxes_.size() >= kMaxBoxes) break;
            const SliceRecord& slice = snapshot->slices[index];
            const std::size_t count = slice.points.size() / 2;
            viewPoints_.resize(count * 2);
            for (std::size_t i = 0; i < count; ++i) {
                viewPoints_[2 * i] = static_cast<float>(slice.points[2 * i] * factorX);
                viewPoints_[2 * i + 1] = static_cast<float>((compH - slice.points[2 * i + 1]) * factorY);
            }
            cleanRingInto(viewPoints_.data(), count, ringPoints_);
            const std::size_t kept = ringPoints_.size() / 2;
            // The area's sign depends on the winding, so only its size counts. The negated
            // comparison also rejects a NaN area, which a plain "less than" would let through.
            if (kept < 3 || !(std::fabs(areaOf(ringPoints_.data(), kept)) >= kMinContourArea)) continue;
            // The rectangular mark counts only while four corners remain after cleaning; otherwise
            // the slice gets its bounding box.
            addContour(ringPoints_.data(), kept, kept == 4 && slice.rectangular);
        }
    } else if (request.target == Grid) {
        const int columns = std::clamp(request.gridColumns, 1, kMaxGridCells);
        const int rows = std::clamp(request.gridRows, 1, kMaxGridCells);
        float gap = request.gridGap > 0.0f ? request.gridGap : 0.0f;  // NaN counts as no gap
        // There is a gap on both sides of every cell, hence one more gap than columns. A 1000 px
        // view with 4 columns and a gap of 20 gives cells of 225 px, starting at 20, 265, 510 and
        // 755.
        float cellW = (viewW - float(columns + 1) * gap) / float(columns);
        float cellH = (viewH - float(rows + 1) * gap) / float(rows);
        // One axis being too tight drops the gap on both. At 100 px, 10 columns and a gap of 9
        // leave 0.1 px per cell, so the cells become 10 px wide without gaps.
        if (!(cellW >= kMinCellSize && cellH >= kMinCellSize)) {
            gap = 0.0f;
            cellW = viewW / float(columns);
            cellH = viewH / float(rows);
        }
        for (int r = 0; r < rows && boxes_.size() < kMaxBoxes; ++r) {
            // y points up in the view, so the first row hangs from the top edge and later rows go
            // down.
            const float top = viewH - gap - float(r) * (gap + cellH);
            for (int k = 0; k < columns && boxes_.size() < kMaxBoxes; ++k) {
                const float x0 = gap + float(k) * (gap + cellW);
                // Starts at the top left and runs right, so addContour takes the horizontal side
                // as the axis.
                const float cell[8] = {x0, top, x0 + cellW, top, x0 + cellW, top - cellH, x0, top - cellH};
                addContour(cell, 4, true);
            }
        }
    }

    if (boxes_.empty()) {
        const float whole[8] = {0.0f, viewH, viewW, viewH, viewW, 0.0f, 0.0f, 0.0f};
        addContour(whole, 4, true);
    }
    // Comes last because it copies boxes_ as it stands, including the whole-view box.
    uploadBoxes();
}

}  // namespace fx
