// Files written by the host itself, read from the shared folder at run time (never copied here).
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "slices/fs.h"
#include "slices/screen_setup.h"
#include "slices/slice_set.h"

namespace {

struct HostFile {
    const char* file;
    int screens;
    float width, height;
    std::size_t slices;
    std::size_t rectangular;
    std::size_t disabled;
    const char* firstName;
    const char* lastName;
    int lastScreen;
    std::size_t mostPoints;
};

const HostFile kHostFiles[] = {
    {"frog-disconnect.xml", 4, 1920, 1080, 8, 8, 0, "Slice", "LatCour", 4, 4},
    {"frog-scenofrog1.xml", 7, 1920, 1080, 15, 15, 0, "CompoDefaut", "Eye Jar", 7, 4},  // 4 masks dropped
    {"frog-totem-cerce.xml", 5, 1920, 1080, 12, 12, 0, "Compo", "Slice 1", 5, 4},
    {"frog-workshop.xml", 5, 1920, 1080, 14, 14, 0, "CompoDefaut", "Latcour", 5, 4},
    {"matzemayr-2-faces.xml", 4, 1920, 1080, 38, 7, 6, "BG", "Front Whole Canvas", 4, 27},
    {"matzemayr-decke-flaeche.xml", 1, 1920, 1080, 1, 1, 0, "Slice 2", "Slice 2", 1, 4},
    {"stoatworks-arena727-preferences.xml", 1, 1920, 1080, 1, 1, 0, "Slice", "Slice", 1, 4},
    {"stoatworks-arena727-preset.xml", 1, 2944, 1280, 3, 3, 0, "SL ", "trailer", 1, 4},
    {"tolchx-amk-definitivo.xml", 2, 4000, 8800, 27, 27, 0, "TOTEM R3", "VIP L1", 2, 4},
};

std::string hostFolder() { return std::string(SPLX_SHARED_DIR) + "/hostfiles"; }

// Said when skipping, so that a run without the shared folder shows why these tests did nothing.
std::string noHostFiles() {
    return "the host's own files are read from " + hostFolder() +
           ", which is absent (the shared folder beside the checkout is not there)";
}

TEST(SliceHostFiles, EachReadsAsTheScreenSetupItHolds) {
    if (!std::filesystem::is_directory(hostFolder())) GTEST_SKIP() << noHostFiles();
    for (const HostFile& h : kHostFiles) {
        SCOPED_TRACE(h.file);
        std::string text;
        ASSERT_EQ(fx::readWholeFile(hostFolder() + "/" + h.file, text, fx::kMaxPresetBytes),
                  fx::ReadResult::ok);
        fx::SliceSet set;
        ASSERT_TRUE(fx::readScreenSetup(text, set));
        EXPECT_EQ(set.screenCount, h.screens);
        EXPECT_EQ(set.compositionWidth, h.width);
        EXPECT_EQ(set.compositionHeight, h.height);
        EXPECT_TRUE(set.presetFile.empty());
        ASSERT_EQ(set.slices.size(), h.slices);
        std::size_t rectangular = 0, disabled = 0, mostPoints = 0;
        int screen = 1;
        for (const fx::SliceRecord& s : set.slices) {
            rectangular += s.rectangular;
            disabled += !s.enabled;
            mostPoints = std::max(mostPoints, s.points.size() / 2);
            EXPECT_GE(s.screen, screen) << s.name;  // file order is screen order
            screen = s.screen;
            EXPECT_FALSE(s.name.empty());
        }
        EXPECT_EQ(rectangular, h.rectangular);
        EXPECT_EQ(disabled, h.disabled);
        EXPECT_EQ(mostPoints, h.mostPoints);
        EXPECT_EQ(set.slices.front().name, h.firstName);
        EXPECT_EQ(set.slices.back().name, h.lastName);
        EXPECT_EQ(set.slices.back().screen, h.lastScreen);
    }
}

TEST(SliceHostFiles, OutlinesAsWritten) {
    if (!std::filesystem::is_directory(hostFolder())) GTEST_SKIP() << noHostFiles();
    const auto load = [](const char* file) {
        std::string text;
        fx::SliceSet set;
        EXPECT_EQ(fx::readWholeFile(hostFolder() + "/" + file, text, fx::kMaxPresetBytes),
                  fx::ReadResult::ok);
        EXPECT_TRUE(fx::readScreenSetup(text, set));
        return set;
    };
    // A slice cut from the composition, next to a screen-level mask that must not show up.
    const fx::SliceSet decke = load("matzemayr-decke-flaeche.xml");
    ASSERT_EQ(decke.slices.size(), 1u);
    EXPECT_EQ(decke.slices[0].points, (std::vector<float>{371, 176, 1920, 176, 1920, 1080, 371, 1080}));

    // A polygon takes its 27-point contour, not its bounding rectangle.
    const fx::SliceSet faces = load("matzemayr-2-faces.xml");
    const fx::SliceRecord& face = faces.slices.at(1);
    EXPECT_EQ(face.name, "Face Main");
    ASSERT_EQ(face.points.size(), 54u);
    EXPECT_EQ(face.points[0], 850.9090576171875f);
    EXPECT_EQ(face.points[1], 993.22314453125f);
    // The third screen is switched off in the host; its slices carry their own "Enabled" too.
    EXPECT_EQ(faces.slices.at(25).name, "BG 2");
    EXPECT_FALSE(faces.slices.at(25).enabled);

    // Rectangles the host stores rotated by -90 degrees are still rectangles.
    const fx::SliceSet amk = load("tolchx-amk-definitivo.xml");
    EXPECT_EQ(amk.slices.at(0).points.at(0), 3434.07373046875f);
    EXPECT_TRUE(amk.slices.at(0).rectangular);
}

TEST(SliceHostFiles, PreferencesPointerHoldsOnlyThePresetName) {
    if (!std::filesystem::is_directory(hostFolder())) GTEST_SKIP() << noHostFiles();
    std::string text;
    ASSERT_EQ(fx::readWholeFile(hostFolder() + "/matzemayr-prefs-pointer.xml", text, fx::kMaxPresetBytes),
              fx::ReadResult::ok);
    fx::SliceSet set;
    ASSERT_TRUE(fx::readScreenSetup(text, set));
    EXPECT_EQ(set.screenCount, 0);
    EXPECT_EQ(set.presetFile, "2 Faces");
    EXPECT_TRUE(set.slices.empty());
}

}  // namespace
