/*
 * Feeds small XML texts, built in memory, to the screen setup reader and checks the slice set that
 * comes back; the number parser and the comparison of two sets are also tested directly. A typical
 * text grows from the inside out: vertices() writes the points, slice() wraps them in an element,
 * setupWithLayers() puts that into a setup, and read() parses it for the checks. Tables of cases
 * put a label or the input itself into the failure message. One test switches the process-wide
 * locale and has to put it back, because vertices() formats its numbers through it.
 */
#include <clocale>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "slice_test_support.h"
#include "slices/decimal.h"
#include "slices/screen_setup.h"
#include "slices/slice_set.h"

namespace {

using splx_test::rectSlice;
using splx_test::setupWithLayers;

// Returns the set whatever the outcome, so a caller expecting failure can ignore it. The check is
// an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
fx::SliceSet read(const std::string& text, bool expected = true) {
    fx::SliceSet set;
    EXPECT_EQ(fx::readScreenSetup(text, set), expected) << text;
    return set;
}

std::string vertices(const std::vector<float>& xy) {
    std::string out;
    // Written as i + 1 < size() because size() - 1 would wrap around on an empty list. An odd last
    // value is left out.
    for (std::size_t i = 0; i + 1 < xy.size(); i += 2)
        out += "<v x=\"" + std::to_string(xy[i]) + "\" y=\"" + std::to_string(xy[i + 1]) + "\"/>";
    return out;
}

// A slice element of kind "Slice" with an optional rectangle and contour.
std::string slice(const std::string& rect, const std::string& contour = "", const std::string& params = "") {
    // The params go straight under the slice element, ahead of the outlines. An empty rect or
    // contour leaves its element out altogether, so a case that needs an empty <InputRect/> has to
    // spell out its own XML.
    std::string s = "<Slice>" + params;
    if (!rect.empty()) s += "<InputRect>" + rect + "</InputRect>";
    if (!contour.empty()) s += "<InputContour><points>" + contour + "</points></InputContour>";
    return s + "</Slice>";
}

TEST(ScreenSetup, ReadsScreensSlicesAndSizes) {
    const std::string text =
        "<XmlState><ScreenSetup name=\"ScreenSetup\" presetFile=\"Main &amp; Side\">"
        "<CurrentCompositionTextureSize width=\"1920\" height=\"1080.5\"/>"
        "<screens>"
        "<Screen name=\"A\"><layers>" +
        rectSlice("Left", 0, 0) +
        "<Polygon><Params name=\"Common\"><Param name=\"Enabled\" value=\"0\"/></Params>"
        "<InputContour><points>" +
        vertices({10, 10, 60, 10, 35, 40}) +
        "</points></InputContour></Polygon>"
        "</layers></Screen>"
        "<Screen name=\"B\"><layers>" +
        rectSlice("Right", 200, 100) +
        "</layers></Screen>"
        "</screens></ScreenSetup></XmlState>";
    // Slices from both screens land in one flat list in file order, with screens numbered from 1.
    // The disabled polygon stays in the list and keeps its place there.
    const fx::SliceSet set = read(text);
    EXPECT_EQ(set.presetFile, "Main & Side");
    EXPECT_EQ(set.compositionWidth, 1920.0f);
    EXPECT_EQ(set.compositionHeight, 1080.5f);
    EXPECT_EQ(set.screenCount, 2);
    EXPECT_TRUE(set.sourcePath.empty());
    EXPECT_EQ(set.generation, 0u);
    ASSERT_EQ(set.slices.size(), 3u);

    EXPECT_EQ(set.slices[0].name, "Left");
    EXPECT_EQ(set.slices[0].screen, 1);
    EXPECT_TRUE(set.slices[0].enabled);
    EXPECT_TRUE(set.slices[0].rectangular);
    EXPECT_EQ(set.slices[0].points, (std::vector<float>{0, 0, 100, 0, 100, 50, 0, 50}));

    EXPECT_EQ(set.slices[1].name, "Polygon 2");  // generated from the kind
    EXPECT_FALSE(set.slices[1].enabled);
    EXPECT_FALSE(set.slices[1].rectangular);
    EXPECT_EQ(set.slices[1].points, (std::vector<float>{10, 10, 60, 10, 35, 40}));

    EXPECT_EQ(set.slices[2].name, "Right");
    EXPECT_EQ(set.slices[2].screen, 2);
}

TEST(ScreenSetup, TextsThatAreNoScreenSetup) {
    // The next two texts differ by one space: 15 bytes are refused and 16 are accepted, which pins
    // the shortest text the reader takes.
    read("<ScreenSetup />", false);  // 15 bytes
    read("<ScreenSetup  />", true);
    // Complete screens and slices do not count without a ScreenSetup element around them.
    read("<XmlState><screens><Screen><layers>" + rectSlice("A", 0, 0) +
             "</layers></Screen></screens></XmlState>",
         false);
    // Seventy elements open inside the setup and none closes; the reader has to turn this down.
    std::string deep = "<ScreenSetup>";
    for (int i = 0; i < 70; ++i) deep += "<e>";
    read(deep, false);
}

TEST(ScreenSetup, HalfWrittenFileIsNoScreenSetup) {
    // The host caught mid-write: the setup element never closes, so the read must not stand in for
    // the complete file with only the slices written so far.
    const std::string whole = setupWithLayers(rectSlice("A", 0, 0) + rectSlice("B", 200, 0));
    // Cuts 30 characters after the start of the first slice tag found, long before the setup
    // closes.
    read(whole.substr(0, whole.find("<Slice>", 10) + 30), false);
    // A single missing character at the end is enough to refuse the text.
    read(whole.substr(0, whole.size() - 1), false);
    // "</XmlState>" has 11 characters, so cutting 5 leaves "</XmlS". The setup inside is already
    // closed by then, and both slices must come through.
    const std::string wrapped = "<XmlState>" + whole + "</XmlState>";
    EXPECT_EQ(read(wrapped.substr(0, wrapped.size() - 5)).slices.size(), 2u);  // only the wrapper is cut
}

TEST(ScreenSetup, SlicesNeedAScreenFirst) {
    const std::string text = "<ScreenSetup><layers>" + rectSlice("Early", 0, 0) +
                             "</layers><screens><Screen><layers>" + rectSlice("Late", 0, 0) +
                             "</layers></Screen></screens></ScreenSetup>";
    // The layers element ahead of the screens has no screen to belong to, so its slice is passed
    // over while the read as a whole still succeeds.
    const fx::SliceSet set = read(text);
    ASSERT_EQ(set.slices.size(), 1u);
    EXPECT_EQ(set.slices[0].name, "Late");
}

// Which outline a slice gets: a contour of at least 3 points goes before the rectangle, a shorter
// one falls back to it, and a slice left with fewer than 3 points is not added.
TEST(ScreenSetup, OutlineSource) {
    const std::string rect = vertices({0, 0, 100, 0, 100, 50, 0, 50});
    struct Case {
        const char* what;
        std::string slice;
        // Number of points expected after reading; 0 means that no slice may come out at all.
        std::size_t points;
        bool rectangular;
    };
    // In the closing-point case the fifth point lies 0.0005 from the first, counts as the same
    // point and goes, leaving 4. With 3 points the repeat stays, since dropping it would leave 2
    // and so no slice.
    const Case cases[] = {
        {"a contour of 5 wins over the rectangle", slice(rect, vertices({0, 0, 9, 0, 9, 9, 5, 12, 0, 9})), 5,
         false},
        {"a contour of 2 leaves the rectangle", slice(rect, vertices({0, 0, 9, 0})), 4, true},
        {"a repeated closing point is dropped",
         slice("", vertices({0, 0, 100, 0, 100, 50, 0, 50, 0.0005f, 0})), 4, true},
        {"not from 3 points", slice("", vertices({0, 0, 100, 0, 0, 0})), 3, false},
        {"fewer than 3 points: no slice", slice(vertices({0, 0, 100, 0})), 0, false},
        {"empty InputRect still counts, the later one is ignored",
         "<Slice><InputRect/><InputRect>" + rect + "</InputRect></Slice>", 0, false},
        {"vertices anywhere inside the list", "<Slice><InputRect><g>" + rect + "</g></InputRect></Slice>", 4,
         true},
        {"only direct children of the slice are lists",
         "<Slice><Warper><InputRect>" + rect + "</InputRect></Warper></Slice>", 0, false},
    };
    for (const Case& c : cases) {
        const fx::SliceSet set = read(setupWithLayers(c.slice));
        ASSERT_EQ(set.slices.size(), c.points ? 1u : 0u) << c.what;
        if (!c.points) continue;
        // points is a flat x, y list, hence two floats for a point.
        EXPECT_EQ(set.slices[0].points.size(), 2 * c.points) << c.what;
        EXPECT_EQ(set.slices[0].rectangular, c.rectangular) << c.what;
    }
}

// Masks are dropped both as a rectSlice of kind "Mask" and as a bare element, and they use up no
// number. A generated number is the slice's place among those kept: "Named" is 1, so the unnamed
// ones become 2 and 3 despite the masks between them.
TEST(ScreenSetup, MasksAndGeneratedNames) {
    const std::string unnamed = slice(vertices({0, 0, 10, 0, 10, 10}));
    const std::string text =
        setupWithLayers(rectSlice("Named", 0, 0) + rectSlice("M", 0, 0, "Mask") + unnamed + "<Mask>" +
                        vertices({0, 0, 1, 0, 1, 1}) + "</Mask>" + unnamed);
    const fx::SliceSet set = read(text);
    ASSERT_EQ(set.slices.size(), 3u);
    EXPECT_EQ(set.slices[0].name, "Named");
    EXPECT_EQ(set.slices[1].name, "Slice 2");
    EXPECT_EQ(set.slices[2].name, "Slice 3");
}

// The first Param of a given name that has a value or a default settles it, and value goes before
// default. An empty value settles it too: an empty Name blocks "Later" and gives the generated
// name, while a Name with neither attribute lets the next one supply "Dflt".
TEST(ScreenSetup, NameAndEnabledParams) {
    struct Case {
        const char* params;
        const char* name;
        bool enabled;
    };
    // "0", "False" and the empty text switch a slice off. The match is exact, so "FALSE" and "no"
    // leave it on.
    const Case cases[] = {
        {"<Param name=\"Enabled\" value=\"FALSE\"/>", "Slice 1", true},
        {"<Param name=\"Enabled\" value=\"0\"/>", "Slice 1", false},
        {"<Param name=\"Enabled\" value=\"False\"/>", "Slice 1", false},
        {"<Param name=\"Enabled\" value=\"\"/>", "Slice 1", false},
        {"<Param name=\"Enabled\" value=\"no\"/>", "Slice 1", true},
        {"<Param name=\"Enabled\" default=\"0\"/>", "Slice 1", false},
        {"<Param name=\"Enabled\" value=\"1\" default=\"0\"/><Param name=\"Enabled\" value=\"0\"/>",
         "Slice 1", true},
        {"<Param name=\"Name\" value=\"First\"/><Param name=\"Name\" value=\"Second\"/>", "First", true},
        {"<Param name=\"Name\" value=\"\"/><Param name=\"Name\" value=\"Later\"/>", "Slice 1", true},
        {"<Param name=\"Name\"/><Param name=\"Name\" default=\"Dflt\"/>", "Dflt", true},
        {"<Param value=\"0\"/>", "Slice 1", true},
    };
    const std::string rect = vertices({0, 0, 10, 0, 10, 10, 0, 10});
    for (const Case& c : cases) {
        // The <Params> wrapper puts each Param two levels below the slice, the deepest place where
        // it still counts.
        const fx::SliceSet set =
            read(setupWithLayers(slice(rect, "", std::string("<Params>") + c.params + "</Params>")));
        ASSERT_EQ(set.slices.size(), 1u) << c.params;
        EXPECT_EQ(set.slices[0].name, c.name) << c.params;
        EXPECT_EQ(set.slices[0].enabled, c.enabled) << c.params;
    }
    // A Param deeper than two levels below the slice belongs to something else.
    const fx::SliceSet nested = read(setupWithLayers(
        slice(rect, "", "<Warper><Params><Param name=\"Name\" value=\"Deep\"/></Params></Warper>")));
    EXPECT_EQ(nested.slices.at(0).name, "Slice 1");
}

TEST(ScreenSetup, VertexValues) {
    // Of nine vertices three remain. Infinite, NaN and too large coordinates drop the whole
    // vertex: -1e6 is refused, 999999 is kept. So does a missing x or y. Text that is no number
    // reads as 0, so "abc" gives the point (0, 999999), and "12px" gives 12.
    const std::string text = setupWithLayers(
        "<Slice><InputContour>"
        "<v x=\"1e7\" y=\"0\"/><v x=\"inf\" y=\"0\"/><v x=\"nan\" y=\"0\"/><v x=\"0\" y=\"-1e6\"/>"
        "<v x=\"1.5\" y=\"2\"/><v x=\"abc\" y=\"999999\"/><v x=\"12px\" y=\" 3\"/><v x=\"+4\"/><v y=\"4\"/>"
        "</InputContour></Slice>");
    const fx::SliceSet set = read(text);
    ASSERT_EQ(set.slices.size(), 1u);
    EXPECT_EQ(set.slices[0].points, (std::vector<float>{1.5f, 2, 0, 999999, 12, 3}));

    // 300 points go in and 256 stay, which makes 512 floats. The first ones are kept: index 510 is
    // the x of point 255, and x was set to the point's own number.
    std::vector<float> many;
    for (int i = 0; i < 300; ++i) {
        many.push_back(float(i));
        many.push_back(float(i % 7));
    }
    const fx::SliceSet big = read(setupWithLayers(slice(vertices(many))));
    ASSERT_EQ(big.slices.size(), 1u);
    EXPECT_EQ(big.slices[0].points.size(), 512u);
    EXPECT_EQ(big.slices[0].points[510], 255.0f);
}

TEST(ScreenSetup, RectangleTest) {
    // Builds a four-sided outline from (500, 500) with u along the width and v along the height.
    // With skew 0 the two are at right angles; a skew turns v further, so 100 x 100 at 10 degrees
    // has its far side shifted by about 17 pixels.
    const auto rotated = [](double w, double h, double degrees, double skew) {
        const double a = degrees * std::numbers::pi / 180, s = skew * std::numbers::pi / 180;
        const double ux = std::cos(a), uy = std::sin(a);
        const double vx = -std::sin(a + s), vy = std::cos(a + s);
        const double x0 = 500, y0 = 500;
        return vertices({float(x0), float(y0), float(x0 + w * ux), float(y0 + w * uy),
                         float(x0 + w * ux + h * vx), float(y0 + w * uy + h * vy), float(x0 + h * vx),
                         float(y0 + h * vy)});
    };
    struct Case {
        const char* what;
        std::string rect;
        bool rectangular;
    };
    // The last case sets the tolerance from the other side: corners up to 0.4 pixels off a true
    // 100 x 50 rectangle still pass.
    const Case cases[] = {
        {"100 x 50 rotated by 30 degrees", rotated(100, 50, 30, 0), true},
        {"100 x 100 skewed by 10 degrees", rotated(100, 100, 0, 10), false},
        {"a side shorter than half a pixel", rotated(100, 0.4, 0, 0), false},
        {"a trapezoid", vertices({0, 0, 100, 0, 90, 50, 10, 50}), false},
        {"rounded host coordinates", vertices({0, 0, 100.3f, 0.2f, 100, 50.4f, 0.1f, 49.8f}), true},
    };
    for (const Case& c : cases) {
        const fx::SliceSet set = read(setupWithLayers(slice(c.rect)));
        ASSERT_EQ(set.slices.size(), 1u) << c.what;
        EXPECT_EQ(set.slices[0].rectangular, c.rectangular) << c.what;
    }
}

TEST(ScreenSetup, SliceLimit) {
    std::string layers;
    // Three points are the fewest that make a slice. The 4 slices beyond the limit are dropped
    // without failing the read, and the name of the last one kept shows that the first 4096
    // stayed.
    for (int i = 0; i < 4100; ++i) layers += slice(vertices({0, 0, 10, 0, 10, 10}));
    const fx::SliceSet full = read(setupWithLayers(layers));
    ASSERT_EQ(full.slices.size(), fx::kMaxSlices);
    EXPECT_EQ(full.slices.back().name, "Slice 4096");
}

TEST(ScreenSetup, DecimalNumbers) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        double value;
    };
    // The longest valid start of the text counts and the rest is ignored: "  -2.25e1x" gives
    // -22.5, "1e" gives 1, "0x10" stops at the x and gives 0. Leading spaces and one sign are
    // allowed, but nothing may stand between sign and digits. Too large goes to infinity, too
    // small to 0.
    const Case cases[] = {
        {"1.5", 1.5},   {"  -2.25e1x", -22.5},
        {"+3", 3},      {"+-3", 0},
        {"- 3", 0},     {".5", 0.5},
        {"7.", 7},      {"1e", 1},
        {"0x10", 0},    {"abc", 0},
        {"", 0},        {"1,5", 1},
        {"1e400", inf}, {"-1e400", -inf},
        {"1e-400", 0},  {"Infinity", inf},
        {"-inf", -inf},
    };
    for (const Case& c : cases) EXPECT_EQ(fx::readDecimal(c.text), c.value) << c.text;
    // NaN is unequal to itself, so it cannot sit in the table above.
    EXPECT_TRUE(std::isnan(fx::readDecimal("nan")));
}

TEST(ScreenSetup, NumbersIgnoreTheProcessLocale) {
    // Built first: to_string itself follows the locale.
    const std::string text = setupWithLayers(slice(vertices({0, 0, 1.5f, 0, 1.5f, 2.5f})),
                                             "<CurrentCompositionTextureSize width=\"1.5\" height=\"2\"/>");
    // Locale names differ between systems; the first one that can be set is used and stays active
    // for the read below.
    const char* const commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "de_DE"};
    const char* found = nullptr;
    for (const char* name : commaLocales)
        if (std::setlocale(LC_ALL, name)) {
            found = name;
            break;
        }
    // None installed: build one where the system has the locale sources.
    splx_test::TempDir localeDir;
    // The build is tried only when nothing was found. LOCPATH has to be set before setlocale, as
    // it tells the C library where to look for the new locale.
    if (!found &&
        std::system(
            ("localedef -i de_DE -f UTF-8 '" + localeDir.path() + "/de_DE.UTF-8' >/dev/null 2>&1").c_str()) ==
            0) {
        ::setenv("LOCPATH", localeDir.path().c_str(), 1);
        if (std::setlocale(LC_ALL, "de_DE.UTF-8")) found = "de_DE.UTF-8";
    }
    if (!found) GTEST_SKIP() << "no locale with a decimal comma available";
    // Guards the test itself: under a locale with a decimal point, the read would succeed without
    // proving anything.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    const fx::SliceSet set = read(text);
    // Put back before the checks, since the locale holds for the whole process. Left in place, a
    // later vertices() would write 1.5 as "1,500000", which reads as 1.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(set.compositionWidth, 1.5f);
    EXPECT_EQ(set.slices.at(0).points[2], 1.5f);
}

// Two sets count as the same when composition size, source path and the slices' name, screen,
// enabled state and points agree. Generation, preset file, screen count and the rectangular flag
// may differ.
TEST(SameSlices, WhatTakesPart) {
    fx::SliceSet base;
    base.compositionWidth = 1920;
    base.compositionHeight = 1080;
    base.sourcePath = "/p.xml";
    base.slices.push_back(fx::SliceRecord{"A", 1, true, true, {0, 0, 10, 0, 10, 10, 0, 10}});

    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(fx::SliceSet&);
        bool same;
    };
    const Case cases[] = {
        {"unchanged", [](fx::SliceSet&) {}, true},
        {"generation, preset, screens, rectangular",
         [](fx::SliceSet& s) {
             s.generation = 7;
             s.presetFile = "x";
             s.screenCount = 3;
             s.slices[0].rectangular = false;
         },
         true},
        {"a moved point", [](fx::SliceSet& s) { s.slices[0].points[3] += 0.5f; }, false},
        {"one point fewer", [](fx::SliceSet& s) { s.slices[0].points.resize(6); }, false},
        {"name", [](fx::SliceSet& s) { s.slices[0].name = "B"; }, false},
        {"screen", [](fx::SliceSet& s) { s.slices[0].screen = 2; }, false},
        {"enabled", [](fx::SliceSet& s) { s.slices[0].enabled = false; }, false},
        {"composition", [](fx::SliceSet& s) { s.compositionHeight = 1081; }, false},
        {"source path", [](fx::SliceSet& s) { s.sourcePath = "/q.xml"; }, false},
        {"one slice more", [](fx::SliceSet& s) { s.slices.push_back(s.slices[0]); }, false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that changes do not add up.
        fx::SliceSet other = base;
        c.change(other);
        EXPECT_EQ(fx::sameSlices(base, other), c.same) << c.what;
        // Asked both ways round, because the answer must not depend on the order. With one slice
        // more, for example, the longer list is once on the right and once on the left.
        EXPECT_EQ(fx::sameSlices(other, base), c.same) << c.what;
    }
    // Sizes are compared as floats, so a set with a NaN size does not even equal itself.
    fx::SliceSet nan = base;
    nan.compositionWidth = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(fx::sameSlices(nan, nan));
    EXPECT_TRUE(fx::sameSlices(fx::SliceSet{}, fx::SliceSet{}));
}

}  // namespace
