// Requests and slice snapshots against the boxes they make. No GL: a geometry without a box array
// builds its boxes and skips the upload.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "slicegeom/slice_geom.h"

namespace {

using fx::SliceBox;
using fx::SliceGeom;
using fx::SliceRecord;
using fx::SliceRequest;
using fx::SliceSet;

// Sets only the target and the view size; grid, filter and slice range keep their defaults unless
// a test changes them.
SliceRequest request(int target, int width, int height) {
    SliceRequest r;
    r.target = target;
    r.viewWidth = width;
    r.viewHeight = height;
    return r;
}

SliceRecord slice(std::string name, std::vector<float> points, bool rectangular = false, int screen = 1,
                  bool enabled = true) {
    // The record's order differs from the parameters': screen and enabled come before rectangular.
    // Swapping the two bools would still compile.
    return {std::move(name), screen, enabled, rectangular, std::move(points)};
}

// A w x h rectangle around (cx, cy) turned by `degrees`, in view pixels (y up), written in
// composition pixels (y down) of a composition the size of a view `viewHeight` high.
std::vector<float> turnedRectangle(float cx, float cy, float w, float h, float degrees, float viewHeight) {
    // The corners run counter-clockwise in the view from the bottom left, so the first side points
    // along `degrees` and becomes the expected axis. For 100 x 50 around (200, 150) at 30 degrees,
    // the corner (-50, -25) lands on (169.2, 103.35) and is written as (169.2, 196.65) for a view
    // 300 high.
    const float a = degrees * 3.14159265358979f / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    const float corners[4][2] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
    std::vector<float> points;
    for (const auto& k : corners) {
        points.push_back(cx + k[0] * c - k[1] * s);
        points.push_back(viewHeight - (cy + k[0] * s + k[1] * c));
    }
    return points;
}

void expectBoxes(const std::vector<SliceBox>& got, const std::vector<SliceBox>& want, const char* what) {
    // Fatal, because the loop below indexes both lists by the expected size.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        // Flattened so that a failure can name the field: 0 and 1 are the centre, 2 and 3 the
        // axis, 4 and 5 the half sizes.
        const float g[6] = {got[i].centre[0], got[i].centre[1], got[i].axis[0],
                            got[i].axis[1],   got[i].half[0],   got[i].half[1]};
        const float w[6] = {want[i].centre[0], want[i].centre[1], want[i].axis[0],
                            want[i].axis[1],   want[i].half[0],   want[i].half[1]};
        for (int c = 0; c < 6; ++c)
            EXPECT_NEAR(g[c], w[c], 1e-3f) << what << ", box " << i << ", field " << c;
    }
}

struct BoxCase {
    const char* what;
    SliceRequest request;
    std::shared_ptr<SliceSet> snapshot;  // may be null
    std::vector<SliceBox> boxes;
};

// With the composition size left at 0, outlines are taken at view scale and only y is flipped,
// which most of the cases below rely on.
std::shared_ptr<SliceSet> setOf(std::vector<SliceRecord> slices, float compWidth = 0, float compHeight = 0) {
    auto set = std::make_shared<SliceSet>();
    set->slices = std::move(slices);
    set->compositionWidth = compWidth;
    set->compositionHeight = compHeight;
    return set;
}

// A request that ends up with no box falls back to one box over the whole view, so many different
// causes below share wholeHd or whole400 as their result.
TEST(SliceGeomBoxes, RequestsAndSnapshotsGiveTheirBoxes) {
    const float c30 = std::cos(3.14159265358979f / 6), s30 = 0.5f;
    // With gap 10 a cell is (1000 - 40) / 3 = 320 wide and (500 - 30) / 2 = 235 high. The first
    // centre is therefore (10 + 160, 500 - 10 - 117.5) = (170, 372.5).
    SliceRequest grid = request(fx::Grid, 1000, 500);
    grid.gridGap = 10;
    // A gap this wide leaves no room for cells, so it is dropped and the view is split evenly into
    // cells of 100 x 50.
    SliceRequest hugeGap = request(fx::Grid, 300, 100);
    hugeGap.gridGap = 1e30f;
    // Comparisons with NaN are false, so a plain range check could let it through into the box
    // coordinates. The expected boxes are those of a gap of 0.
    SliceRequest nanGap = request(fx::Grid, 300, 100);
    nanGap.gridGap = std::nanf("");
    // Zero and negative counts are both raised to 1, so the single cell is the whole view.
    SliceRequest clamped = request(fx::Grid, 300, 100);
    clamped.gridColumns = 0;
    clamped.gridRows = -4;
    // The disabled slice in its snapshot takes no number, so 2 means the slice named "second". Its
    // y runs from 100 to 110, which puts the centre at 300 - 105 = 195.
    SliceRequest secondOn = request(fx::AdvancedOutput, 400, 300);
    secondOn.sliceFrom = 2;
    // One more than the two slices in its snapshot.
    SliceRequest beyond = request(fx::AdvancedOutput, 400, 300);
    beyond.sliceFrom = 3;
    SliceRequest filtered = request(fx::AdvancedOutput, 400, 300);
    filtered.nameFilter = "nothing";

    const std::vector<float> square = {10, 10, 30, 10, 30, 30, 10, 30};  // 20 x 20, y down
    const SliceBox wholeHd = {{960, 540}, {1, 0}, {960, 540}};
    const SliceBox whole400 = {{200, 150}, {1, 0}, {200, 150}};
    // The square's centre is (20, 20) with y down, so in a view 300 high it becomes y = 280.
    const SliceBox squareBox = {{20, 280}, {1, 0}, {10, 10}};  // square in a 400 x 300 view

    // The less obvious rows: the unmarked turned outline has half sizes 43.3 + 12.5 = 55.8 and 25
    // + 21.65 = 46.65. In the halved composition 200 x 100 shrinks to 100 x 50, centred at y = 540
    // - 25 = 515. Among the degenerate outlines, "line" encloses no area, "tiny" only half a
    // square pixel, and "two" has a third point so close to the second that two points remain.
    const std::vector<BoxCase> cases = {
        {"full frame", request(fx::FullFrame, 1920, 1080), setOf({slice("a", square, true)}), {wholeHd}},
        {"unknown target", request(7, 1920, 1080), nullptr, {wholeHd}},
        {"no snapshot", request(fx::AdvancedOutput, 1920, 1080), nullptr, {wholeHd}},
        {"empty snapshot", request(fx::AdvancedOutput, 1920, 1080), setOf({}), {wholeHd}},
        {"grid 3 x 2, gap 10",
         grid,
         nullptr,
         {{{170, 372.5f}, {1, 0}, {160, 117.5f}},
          {{500, 372.5f}, {1, 0}, {160, 117.5f}},
          {{830, 372.5f}, {1, 0}, {160, 117.5f}},
          {{170, 127.5f}, {1, 0}, {160, 117.5f}},
          {{500, 127.5f}, {1, 0}, {160, 117.5f}},
          {{830, 127.5f}, {1, 0}, {160, 117.5f}}}},
        {"grid gap too large tiles the view",
         hugeGap,
         nullptr,
         {{{50, 75}, {1, 0}, {50, 25}},
          {{150, 75}, {1, 0}, {50, 25}},
          {{250, 75}, {1, 0}, {50, 25}},
          {{50, 25}, {1, 0}, {50, 25}},
          {{150, 25}, {1, 0}, {50, 25}},
          {{250, 25}, {1, 0}, {50, 25}}}},
        {"grid gap not a number counts as none",
         nanGap,
         nullptr,
         {{{50, 75}, {1, 0}, {50, 25}},
          {{150, 75}, {1, 0}, {50, 25}},
          {{250, 75}, {1, 0}, {50, 25}},
          {{50, 25}, {1, 0}, {50, 25}},
          {{150, 25}, {1, 0}, {50, 25}},
          {{250, 25}, {1, 0}, {50, 25}}}},
        {"grid counts clamped to one cell", clamped, nullptr, {{{150, 50}, {1, 0}, {150, 50}}}},
        {"rectangle turned by 30 degrees",
         request(fx::AdvancedOutput, 400, 300),
         setOf({slice("r", turnedRectangle(200, 150, 100, 50, 30, 300), true)}),
         {{{200, 150}, {c30, s30}, {50, 25}}}},
        {"turned outline not marked rectangular gets its bounding box",
         request(fx::AdvancedOutput, 400, 300),
         setOf({slice("r", turnedRectangle(200, 150, 100, 50, 30, 300), false)}),
         {{{200, 150}, {1, 0}, {c30 * 50 + s30 * 25, s30 * 50 + c30 * 25}}}},
        {"five points give their bounding box",
         request(fx::AdvancedOutput, 400, 300),
         setOf({slice("p", {0, 0, 40, 0, 50, 20, 40, 40, 0, 40}, true)}),
         {{{25, 280}, {1, 0}, {25, 20}}}},
        {"halved composition, y flipped",
         request(fx::AdvancedOutput, 960, 540),
         setOf({slice("h", {0, 0, 200, 0, 200, 100, 0, 100}, true)}, 1920, 1080),
         {{{50, 515}, {1, 0}, {50, 25}}}},
        {"repeated point and closing copy",
         request(fx::AdvancedOutput, 400, 300),
         setOf({slice("d", {10, 10, 30, 10, 30, 10.01f, 30, 30, 10, 30, 10.02f, 10}, true)}),
         {squareBox}},
        {"degenerate outlines give no box, the rest keep their order",
         request(fx::AdvancedOutput, 400, 300),
         setOf({slice("line", {0, 0, 50, 50, 100, 100, 25, 25}, true), slice("tiny", {0, 0, 1, 0, 0, 1}),
                slice("two", {0, 0, 100, 100, 100.01f, 100.01f}), slice("sq", square, true)}),
         {squareBox}},
        {"only degenerate outlines give the whole view",
         request(fx::AdvancedOutput, 400, 300),
         setOf({slice("line", {0, 0, 50, 50, 100, 100})}),
         {whole400}},
        {"slices counted after the filters",
         secondOn,
         setOf({slice("off", {0, 0, 5, 0, 0, 5}, false, 1, false), slice("first", square),
                slice("second", {100, 100, 120, 100, 120, 110, 100, 110}, true)}),
         {{{110, 195}, {1, 0}, {10, 5}}}},
        {"sliceFrom beyond the count", beyond, setOf({slice("a", square), slice("b", square)}), {whole400}},
        {"nothing passes the filter", filtered, setOf({slice("a", square)}), {whole400}},
    };
    for (const BoxCase& c : cases) {
        // A new geometry for each row, so boxes from one case cannot pass for the result of the
        // next.
        SliceGeom geom;
        geom.build(c.request, c.snapshot.get());
        expectBoxes(geom.boxes(), c.boxes, c.what);
    }
}

TEST(SliceGeomBoxes, NeverMoreThan1024BoxesAndSkippedOutlinesDoNotCount) {
    SliceGeom geom;
    SliceRequest grid = request(fx::Grid, 640, 640);
    // 4096 cells of 10 x 10 are asked for. The first 1024 fill 1024 / 64 = 16 rows, so the last
    // box is column 64 of row 16, centred at x = 635 and 155 below the top.
    grid.gridColumns = grid.gridRows = 64;
    geom.build(grid, nullptr);
    ASSERT_EQ(geom.boxes().size(), fx::kMaxBoxes);
    // The last box is the right-most cell of the 16th row from the top.
    expectBoxes({geom.boxes().back()}, {{{635, 640 - 155}, {1, 0}, {5, 5}}}, "last cell");

    auto set = std::make_shared<SliceSet>();
    // Its three points lie on one line, so it gives no box. It comes first to show whether a
    // skipped outline uses up one of the 1024 places.
    set->slices.push_back(slice("degenerate", {0, 0, 1, 1, 2, 2}));
    for (int i = 0; i < 1100; ++i)
        set->slices.push_back(slice("s", {float(i), 0, float(i) + 4, 0, float(i), 4}));
    geom.build(request(fx::AdvancedOutput, 2000, 100), set.get());
    ASSERT_EQ(geom.boxes().size(), fx::kMaxBoxes);
    // Slice i spans x from i to i + 4, so its centre is i + 2; the first box must come from i = 0,
    // not from the degenerate outline.
    EXPECT_FLOAT_EQ(geom.boxes().front().centre[0], 2.0f);
    // The last box comes from i = 1023. Had the skipped outline been counted, it would be i = 1022
    // with its centre at 1024.
    EXPECT_FLOAT_EQ(geom.boxes().back().centre[0], 1023.0f + 2.0f);
}

// A screen of 0 means all screens, and a sliceTo of 0 or below means no upper bound. The range
// counts from 1, but `picked` holds indices into the slices, which count from 0.
struct PickCase {
    const char* what;
    int screen, sliceFrom, sliceTo;
    const char* filter;
    std::vector<std::uint32_t> picked;
};

// The order of the three stages shows in "left;right" with range 2 to 2: the filter keeps indices
// 0, 1, 4 and 5, and the second of those is 1. Were the range applied first, a filter could leave
// it empty.
TEST(SliceGeomPick, FiltersThenNumbersThenRange) {
    SliceSet set;
    const std::vector<float> tri = {0, 0, 10, 0, 0, 10};
    // Index 3 is disabled and appears in no result, although its name would match "left".
    set.slices = {slice("Stage Left", tri, false, 1), slice("upper right", tri, false, 2),
                  slice("Centre", tri, false, 1),     slice("LEFTY", tri, false, 2, false),
                  slice("far RIGHT", tri, false, 1),  slice("Lefthand", tri, false, 2),
                  slice("Back", tri, false, 2)};
    // Blanks around a term are cut off and empty terms are dropped, so a filter made of separators
    // picks the same slices as no filter.
    const std::vector<PickCase> cases = {
        {"no filter picks every enabled slice", 0, 0, 0, "", {0, 1, 2, 4, 5, 6}},
        {"separators and blanks only", 0, 0, 0, " ,;\t; , ", {0, 1, 2, 4, 5, 6}},
        {"terms trimmed, any case", 0, 0, 0, "Left ; RIGHT ,", {0, 1, 4, 5}},
        {"substring of a name", 0, 0, 0, "ENTR", {2}},
        {"screen 2 only", 2, 0, 0, "", {1, 5, 6}},
        {"second and third", 0, 2, 3, "", {1, 2}},
        {"second to the end", 0, 2, 0, "", {1, 2, 4, 5, 6}},
        {"negative upper bound means none", 0, 5, -3, "", {5, 6}},
        {"range counted after the filter", 0, 2, 2, "left;right", {1}},
        {"range counted after the screen", 2, 2, 0, "", {5, 6}},
        {"from beyond the count", 0, 7, 0, "", {}},
    };
    for (const PickCase& c : cases)
        EXPECT_EQ(SliceGeom::pickSlices(set, c.screen, c.sliceFrom, c.sliceTo, c.filter), c.picked) << c.what;
}

// Points 0.045 apart count as the same and points 0.06 apart do not. In the second case (0.06, 0)
// is only 0.03 from the dropped point but 0.06 from the last kept one, so it stays. Closing copies
// are removed repeatedly until the last point is clear of the first, yet a ring of one repeated
// point keeps that point.
TEST(SliceGeomRing, CleanRingDropsNearPointsAndTheClosingCopy) {
    const struct {
        const char* what;
        std::vector<float> in, out;
    } cases[] = {
        {"repeated point", {0, 0, 5, 0, 5, 0.04f, 5, 5}, {0, 0, 5, 0, 5, 5}},
        {"measured from the last kept point", {0, 0, 0.03f, 0, 0.06f, 0, 5, 5}, {0, 0, 0.06f, 0, 5, 5}},
        {"closing copies", {0, 0, 5, 0, 5, 5, 0, 0.04f, 0.045f, 0}, {0, 0, 5, 0, 5, 5}},
        {"one point repeated", {3, 3, 3, 3, 3.01f, 3}, {3, 3}},
        {"empty", {}, {}},
    };
    // Compared exactly: the points that stay must come through unchanged, neither averaged nor
    // rounded.
    for (const auto& c : cases) EXPECT_EQ(SliceGeom::cleanRing(c.in), c.out) << c.what;
}

// The sign is for the points as given, with y up: the same square gives 100 one way round and -100
// the other. Far out, the products of coordinates are near 1e12, where neighbouring floats are
// 65536 apart, so the sum needs more precision or coordinates taken relative to a nearby point.
TEST(SliceGeomRing, SignedAreaIsPositiveCounterClockwiseAndExactFarFromTheOrigin) {
    EXPECT_FLOAT_EQ(SliceGeom::signedArea({0, 0, 10, 0, 10, 10, 0, 10}), 100.0f);
    EXPECT_FLOAT_EQ(SliceGeom::signedArea({0, 0, 0, 10, 10, 10, 10, 0}), -100.0f);
    // A triangle of area 1 at a million pixels: a float sum would lose it entirely.
    EXPECT_FLOAT_EQ(SliceGeom::signedArea({1e6f, 1e6f, 1e6f + 2, 1e6f, 1e6f, 1e6f + 1}), 1.0f);
    // An empty ring has no first or last point to join, and its area has to come out as 0.
    EXPECT_FLOAT_EQ(SliceGeom::signedArea({}), 0.0f);
}

}  // namespace
