// The box pass drawn in a real GL context: a debug body writes the box frame into a float target.
#include <array>
#include <cmath>
#include <utility>

#include "slicegeom/slice_geom.h"
#include "support/gl_test.h"

namespace splx::test {
namespace {

using Texel = std::array<float, 4>;
// Cleared into all four channels before a draw. Box quantities read back here are half-integer
// offsets, non-negative indices or positive sizes, so an exact -7 marks a pixel that no quad
// reached.
constexpr float kUntouched = -7.0f;

// uShow 0: (vQ, vIdx); 1: (vHalf, vP); 2: vFrame.
const char* const kDebugBody = R"GLSL(
uniform int uShow;
out vec4 oCol;
void main() {
    if (uShow == 0) oCol = vec4(vQ, vIdx);
    else if (uShow == 1) oCol = vec4(vHalf, vP);
    else oCol = vFrame;
}
)GLSL";

// Builds the debug program once per test. A test then calls makeTarget, initGpu, build and draw in
// that order, because draw needs the framebuffer and the size that makeTarget stores.
class SliceGeomDraw : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // looked up here before GL is touched.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(gl_.load());
        std::string error;
        // The debug body reads vQ, vIdx, vHalf, vP and vFrame without declaring them, so the
        // pass's own header has to come first.
        const std::string fragment = std::string(fx::SliceGeom::kQuadBoxFragmentHeader) + kDebugBody;
        ASSERT_TRUE(fx::buildProgram(program_, fx::kGlslPreamble, fx::SliceGeom::kQuadBoxVertexBody, fragment,
                                     &error))
            << error;
    }
    void TearDown() override {
        fx::release(program_);
        // Both names stay 0 when a test stops before makeTarget; the checks then avoid a call
        // through a GL pointer that may not have been loaded.
        if (fbo_) glDeleteFramebuffers(1, &fbo_);
        if (texture_) glDeleteTextures(1, &texture_);
    }

    // Call once per test: the stored names are overwritten, and TearDown deletes just the pair it
    // finds. The ASSERT at the end returns from this helper, not from the test.
    void makeTarget(int width, int height) {
        width_ = width, height_ = height;
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        // A 32-bit float format stores values such as -47.5 or 960 as they are; a normalised
        // format would clamp them to 0..1. The contents are undefined until draw clears them.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    }

    // Clears the target, draws every box with the given grow and reads the whole target back.
    std::vector<float> draw(fx::SliceGeom& geom, int show, float grow = 0.0f) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glViewport(0, 0, width_, height_);
        glClearColor(kUntouched, kUntouched, kUntouched, kUntouched);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program_.name);
        // glUniform calls act on the program in use, so this has to follow glUseProgram. uView is
        // the target size in pixels, the same size the request was built with.
        glUniform2f(fx::uniformLocation(program_, "uView"), float(width_), float(height_));
        glUniform1i(fx::uniformLocation(program_, "uShow"), show);
        geom.drawBoxes(fx::SliceGeom::locateUniforms(program_), grow);
        glUseProgram(0);
        std::vector<float> pixels(std::size_t(width_) * height_ * 4);
        // Reads the framebuffer bound at the top of this method. A texel is 16 bytes, so the
        // default row alignment adds no padding and the vector can be indexed without gaps.
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_FLOAT, pixels.data());
        // GL keeps an error until it is asked for, so a failure in the earlier initGpu or build
        // also shows up here.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return pixels;
    }
    // Row 0 is the bottom row, as glReadPixels delivers it. In a 64 wide target, pixel (35, 40)
    // starts at float (40 * 64 + 35) * 4 = 10380.
    Texel at(const std::vector<float>& pixels, int x, int y) const {
        const float* p = &pixels[(std::size_t(y) * width_ + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    // The remaining fields keep their defaults; the grid test below counts on those being 3
    // columns, 2 rows and no gap.
    static fx::SliceRequest viewRequest(int target, int width, int height) {
        fx::SliceRequest request;
        request.target = target;
        request.viewWidth = width;
        request.viewHeight = height;
        return request;
    }

    fx::ShaderProgram program_;
    GLuint texture_ = 0, fbo_ = 0;
    // Set by makeTarget and used by draw for the viewport and the buffer size, and by at for the
    // row stride.
    int width_ = 0, height_ = 0;
};

void expectTexel(const Texel& got, const Texel& want, const char* what) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 1e-3f) << what << " channel " << c;
}

TEST_F(SliceGeomDraw, WholeViewBoxCoversTheViewportCornerToCorner) {
    makeTarget(96, 54);
    fx::SliceGeom geom;
    geom.initGpu();
    geom.build(viewRequest(fx::FullFrame, 96, 54), nullptr);

    const auto frame = draw(geom, 0);
    // The clear value would give -7 here, so a 0 in all 5184 texels proves full coverage. ASSERT
    // stops at the first hole instead of reporting thousands.
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) ASSERT_EQ(at(frame, x, y)[2], 0.0f) << x << "," << y;
    // The centre of pixel (0, 0) is (0.5, 0.5); minus the box centre (48, 27) that is (-47.5,
    // -26.5).
    expectTexel(at(frame, 0, 0), {-47.5f, -26.5f, 0, 0}, "bottom left");
    expectTexel(at(frame, 95, 53), {47.5f, 26.5f, 0, 0}, "top right");

    const auto half = draw(geom, 1);
    // vHalf is half of 96 x 54, and vP is the pixel centre in view pixels, not relative to the
    // box.
    expectTexel(at(half, 10, 20), {48, 27, 10.5f, 20.5f}, "vHalf, vP");
    const auto frameRecord = draw(geom, 2);
    // vFrame holds the box centre followed by its axis.
    expectTexel(at(frameRecord, 3, 4), {48, 27, 1, 0}, "vFrame");
    geom.releaseGpu();
}

// A rectangle slice whose first side points up the view: axis (0, 1), so vQ.x runs up the screen
// and vQ.y to the left. Composition = view, y down: view (22,12)-(22,52)-(42,52)-(42,12).
TEST_F(SliceGeomDraw, BoxTurnedUpHasItsFrameTurnedAndGrowOnlyEnlargesTheQuad) {
    makeTarget(64, 64);
    auto set = std::make_shared<fx::SliceSet>();
    set->compositionWidth = set->compositionHeight = 64;
    // The composition is as large as the view, so only y flips: (22, 52) becomes (22, 12) and (22,
    // 12) becomes (22, 52). The first side therefore points up and is 40 long, which gives half
    // sizes (20, 10) around (32, 32).
    set->slices.push_back({"up", 1, true, true, {22, 52, 22, 12, 42, 12, 42, 52}});
    fx::SliceGeom geom;
    geom.initGpu();
    geom.build(viewRequest(fx::AdvancedOutput, 64, 64), set.get());
    ASSERT_EQ(geom.boxes().size(), 1u);

    const auto frame = draw(geom, 0);
    // Pixel centre (35.5, 40.5): 8.5 up from the centre (32, 32), 3.5 to the right.
    expectTexel(at(frame, 35, 40), {8.5f, -3.5f, 0, 0}, "vQ inside");
    // Pixel centre (22.5, 12.5) lies 9.5 left of and 19.5 below the centre. Along the axis (0, 1)
    // that is -19.5, and along the left-pointing second direction +9.5.
    expectTexel(at(frame, 22, 12), {-19.5f, 9.5f, 0, 0}, "vQ at the first corner");
    EXPECT_EQ(at(frame, 43, 32)[0], kUntouched) << "right of the box";
    EXPECT_EQ(at(frame, 32, 53)[0], kUntouched) << "above the box";

    const auto grown = draw(geom, 1, 4.0f);
    // The box ends at x = 42 and a grow of 4 moves the quad's edge to 46, so 43.5 is now drawn
    // while 47.5 is not. vHalf must stay (20, 10), the size of the box itself.
    expectTexel(at(grown, 43, 32), {20, 10, 43.5f, 32.5f}, "grown quad keeps vHalf");
    EXPECT_EQ(at(grown, 47, 32)[0], kUntouched) << "beyond the grown quad";
    const auto frameRecord = draw(geom, 2);
    expectTexel(at(frameRecord, 30, 30), {32, 32, 0, 1}, "vFrame");
    geom.releaseGpu();
}

// Counts the calls drawBoxes makes through the loader's pointers, forwarding them to the driver.
struct CallCounter {
    // Static because a GL function pointer cannot carry an object. The instance and vertex counts
    // are those of the latest draw.
    static inline int draws = 0, instances = 0, vertices = 0, other = 0;
    static inline PFNGLDRAWARRAYSINSTANCEDPROC realDraw = nullptr;
    static inline PFNGLUNIFORM1FPROC realUniform = nullptr;
    static inline PFNGLBINDVERTEXARRAYPROC realBind = nullptr;

    static void GLAD_API_PTR draw(GLenum mode, GLint first, GLsizei count, GLsizei instanceCount) {
        ++draws, vertices = count, instances = instanceCount;
        realDraw(mode, first, count, instanceCount);
    }
    static void GLAD_API_PTR uniform(GLint location, GLfloat v) { ++other, realUniform(location, v); }
    static void GLAD_API_PTR bind(GLuint array) { ++other, realBind(array); }

    // Counters must not overlap: a second one would save these counting functions as the real
    // ones, and a forwarded call would then call itself without end.
    CallCounter() {
        draws = instances = vertices = other = 0;
        realDraw = std::exchange(glad_glDrawArraysInstanced, &draw);
        realUniform = std::exchange(glad_glUniform1f, &uniform);
        realBind = std::exchange(glad_glBindVertexArray, &bind);
    }
    ~CallCounter() {
        glad_glDrawArraysInstanced = realDraw;
        glad_glUniform1f = realUniform;
        glad_glBindVertexArray = realBind;
    }
};

TEST_F(SliceGeomDraw, AllBoxesGoOutInOneInstancedDrawAndNoBoxesMeansNoCall) {
    makeTarget(60, 40);
    fx::SliceGeom geom;
    geom.initGpu();
    fx::SliceRequest request = viewRequest(fx::Grid, 60, 40);  // 3 x 2 cells of 20 x 20
    geom.build(request, nullptr);
    ASSERT_EQ(geom.boxes().size(), 6u);

    std::vector<float> frame;
    {
        // Lives only for this block, so the driver's pointers are back before the later GL calls.
        // The clear and the glUniform2f and glUniform1i calls in draw are not hooked.
        CallCounter counter;
        frame = draw(geom, 0);
        EXPECT_EQ(CallCounter::draws, 1);
        EXPECT_EQ(CallCounter::instances, 6);
        EXPECT_EQ(CallCounter::vertices, 4);
    }
    // Boxes are numbered from the top-left cell, row by row.
    const int cellCentres[6][2] = {{10, 30}, {30, 30}, {50, 30}, {10, 10}, {30, 10}, {50, 10}};
    // With y running up, the first row of cells is centred at y = 30, and index 3 is the
    // bottom-left cell at (10, 10). In a grid the unit index equals the box index.
    for (int i = 0; i < 6; ++i) {
        const Texel t = at(frame, cellCentres[i][0], cellCentres[i][1]);
        EXPECT_EQ(t[2], float(i)) << "box index of cell " << i;
        EXPECT_EQ(t[3], float(i)) << "unit index of cell " << i;
    }

    // Two separate reasons to draw nothing: after the release this geometry has no boxes, while
    // the next one has six boxes but no box array.
    geom.releaseGpu();
    fx::SliceGeom neverUploaded;  // built without a box array: nothing to draw from
    neverUploaded.build(request, nullptr);
    // Located before the counter exists, so that only drawBoxes is counted.
    const fx::SliceGeom::BoxUniforms at = fx::SliceGeom::locateUniforms(program_);
    CallCounter counter;
    geom.drawBoxes(at, 0.0f);
    neverUploaded.drawBoxes(at, 0.0f);
    // Counting the uniform and vertex array calls too shows that drawBoxes gives up before it
    // changes any of that state, not just before the draw.
    EXPECT_EQ(CallCounter::draws + CallCounter::other, 0);
}

}  // namespace
}  // namespace splx::test
