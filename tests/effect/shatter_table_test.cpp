// The pattern table in a real GL context: frames drawn from the table against the same frames
// computed per pixel (which the reference test holds to the formulas), and the table drawn again
// exactly when what it holds changes.
#include <cstdlib>
#include <memory>
#include <vector>

#include "effect/effect_fixture.h"
#include "effect/splinterix.h"
#include "headless/offscreen_target.h"
#include "support/gl_test.h"

namespace splx::test {
namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 136;
// The table's radii, crack normals and ring index come from arithmetic written differently from
// the per-pixel program's, so they round differently: a pixel right on a crack may fall to the
// shard on its other side. At most 0.1 % of the pixels may differ by more than 2/255; a stale or
// misaddressed table moves whole shards and cracks, thousands of pixels at this size.
constexpr int kMostPixelsApart = kWidth * kHeight / 1000;

// The pixels of two RGBA frames with a channel more than 2/255 apart.
int pixelsApart(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size()) return kWidth * kHeight;
    int apart = 0;
    for (std::size_t i = 0; i + 3 < a.size(); i += 4) {
        bool far = false;
        for (std::size_t c = 0; c < 4; ++c) far = far || std::abs(int(a[i + c]) - int(b[i + c])) > 2;
        apart += far ? 1 : 0;
    }
    return apart;
}

class ShatterTableTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (HasFatalFailure()) return;
        target_ = std::make_unique<OffscreenTarget>(kWidth, kHeight);
        core_.setFrameClock([](void* user) { return *static_cast<double*>(user); }, &now_);
    }
    void TearDown() override {
        core_.setFrameClock(nullptr, nullptr);
        target_.reset();
    }

    // One frame through the host's call, with its clean-state check.
    std::vector<std::uint8_t> frame(Splinterix& effect) {
        EXPECT_EQ(target_->process(effect), ffgl::kSuccess);
        for (const std::string& problem : target_->checkCleanState()) ADD_FAILURE() << problem;
        return target_->read();
    }

    std::unique_ptr<Splinterix> make(const std::vector<RowValue>& settings, bool table) {
        auto effect = std::make_unique<Splinterix>(core_.library(), core_.state());
        for (const RowValue& s : settings) setRow(effect->params(), s.row, s.value);
        effect->setTableInUse(table);
        const ffgl::Viewport viewport{0, 0, kWidth, kHeight};
        effect->setupGL(&viewport);
        return effect;
    }

    CoreLibrary core_;
    std::unique_ptr<OffscreenTarget> target_;
    double now_ = 1.0;  // s, the frames' clock: both instances of a comparison see the same times
};

TEST_F(ShatterTableTest, FramesFromTheTableMatchFramesComputedPerPixel) {
    using namespace fx::row;
    const std::vector<RowValue> cases[] = {
        {},
        {{Explode, 0.6f}, {Chromatic, 12}},
        {{Explode, 1}, {RadialCracks, 4}, {Irregularity, 1}},
        {{Explode, 1}, {RadialCracks, 48}, {CenterSize, 0.01f}, {RingSpacing, 0}, {RingDensity, 0.2f}},
        {{Explode, 0.3f}, {RingDensity, 0}, {RingSpacing, 1}, {CenterSize, 0.3f}},
        {{Rotate, 30}, {Hairlines, 1}, {ImpactX, -1}, {ImpactY, 1}, {Seed, 999}},
        {{Target, 1}, {Slices, 1}, {GridColumns, 5}, {GridRows, 3}, {GridGap, 6}, {Explode, 0.6f}},
        {{Explode, 0.5f}, {RingDensity, 0.1f}, {CenterSize, 0.2f}, {Zoom, 0.4f}, {Rotate, 30}},
    };
    int index = 0;
    for (const auto& settings : cases) {
        SCOPED_TRACE(testing::Message() << "case " << index++);
        auto fromTable = make(settings, true);
        auto perPixel = make(settings, false);
        for (int i = 0; i < 3; ++i) {
            now_ += 0.05;
            const auto expected = frame(*perPixel);
            EXPECT_LE(pixelsApart(frame(*fromTable), expected), kMostPixelsApart) << "frame " << i;
        }
        EXPECT_EQ(fromTable->table().fills(), 1u);
        EXPECT_EQ(perPixel->table().fills(), 0u);
        fromTable->teardownGL();
        perPixel->teardownGL();
    }
}

// What the table holds changes with a new pattern, the seed, the cracks, the rings and the boxes,
// and the table is drawn again then, and only then: each step's frame matches the per-pixel one.
TEST_F(ShatterTableTest, TableIsDrawnAgainExactlyWhenWhatItHoldsChanges) {
    using namespace fx::row;
    auto fromTable = make({{Explode, 0.4f}}, true);
    auto perPixel = make({{Explode, 0.4f}}, false);
    struct Step {
        const char* what;
        int row;  // -1: nothing changes; Hit: a press
        float value;
        std::uint64_t fills;
    };
    const Step steps[] = {
        {"first frame", -1, 0, 1},
        {"unchanged", -1, 0, 1},
        {"break front", Break, 0.6f, 1},
        {"shard rotation", Rotate, 20, 1},
        {"a hit with a new pattern", Hit, 0, 2},
        {"unchanged after the hit", -1, 0, 2},
        {"seed", Seed, 3, 3},
        {"radial cracks", RadialCracks, 30, 4},
        {"ring spacing", RingSpacing, 0.1f, 5},
        {"ring density", RingDensity, 0.2f, 6},
        {"impact", ImpactX, -0.5f, 7},
        {"boxes", Target, 1, 8},
        {"unchanged boxes", -1, 0, 8},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        for (Splinterix* effect : {fromTable.get(), perPixel.get()}) {
            if (s.row == Hit)
                press(effect->params(), Hit);
            else if (s.row >= 0)
                setRow(effect->params(), s.row, s.value);
        }
        now_ += 0.05;
        const auto expected = frame(*perPixel);
        EXPECT_LE(pixelsApart(frame(*fromTable), expected), kMostPixelsApart);
        EXPECT_EQ(fromTable->table().fills(), s.fills);
    }
    EXPECT_EQ(fromTable->timeline().patternCounter, 2);  // the clip's start and the press
    fromTable->teardownGL();
    perPixel->teardownGL();
}

}  // namespace
}  // namespace splx::test
