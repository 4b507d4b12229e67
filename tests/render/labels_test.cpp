// The captions of sheets and strips: text drawn with the system's font into a band of a picture,
// read back pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "splinterix-render/write/labels.h"

namespace splx::test {
namespace {

constexpr std::uint8_t kUnderneath[4] = {10, 200, 30, 128};

Image filledPicture(int width, int height) {
    Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) std::copy_n(kUnderneath, 4, &image.rgba[i]);
    return image;
}

// Where a caption drew: its light pixels, and the columns from the first to the last pixel that
// is not the band's own colour (that of its top left corner, always in the margin).
struct Ink {
    int pixels = 0;
    int left = 1 << 30, right = -1;
};

Ink inkIn(const Image& image, const LabelBox& box) {
    Ink ink;
    const std::uint8_t* band = image.at(box.x, image.height - 1 - box.top);
    for (int y = box.top; y < box.top + box.height; ++y)
        for (int x = box.x; x < box.x + box.width; ++x) {
            const std::uint8_t* p = image.at(x, image.height - 1 - y);
            ink.pixels += p[0] >= 128;
            if (std::equal(p, p + 4, band)) continue;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
        }
    return ink;
}

// Whether every pixel outside the box is as it was.
bool untouchedOutside(const Image& image, const LabelBox& box) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const int fromTop = image.height - 1 - y;
            const bool inside =
                x >= box.x && x < box.x + box.width && fromTop >= box.top && fromTop < box.top + box.height;
            if (!inside && !std::equal(kUnderneath, kUnderneath + 4, image.at(x, y))) return false;
        }
    return true;
}

class Labels : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = defaultLabelFont();
        ASSERT_FALSE(path.empty()) << "no DejaVu Sans here: install fonts-dejavu-core";
        std::string error;
        ASSERT_TRUE(font.open(path, error)) << error;
    }

    // Draws text at 14 pixels into a 200x21 band under a 200x40 picture.
    Image drawn(const std::string& text, int width = 200) {
        Image image = filledPicture(width, 61);
        font.draw(image, box(width), text, 14);
        return image;
    }
    static LabelBox box(int width) { return {0, 40, width, 21}; }

    LabelFont font;
};

// The band is opaque and whole, the text is written in it and nothing outside it changes.
TEST_F(Labels, ACaptionIsWrittenInItsBandAndNowhereElse) {
    struct Case {
        const char* what;
        std::string text;
        int width;
    } cases[] = {
        {"a caption", "Tone=Ice, Seed=2", 200},
        {"one too wide for its band", "Preset File=a-very-long-name-of-a-screen-setup.xml", 120},
        {"broken UTF-8", "Seed=\xC3", 200},
        {"other scripts", "Preset File=Bühne – ΣΩ.xml", 200},
        {"nothing", "", 200},
    };
    for (const Case& c : cases) {
        const Image image = drawn(c.text, c.width);
        EXPECT_TRUE(untouchedOutside(image, box(c.width))) << c.what;
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(image.at(x, y)[3], 255) << c.what << " at " << x << "," << y;
        const Ink ink = inkIn(image, box(c.width));
        if (c.text.empty()) {
            EXPECT_EQ(ink.pixels, 0);
            continue;
        }
        EXPECT_GT(ink.pixels, 20) << c.what;
        EXPECT_GE(ink.left, 2) << c.what << ": the text keeps a margin";
        EXPECT_LE(ink.right, c.width - 3) << c.what << ": the text keeps a margin";
    }
}

// A font draws words, not boxes: other texts give other pixels, a longer text runs further, a
// text cut to its band ends near the band's end.
TEST_F(Labels, TheTextIsTheCaptionsOwn) {
    const Image ice = drawn("Tone=Ice"), gold = drawn("Tone=Gold"), twice = drawn("Tone=Ice, Tone=Ice");
    EXPECT_NE(ice.rgba, gold.rgba);
    const Ink one = inkIn(ice, box(200)), two = inkIn(twice, box(200));
    EXPECT_EQ(one.left, two.left);
    EXPECT_GT(two.right - two.left, 2 * (one.right - one.left));
    EXPECT_GT(two.pixels, 2 * one.pixels - one.pixels / 4);

    // Cut text ends in an ellipsis that keeps the margin, wherever the band ends.
    for (int width : {90, 101, 120, 133, 150}) {
        const Ink cut = inkIn(drawn("Preset File=a-very-long-name-of-a-screen-setup.xml", width), box(width));
        EXPECT_GT(cut.right, width - 20) << width << " wide: the text fills its band";
        EXPECT_LE(cut.right, width - 3) << width << " wide";
    }
    EXPECT_EQ(drawn("Seed=\xC3").rgba, drawn("Seed=\xEF\xBF\xBD").rgba) << "a broken byte reads as U+FFFD";
}

// A long value is cut in the middle: a path keeps its start and its file's name.
TEST_F(Labels, ALongValueIsCutInTheMiddleKeepingTheFileName) {
    const std::string path =
        "Preset File=/home/vj/Documents/Resolume Arena/Presets/Advanced Output/stage.xml";
    for (int width : {200, 260, 320}) {
        const std::string shown = font.fitted(path, width, 14);
        SCOPED_TRACE(shown);
        EXPECT_NE(shown.find("\u2026"), std::string::npos);
        EXPECT_TRUE(shown.ends_with("/stage.xml"));
        EXPECT_TRUE(shown.starts_with("Pre"));
        EXPECT_EQ(drawn(path, width).rgba, drawn(shown, width).rgba) << "drawn as fitted";
    }
    EXPECT_EQ(font.fitted("Tone=Ice", 200, 14), "Tone=Ice");
    // Without a path, the middle goes evenly.
    const std::string cut =
        font.fitted("Name Filter=left-left-left-left-left|right-right-right-right", 160, 14);
    EXPECT_TRUE(cut.starts_with("Name")) << cut;
    EXPECT_TRUE(cut.ends_with("right")) << cut;
}

// What DejaVu Sans lacks comes from a CJK font (fonts-wqy-zenhei); what no font has is named.
TEST_F(Labels, CharactersTheFontLacksComeFromAFallbackOrAreNamed) {
    const std::string japanese = "Name Filter=\xE8\x88\x9E\xE5\x8F\xB0";  // 舞台, "stage"
    const Image boxes = drawn(japanese);
    EXPECT_NE(font.missingCharacters().find("U+821E"), std::string::npos) << font.missingCharacters();
    const std::vector<std::string> fallbacks = fallbackLabelFonts();
    ASSERT_FALSE(fallbacks.empty()) << "no CJK font here: install fonts-wqy-zenhei";
    LabelFont withFallback;
    std::string error;
    ASSERT_TRUE(withFallback.open(defaultLabelFont(), error)) << error;
    ASSERT_TRUE(withFallback.addFallback(fallbacks[0]));
    Image image = filledPicture(200, 61);
    withFallback.draw(image, box(200), japanese, 14);
    EXPECT_EQ(withFallback.missingCharacters(), "");
    EXPECT_NE(image.rgba, boxes.rgba) << "glyphs, not the missing-glyph boxes";
    // The two characters differ from each other, as boxes would not.
    Image one = filledPicture(200, 61), other = filledPicture(200, 61);
    withFallback.draw(one, box(200), "\xE8\x88\x9E", 14);
    withFallback.draw(other, box(200), "\xE5\x8F\xB0", 14);
    EXPECT_NE(one.rgba, other.rgba);
}

// One size for all captions of a picture: the largest at which all of them fit, else none.
TEST_F(Labels, TheSizeIsTheLargestAtWhichEveryCaptionFits) {
    const std::vector<std::string> captions = {"Tone=Original, Seed=1", "Tone=Ice, Seed=2"};
    EXPECT_EQ(font.sizeToFit(captions, 2000, 30), 30);
    const int narrow = font.sizeToFit(captions, 150, 30);
    EXPECT_GE(narrow, kMinLabelPixels);
    EXPECT_LT(narrow, 30);
    EXPECT_LT(font.sizeToFit(captions, 150, narrow + 1), narrow + 1) << "one size larger does not fit";
    Image image = filledPicture(150, 40);
    font.draw(image, {0, 0, 150, 40}, captions[0], narrow);
    EXPECT_LE(inkIn(image, {0, 0, 150, 40}).right, 150 - 3) << "it fits at that size, margins kept";
    EXPECT_EQ(font.sizeToFit(captions, 30, 30), 0);
}

TEST(LabelFonts, AFileThatIsNoFontIsRefusedWithTheReason) {
    const struct Case {
        std::string path;
        const char* says;
    } cases[] = {
        {"/nonexistent/font.ttf", "cannot open the font"},
        {std::string(SPLX_SOURCE_DIR) + "/README.md", "not a font FreeType reads"},
    };
    for (const Case& c : cases) {
        LabelFont font;
        std::string error;
        EXPECT_FALSE(font.open(c.path, error)) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_FALSE(font.isOpen());
    }
}

}  // namespace
}  // namespace splx::test
