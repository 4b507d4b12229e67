// When the boxes are rebuilt, and the GPU lifetime around it. Needs a context for the box array.
#include <memory>
#include <string>

#include "slicegeom/slice_geom.h"
#include "support/gl_test.h"

namespace splx::test {
namespace {

// Loads the GL functions but builds no program: these tests look at the return value of update,
// the key and the boxes, and draw nothing.
class SliceGeomCache : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(gl_.load());
    }
};

// Sets that differ in nothing but their generation, so a rebuild between two of them can only come
// from that number.
fx::SliceSetPtr generation(std::uint32_t g) {
    auto set = std::make_shared<fx::SliceSet>();
    set->generation = g;
    return set;
}

fx::SliceRequest gridRequest() {
    fx::SliceRequest r;
    r.target = fx::Grid;
    r.sliceFrom = 1;
    r.viewWidth = 1920;
    r.viewHeight = 1080;
    return r;
}

// One request runs through all the steps and each step edits what the previous one left, so the
// order of the table matters.
TEST_F(SliceGeomCache, RebuildsExactlyWhenTheKeyChanges) {
    fx::SliceGeom geom;
    geom.initGpu();
    const auto gen7 = generation(7), gen8 = generation(8);

    struct Step {
        const char* what;
        void (*change)(fx::SliceRequest&);
        // Points at one of the local snapshots, which therefore have to be declared before the
        // table and outlive it.
        const fx::SliceSetPtr* snapshot;
        bool rebuilt;
        void (*check)(const fx::SliceGeom&) = nullptr;
    };
    const fx::SliceSetPtr none;
    // The key holds the gap with two decimals: 10.001 and 10.004 both read 10.00, so the second
    // does not rebuild. An unusable view size leaves the key alone, which is why going back to
    // 1280 x 720 finds the old key and does not rebuild either.
    const Step steps[] = {
        {"first update", [](fx::SliceRequest&) {}, &gen7, true,
         [](const fx::SliceGeom& g) { EXPECT_EQ(g.key(), "7|1|0|1|0|3|2|0.00|1920|1080|"); }},
        {"same request again", [](fx::SliceRequest&) {}, &gen7, false},
        {"filter set", [](fx::SliceRequest& r) { r.nameFilter = "Left"; }, &gen7, true},
        {"filter case change", [](fx::SliceRequest& r) { r.nameFilter = "left"; }, &gen7, true},
        {"unchanged filter", [](fx::SliceRequest&) {}, &gen7, false},
        {"new generation", [](fx::SliceRequest&) {}, &gen8, true},
        {"gap 10.001", [](fx::SliceRequest& r) { r.gridGap = 10.001f; }, &gen8, true},
        {"gap 10.004 keeps two decimals", [](fx::SliceRequest& r) { r.gridGap = 10.004f; }, &gen8, false},
        {"view size change", [](fx::SliceRequest& r) { r.viewWidth = 1280, r.viewHeight = 720; }, &gen8, true,
         [](const fx::SliceGeom& g) {
             // Top-left cell of a 3 x 2 grid with gap 10.004 on 1280 x 720.
             ASSERT_EQ(g.boxes().size(), 6u);
             // Three columns have four gaps around them: (1280 - 40.016) / 6 = 206.664. The gap is
             // 10.004 because this rebuild takes the request as it now stands.
             EXPECT_NEAR(g.boxes()[0].half[0], (1280.0f - 4 * 10.004f) / 6.0f, 1e-3f);
             // Down from the top edge by one gap and half a cell: 720 - 10.004 - 172.497 =
             // 537.499.
             EXPECT_NEAR(g.boxes()[0].centre[1], 720.0f - 10.004f - (720.0f - 3 * 10.004f) / 4.0f, 1e-3f);
         }},
        {"0 x 0 view ignored", [](fx::SliceRequest& r) { r.viewWidth = 0, r.viewHeight = 0; }, &gen8, false},
        {"negative height ignored", [](fx::SliceRequest& r) { r.viewWidth = 1280, r.viewHeight = -720; },
         &gen8, false},
        {"back to the last built", [](fx::SliceRequest& r) { r.viewHeight = 720; }, &gen8, false},
        {"no snapshot is generation 0", [](fx::SliceRequest&) {}, &none, true},
        {"long filter", [](fx::SliceRequest& r) { r.nameFilter = std::string(600, 'x'); }, &none, true},
        {"long filter differing at its end",
         [](fx::SliceRequest& r) { r.nameFilter = std::string(599, 'x') + "y"; }, &none, true},
    };

    fx::SliceRequest request = gridRequest();
    for (const Step& step : steps) {
        // A copy, so that update cannot change what it is compared with.
        const std::vector<fx::SliceBox> before = geom.boxes();
        step.change(request);
        EXPECT_EQ(geom.update(request, *step.snapshot), step.rebuilt) << step.what;
        if (!step.rebuilt) {
            EXPECT_EQ(geom.boxes().size(), before.size()) << step.what;
        }
        if (step.check) {
            // The checks do not know their step, so the trace adds its name to their failures.
            SCOPED_TRACE(step.what);
            step.check(geom);
        }
    }
    // The last 601 characters are the separator and the whole 600-character filter; a shortened
    // filter would make the last two steps share a key.
    EXPECT_EQ(geom.key().substr(geom.key().size() - 601), "|" + std::string(599, 'x') + "y");
    geom.releaseGpu();
}

TEST_F(SliceGeomCache, LifetimeDecidesWhetherUpdateRuns) {
    fx::SliceGeom geom;
    const fx::SliceRequest request = gridRequest();
    const fx::SliceSetPtr none;
    // Without initGpu, update refuses and builds nothing, whereas build called directly works
    // without GL.
    EXPECT_FALSE(geom.update(request, none)) << "before initGpu";
    EXPECT_TRUE(geom.boxes().empty());

    geom.initGpu();
    EXPECT_TRUE(geom.update(request, none));
    EXPECT_FALSE(geom.update(request, none));
    EXPECT_EQ(geom.boxes().size(), 6u);

    geom.releaseGpu();
    EXPECT_TRUE(geom.boxes().empty());
    // The key outlives the boxes, so a matching key alone does not mean that boxes exist.
    EXPECT_FALSE(geom.key().empty()) << "release keeps the key";
    EXPECT_FALSE(geom.update(request, none)) << "after releaseGpu";
    geom.releaseGpu();  // a second release is harmless

    geom.initGpu();
    // initGpu has to clear the key; otherwise the unchanged request would match it and the boxes
    // would stay empty.
    EXPECT_TRUE(geom.key().empty());
    EXPECT_TRUE(geom.update(request, none)) << "same request after a new initGpu";
    EXPECT_EQ(geom.boxes().size(), 6u);
    // Also covers the second releaseGpu above, which must not have raised a GL error.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    geom.releaseGpu();
}

}  // namespace
}  // namespace splx::test
