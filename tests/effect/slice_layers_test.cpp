// Layers with slice setups of their own: instances of the effect in one process, each on its own
// "Preset File" (or the host's own setup), drawn in turn as a host drives its layers, every frame
// read back.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "effect/effect_fixture.h"
#include "plugin/host_log.h"
#include "slices/slice_service.h"
#include "slices/slice_test_support.h"
#include "support/gl_test.h"

namespace splx::test {
namespace {

using namespace std::chrono_literals;
using splx_test::writeFile;

constexpr int kWidth = 96, kHeight = 54;

// A screen setup whose composition is the view, with one rectangular slice (y down).
std::string setupWithBox(const std::string& name, int x, int y, int w, int h) {
    const auto v = [](int px, int py) {
        return "<v x=\"" + std::to_string(px) + "\" y=\"" + std::to_string(py) + "\"/>";
    };
    const std::string slice = "<Slice><Params name=\"Common\"><Param name=\"Name\" value=\"" + name +
                              "\"/></Params><InputRect>" + v(x, y) + v(x + w, y) + v(x + w, y + h) +
                              v(x, y + h) + "</InputRect></Slice>";
    return splx_test::setupWithLayers(slice, "<CurrentCompositionTextureSize width=\"" +
                                                 std::to_string(kWidth) + "\" height=\"" +
                                                 std::to_string(kHeight) + "\"/>");
}
// The left and the right box: far enough apart that a break in one never reaches the other.
const std::string kLeftSetup = setupWithBox("Left", 2, 2, 40, 50);
const std::string kRightSetup = setupWithBox("Right", 54, 2, 40, 50);

enum class Drawn { Left, Right, Both, Neither };

const char* name(Drawn d) {
    switch (d) {
    case Drawn::Left: return "left box";
    case Drawn::Right: return "right box";
    case Drawn::Both: return "both boxes (the whole view)";
    default: return "nothing";
    }
}

class SliceLayers : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        if (!HasFatalFailure()) useRanges(*host_);
        splx_test::useHome(home_.path());
    }

    void* add(const std::string& presetText) {
        void* instance = instance_ ? host_->instantiate(kWidth, kHeight) : makeInstance(kWidth, kHeight);
        EXPECT_NE(instance, nullptr);
        setRow(instance, fx::row::Target, 1);  // "Each Slice"
        setRow(instance, fx::row::Slices, 0);  // "Advanced Output"
        setPreset(instance, presetText);
        return instance;
    }
    void setRow(void* instance, int row, float value) {
        EXPECT_TRUE(host_->setFloat(instance, firstHostIndex(row), value));
    }
    void setPreset(void* instance, const std::string& text) {
        EXPECT_TRUE(host_->setText(instance, firstHostIndex(fx::row::PresetFile), text.c_str()));
    }

    // Draws one frame of instance and tells which box shows a break: pixels changed inside each
    // box, away from its edges.
    Drawn draw(void* instance) {
        EXPECT_EQ(frame(instance), ffgl::kSuccess);
        const Image out = host_->readOutput();
        int left = 0, right = 0;
        for (int y = 8; y < kHeight - 8; ++y)
            for (int x = 6; x < 38; ++x) {
                left += channelDiff(out.at(x, y), picture_.at(x, y)) != 0;
                right += channelDiff(out.at(x + 52, y), picture_.at(x + 52, y)) != 0;
            }
        const int enough = 32 * (kHeight - 16) / 4;
        if (left > enough) return right > enough ? Drawn::Both : Drawn::Left;
        if (right == 0) return Drawn::Neither;
        return right > enough && left == 0 ? Drawn::Right : Drawn::Both;
    }

    // Frames until instance draws `wanted` (the worker loads in the background), at most 5 s.
    bool settle(void* instance, Drawn wanted) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (draw(instance) == wanted) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    splx_test::TempDir home_;
};

// Two layers, two setups, frames in turn for well over a worker poll: each shows its own slices
// on every frame.
TEST_F(SliceLayers, TwoLayersShowTheirOwnSetupsOnEveryFrame) {
    const std::string leftFile = home_ / "left.xml", rightFile = home_ / "right.xml";
    writeFile(leftFile, kLeftSetup, 1000);
    writeFile(rightFile, kRightSetup, 1000);
    // The host's own setup, found through Documents, is the left one too.
    writeFile(home_ / "Documents/Resolume Arena/Preferences/AdvancedOutput.xml", kLeftSetup, 1000);
    struct Case {
        const char* what;
        std::string first;  // "Preset File" of the first layer; the second is on the right file
    };
    const Case cases[] = {{"two files", leftFile}, {"the host's setup and a file", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* a = add(c.first);
        void* b = add(rightFile);
        ASSERT_TRUE(settle(a, Drawn::Left));
        ASSERT_TRUE(settle(b, Drawn::Right));
        for (int round = 0; round < 40; ++round) {
            const Drawn da = draw(a), db = draw(b);
            EXPECT_EQ(da, Drawn::Left) << "round " << round << ": first layer drew " << name(da);
            EXPECT_EQ(db, Drawn::Right) << "round " << round << ": second layer drew " << name(db);
            std::this_thread::sleep_for(30ms);
        }
        // A path change in one layer: the other keeps its own slices on every frame meanwhile.
        setPreset(b, leftFile);
        for (int round = 0; round < 10; ++round) EXPECT_EQ(draw(a), Drawn::Left) << "round " << round;
        EXPECT_TRUE(settle(b, Drawn::Left));
        host_->deinstantiate(b);
        host_->deinstantiate(a);
        instance_ = nullptr;
    }
}

// "Preset File" reaches the layer's source trimmed; "Reload Slices" reloads it; a layer whose
// file holds no setup breaks the whole view, as when no slice is found.
TEST_F(SliceLayers, PresetFileAndReloadOfOneLayer) {
    const std::string path = home_ / "show.xml";
    writeFile(path, kLeftSetup, 1000);
    void* a = add(" \t" + path + " \r\n");
    ASSERT_TRUE(settle(a, Drawn::Left));

    writeFile(path, kRightSetup, 1000);  // same stamp: seen only after a reload press
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(draw(a), Drawn::Left);
        std::this_thread::sleep_for(30ms);
    }
    host_->press(a, firstHostIndex(fx::row::ReloadSlices));
    EXPECT_TRUE(settle(a, Drawn::Right));

    const std::string broken = home_ / "broken.xml";
    writeFile(broken, "<ScreenSetup", 1000);
    setPreset(a, broken);
    EXPECT_TRUE(settle(a, Drawn::Both));
}

std::vector<std::string> gLogLines;
void recordLogLine(const char* line) { gLogLines.emplace_back(line); }

// A file a layer asked for that cannot be read, or that holds no screen setup, is said once in the
// host's log (not every cycle, not every frame); a layer whose file loads says nothing.
TEST_F(SliceLayers, AFileThatCannotBeUsedIsSaidOnceInTheHostLog) {
    gLogLines.clear();
    module_.setLogCallback(&recordLogLine);
    const std::string good = home_ / "good.xml", missing = home_ / "missing.xml",
                      broken = home_ / "broken.xml";
    writeFile(good, kLeftSetup, 1000);
    writeFile(broken, "<Composition/>", 1000);
    void* a = add(good);
    ASSERT_TRUE(settle(a, Drawn::Left));
    EXPECT_TRUE(gLogLines.empty());

    struct Case {
        std::string path;
        const char* says;
    };
    const Case cases[] = {{missing, ": cannot be read"}, {broken, ": not a screen setup"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        gLogLines.clear();
        setPreset(a, c.path);
        ASSERT_TRUE(settle(a, Drawn::Both));
        // Long enough for several worker cycles: a failed load is said once it fails again.
        const auto until = std::chrono::steady_clock::now() + 2500ms;
        while (std::chrono::steady_clock::now() < until && gLogLines.empty()) {
            EXPECT_EQ(draw(a), Drawn::Both);
            std::this_thread::sleep_for(20ms);
        }
        for (int i = 0; i < 60; ++i) {
            EXPECT_EQ(draw(a), Drawn::Both);
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_EQ(gLogLines.size(), 1u);
        EXPECT_EQ(gLogLines[0].rfind("VyrFX Splinterix: Each Slice: " + c.path + c.says, 0), 0u)
            << gLogLines[0];
    }
    module_.setLogCallback(nullptr);
}

// More setups in use than the service holds: the 17th layer breaks the whole view, as when no
// slice is found, and gets its own slices once another layer's setup is no longer used.
TEST_F(SliceLayers, SeventeenthSetupBreaksTheWholeView) {
    std::vector<void*> layers;
    for (std::size_t i = 0; i <= fx::kMaxSliceSources; ++i) {
        const std::string path = home_ / ("layer " + std::to_string(i) + ".xml");
        writeFile(path, kLeftSetup, 1000);
        layers.push_back(add(path));
    }
    for (std::size_t i = 0; i < fx::kMaxSliceSources; ++i) EXPECT_TRUE(settle(layers[i], Drawn::Left)) << i;
    void* last = layers.back();
    gLogLines.clear();
    module_.setLogCallback(&recordLogLine);
    for (int round = 0; round < 5; ++round) EXPECT_EQ(draw(last), Drawn::Both);
    module_.setLogCallback(nullptr);
    ASSERT_EQ(gLogLines.size(), 1u);  // said once, not every frame
    EXPECT_NE(gLogLines[0].find("Each Slice: more than 16 slice setups"), std::string::npos) << gLogLines[0];

    host_->deinstantiate(layers[3]);  // that layer's setup may now make room
    EXPECT_TRUE(settle(last, Drawn::Left));
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (i != 3 && layers[i] != instance_) host_->deinstantiate(layers[i]);
}

}  // namespace
}  // namespace splx::test
