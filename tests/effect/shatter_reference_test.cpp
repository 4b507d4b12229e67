// The effect program against a plain step-by-step transcription of the shatter formulas. The
// effect's shader computes shared values once and picks neighbour indices before hashing; this
// reference does neither, so equal bytes show that those shortcuts change nothing. Both are
// compiled by the same driver, so the comparison is exact.
#include <memory>
#include <string>
#include <vector>

#include "effect/effect_fixture.h"
#include "effect/shatter_shader.h"
#include "effect/splinterix.h"
#include "headless/offscreen_target.h"
#include "support/gl_test.h"

namespace splx::test {
namespace {

// The offscreen target and the view given to the slice requests share this size, so boxes are laid
// out for exactly the surface that is read back.
constexpr int kWidth = 240;
constexpr int kHeight = 136;

const char* const kReferenceBody = R"GLSL(uniform sampler2D uSrc;
uniform vec4 uSrcP;
uniform vec4 uHit;
uniform vec4 uCrack;
uniform vec4 uCrack2;
uniform vec4 uShard;
uniform vec4 uFx;
uniform vec4 uTone;
uniform vec4 uColA;
uniform vec4 uColB;
uniform vec2 uView;
out vec4 oCol;
float AA(float x) { return clamp(x + 0.5, 0.0, 1.0); }
float bOf(float j, float N, float seed) { return j + (h11(mod(j, N) * 7.13 + seed) - 0.5) * uCrack2.y; }
float ringR(float sid, float k, float seed, float R0, float g, float jit) {
    return R0 * pow(g, k + (h21(vec2(sid * 3.7 + seed, k * 1.31 + 0.7)) - 0.5) * jit * 0.9);
}
bool ringOn(float sid, float k, float seed, float dens) {
    return k <= 0.0 || h21(vec2(sid * 5.1 + seed * 1.7 + 3.0, k * 2.3)) < dens;
}
vec2 shardAt(vec2 p, float seed, float N, float R0, float g, out float dRad, out float dRing, out vec2 mdir, out vec2 rr, out float halfA) {
    float jit = uCrack2.y; float dens = uCrack2.x;
    float r = length(p);
    float s = atan(p.y, p.x) / 6.2831853 * N;
    float i0 = floor(s);
    float b0 = bOf(i0, N, seed), b1 = bOf(i0 + 1.0, N, seed);
    float i = i0, lo = b0, hi = b1;
    if (s < b0) { i = i0 - 1.0; hi = b0; lo = bOf(i0 - 1.0, N, seed); }
    else if (s >= b1) { i = i0 + 1.0; lo = b1; hi = bOf(i0 + 2.0, N, seed); }
    float k2 = 6.2831853 / N;
    float a = s * k2, alo = lo * k2, ahi = hi * k2;
    dRad = r * min(sin(min(a - alo, 1.5707)), sin(min(ahi - a, 1.5707)));
    float am = (alo + ahi) / 2.0; halfA = (ahi - alo) / 2.0; mdir = vec2(cos(am), sin(am));
    float ch = max(cos(halfA), 0.2);
    float rho = r * cos(a - am) / ch;
    float sid = mod(i, N);
    float kf = log(max(rho, 0.001) / R0) / log(g);
    float k = floor(kf);
    float rlo = ringR(sid, k, seed, R0, g, jit), rhi = ringR(sid, k + 1.0, seed, R0, g, jit);
    if (rho < rlo) { k = k - 1.0; rhi = rlo; rlo = ringR(sid, k, seed, R0, g, jit); }
    else if (rho >= rhi) { k = k + 1.0; rlo = rhi; rhi = ringR(sid, k + 1.0, seed, R0, g, jit); }
    if (k < 0.0) { rr = vec2(0.0, ringR(sid, 0.0, seed, R0, g, jit)); dRing = (rr.y - rho) * ch; return vec2(sid, -1.0); }
    float kl = k, kh = k + 1.0;
    for (int t = 0; t < 2; ++t) { if (ringOn(sid, kl, seed, dens)) break; kl = kl - 1.0; rlo = ringR(sid, kl, seed, R0, g, jit); }
    for (int t = 0; t < 2; ++t) { if (ringOn(sid, kh, seed, dens)) break; kh = kh + 1.0; rhi = ringR(sid, kh, seed, R0, g, jit); }
    rr = vec2(rlo, rhi); dRing = min(rho - rlo, rhi - rho) * ch; return vec2(sid, kl);
}
vec2 uvOf(vec2 q) { vec2 ax = vFrame.zw; return (vFrame.xy + ax * q.x + vec2(-ax.y, ax.x) * q.y) / uView * vec2(uSrcP.x, uSrcP.y); }
vec4 at(vec2 uv) {
    vec2 size = vec2(textureSize(uSrc, 0));
    vec2 c = vec2(clamp(uv.x, 0.5 / size.x, max(uSrcP.x - 0.5 / size.x, 0.5 / size.x)),
                  clamp(uv.y, 0.5 / size.y, max(uSrcP.y - 0.5 / size.y, 0.5 / size.y)));
    float wx = clamp(min(uv.x, uSrcP.x - uv.x) * size.x + 0.5, 0.0, 1.0);
    float wy = clamp(min(uv.y, uSrcP.y - uv.y) * size.y + 0.5, 0.0, 1.0);
    return texture(uSrc, c) * wx * wy;
}
void main() {
    vec2 I = vec2(uHit.x, uHit.y) * vHalf;
    vec2 p = vQ - I;
    float seed = uHit.z + vIdx.x * 17.3;
    float maxR = length(vHalf + abs(I));
    float N = uCrack.x, g = uCrack.y, R0 = uCrack.z * maxR, Rf = uHit.w * maxR;
    float dRad, dRing, halfA; vec2 mdir, rr;
    vec2 id = shardAt(p, seed, N, R0, g, dRad, dRing, mdir, rr, halfA);
    float h1 = h21(id * 1.37 + seed), h2 = h21(id * 2.11 + seed + 5.0), h3 = h21(id * 3.07 + seed + 9.0);
    float gap = 0.0;
    float E = uFx.x * maxR * 0.45;
    if (E > 0.01) {
        float wb = clamp((Rf - rr.x) / (0.12 * maxR), 0.0, 1.0);
        vec2 m = mdir * E * (0.25 + 0.75 * h1) * wb;
        float dR2, dG2, hA2; vec2 md2, rr2;
        vec2 id2 = shardAt(p - m, seed, N, R0, g, dR2, dG2, md2, rr2, hA2);
        float hh = h21(id2 * 1.37 + seed);
        float wb2 = clamp((Rf - rr2.x) / (0.12 * maxR), 0.0, 1.0);
        vec2 m2 = md2 * E * (0.25 + 0.75 * hh) * wb2;
        float dR3, dG3, hA3; vec2 md3, rr3;
        vec2 id3 = shardAt(p - m2, seed, N, R0, g, dR3, dG3, md3, rr3, hA3);
        if (id3 == id2) { p = p - m2; id = id2; dRad = dR3; dRing = dG3; mdir = md3; rr = rr3; halfA = hA3; h1 = hh;
            h2 = h21(id * 2.11 + seed + 5.0); h3 = h21(id * 3.07 + seed + 9.0); }
        else gap = 1.0;
    }
    float r = length(p);
    float w = clamp((Rf - rr.x) / (0.12 * maxR), 0.0, 1.0);
    if (id.y < 0.0) w = clamp(Rf / max(R0, 1.0), 0.0, 1.0);
    float ch = max(cos(halfA), 0.2);
    vec2 pivot = mdir * 0.5 * (rr.x + rr.y) * ch;
    float shake = uFx.y * sin(uSrcP.w * (31.0 + 17.0 * h2) + h3 * 40.0);
    float ang = (h1 - 0.5) * 2.0 * uShard.y * w + shake * 0.02;
    float zm = 1.0 + (h2 - 0.5) * 2.0 * uShard.z * w;
    vec2 sh = (vec2(h2, h3) - 0.5) * 2.0 * uShard.x * w * (1.0 + shake * 0.35);
    float cs = cos(ang), sn = sin(ang);
    vec2 d = p - pivot;
    vec2 q = pivot + vec2(cs * d.x + sn * d.y, -sn * d.x + cs * d.y) / zm - sh + I;
    vec4 src = at(uvOf(q));
    if (uShard.w * w > 0.05) { vec2 co = mdir * uShard.w * w; src.r = at(uvOf(q + co)).r; src.b = at(uvOf(q - co)).b; }
    vec3 col = src.rgb; if (src.a > 0.0001) col = src.rgb / src.a;
    float alpha = src.a * (1.0 - gap);
    float l = clamp((luma(col) - 0.5) * uTone.y + 0.5, 0.0, 1.0);
    if (uTone.x > 0.5) col = mix(uColA.rgb, uColB.rgb, l); else col = clamp((col - 0.5) * uTone.y + 0.5, 0.0, 1.0);
    col = col + (h21(gl_FragCoord.xy + fract(uSrcP.w * 7.0) * 91.7) - 0.5) * uTone.z * 0.35;
    col = col * (1.0 + (h3 - 0.5) * 0.22 * w);
    float front = 1.0 - smoothstep(Rf * 0.92, Rf + 1.0, r);
    if (id.y < 0.0) {
        float c0 = 1.0 - smoothstep(0.0, rr.y, r);
        float dust = 0.55 + 0.45 * vnoise(p * 0.33 + seed);
        float spokes = 0.5 + 0.5 * sin(atan(p.y, p.x) * N * 5.0 + vnoise(p * 0.11) * 6.0);
        col = mix(col, vec3(1.0), clamp(pow(c0, 0.6) * dust * (0.7 + 0.3 * spokes), 0.0, 1.0) * 0.92 * front * uCrack2.z);
    }
    float far = mix(1.0, 0.4, clamp(r / maxR, 0.0, 1.0));
    float th = uCrack.w * far;
    float tR = th * (0.45 + 0.9 * h21(vec2(id.x * 1.9, seed)));
    float tC = th * (0.35 + 0.8 * h1);
    float dmin = min(dRad / max(tR, 0.05), dRing / max(tC, 0.05));
    if (id.y < 0.0) dmin = min(dRad / max(tR, 0.05), 1000.0);
    float line = AA((1.0 - dmin) * max(th, 0.5) * 0.5) * front;
    float shade = AA((3.2 - dmin) * max(th, 0.5) * 0.5) * front * 0.38 * (1.0 - line);
    float N2 = 3.0 * N;
    float s2 = atan(p.y, p.x) / 6.2831853 * N2;
    float bj = floor(s2 + 0.5);
    float d2 = r * abs(sin((s2 - bj - (h11(mod(bj, N2) * 3.3 + seed) - 0.5) * 0.8) / N2 * 6.2831853));
    float len2 = R0 * pow(g, 1.0 + 2.5 * h11(mod(bj, N2) * 9.1 + seed));
    float hair = AA(0.55 - d2) * uCrack2.w * 0.55 * (1.0 - smoothstep(len2 * 0.6, len2, r)) * front;
    col = col * (1.0 - shade);
    float la = clamp(line * uCrack2.z + hair, 0.0, 1.0) * (1.0 - gap);
    col = mix(col, vec3(1.0), la);
    alpha = max(alpha, la);
    oCol = vec4(clamp(col, 0.0, 1.0) * alpha, alpha) * uSrcP.z;
}
)GLSL";

// Owns the target and the library state; effects, geometry and the reference program are locals of
// the test, which releases their GL objects itself before TearDown drops the target.
class ShatterReference : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so it has to be
        // checked here before any GL object is made.
        if (HasFatalFailure()) return;
        target_ = std::make_unique<OffscreenTarget>(kWidth, kHeight);
    }
    // GoogleTest calls this even after a fatal failure in SetUp; resetting a target that was not
    // created does nothing.
    void TearDown() override { target_.reset(); }

    // Reference and effect programs both go through here, so clear colour, blending, uniform feed
    // and boxes are the same and only the shader can make the bytes differ. The caller must have
    // built the geometry and advanced the effect's timeline first.
    std::vector<std::uint8_t> draw(Splinterix& effect, fx::ShaderProgram& program,
                                   const fx::FrameContext& frame, fx::SliceGeom& geometry) {
        // The target is reused by every draw, so what the previous program left must go: otherwise
        // pixels outside the boxes and in gaps would show the earlier frame.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        // The shader writes colour already multiplied by alpha, hence GL_ONE for the source:
        // colour 0.8 at alpha 0.5 is output as 0.4 and must not be scaled again. Over the cleared
        // target a single layer keeps its output values.
        glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        // The program has to be current before its uniforms are fed, because glUniform calls act
        // on the program in use.
        glUseProgram(program.name);
        effect.feedUniforms(program, frame);
        // Uniform locations belong to one linked program, so they are asked for the program being
        // drawn instead of being shared between reference and effect.
        geometry.drawBoxes(effect.uniformsOf(program).box, 0.0f);
        glDisable(GL_BLEND);
        return target_->read();
    }

    // Lends its library and state to the effect of each case; as a fixture member it outlives
    // those locals.
    CoreLibrary core_;
    std::unique_ptr<OffscreenTarget> target_;
};

// For each case the reference is drawn once on the whole box and once on the grid, and the
// effect's programs must give the same bytes. EXPECT is used for the comparisons, so one mismatch
// does not hide the later cases.
TEST_F(ShatterReference, EffectProgramsDrawWhatTheFormulasSay) {
    using namespace fx::row;
    // Rows not named keep a new effect's defaults. Several cases push the formulas to their
    // limits: if 4 cracks with irregularity 1 arrive as N = 4 and uCrack2.y = 1, two borders can
    // each move half a sector, so a sector may near 180 degrees, where cos(halfA) nears 0 and the
    // 0.2 floor takes over. Likewise, if Explode 0.0004 arrives as uFx.x, maxR = 138 gives E =
    // 0.025, just above the 0.01 below which the search is skipped.
    const std::vector<RowValue> cases[] = {
        {},
        {{Explode, 0.6f}, {Chromatic, 12}},
        {{Explode, 1}, {RadialCracks, 4}, {Irregularity, 1}},
        {{Explode, 0.3f}, {RingDensity, 0}, {RingSpacing, 1}},
        {{Explode, 0.5f}, {Chromatic, 8}, {Tone, 3}, {CrackBrightness, 2}, {Hairlines, 1}},
        {{Explode, 0.8f}, {RadialCracks, 48}, {CenterSize, 0.3f}, {Shift, 200}, {Rotate, 30}, {Zoom, 0.5f}},
        {{Explode, 0.0004f}, {Irregularity, 0}, {RingDensity, 1}},
        {{Explode, 0.7f}, {ImpactX, -1}, {ImpactY, 1}, {Seed, 999}, {Break, 0.3f}},
        {{ImpactX, 0.9f}, {ImpactY, -0.8f}, {CrackWidth, 8}, {Contrast, 0.5f}, {Tone, 7}},
    };
    fx::ShaderProgram reference;
    std::string error;
    // GLSL needs declarations before use, so the noise library and the box inputs come ahead of
    // the body. A compile or link failure ends the test with the driver's message, since nothing
    // could be compared.
    ASSERT_TRUE(fx::buildProgram(
        reference, fx::kGlslPreamble, fx::SliceGeom::kQuadBoxVertexBody,
        std::string(fx::kGlslNoiseLibrary) + fx::SliceGeom::kQuadBoxFragmentHeader + kReferenceBody, &error))
        << error;

    // One whole box and a grid of three: the box frame, size and index all enter the pattern.
    fx::SliceGeom geometry;
    // GPU objects are made once; build() then refills the same geometry for each request.
    geometry.initGpu();
    fx::SliceRequest grid;
    grid.target = fx::Grid;
    grid.gridColumns = 3;
    grid.gridRows = 1;
    grid.gridGap = 5;
    grid.viewWidth = kWidth;
    grid.viewHeight = kHeight;
    // Copied after the view size is set, so both requests describe the same view and differ only
    // in target.
    fx::SliceRequest whole = grid;
    whole.target = fx::FullFrame;

    fx::FrameContext frame = target_->frameContext();
    // One fixed time serves every draw: shake and grain depend on time, and a clock that ran on
    // between two draws would break byte equality.
    frame.time = 7.25;
    int index = 0;
    for (const auto& settings : cases) {
        SCOPED_TRACE(testing::Message() << "case " << index++);
        // A new effect per case keeps settings and timeline state of one case out of the next.
        Splinterix effect(core_.library(), core_.state());
        // Applied before the case's own rows, so a case that names this row would override it.
        setRow(effect.params(), HitOnClipStart, 0);
        for (const RowValue& s : settings) setRow(effect.params(), s.row, s.value);
        ASSERT_TRUE(effect.buildGL());
        // Advanced once per case and after the settings are in, not once per draw, so the
        // reference and the effect's programs are fed from the same timeline state.
        const fx::TimelineFrame step = effect.advanceTimeline(frame);
        // Worked out from the same parameters, timeline and frame as the draws. It decides whether
        // program(false) may be compared: that program is held to the reference only where no
        // shard can move, program(true) in every case.
        const bool canMove =
            fx::explodeCanMove(fx::shatterUniforms(effect.params(), effect.timeline(), step, frame));
        for (const fx::SliceRequest* request : {&whole, &grid}) {
            geometry.build(*request, nullptr);
            // Kept as a copy of the pixels, because the next draw clears the target it was read
            // from.
            const auto expected = draw(effect, reference, frame, geometry);
            // Compared inside EXPECT_TRUE so that a failure names the case through the trace
            // instead of printing parts of two long byte vectors.
            EXPECT_TRUE(draw(effect, effect.program(true), frame, geometry) == expected);
            if (!canMove) {
                EXPECT_TRUE(draw(effect, effect.program(false), frame, geometry) == expected);
            }
        }
        // Done by hand while the GL context is still there, before the effect goes out of scope at
        // the end of this pass.
        effect.releaseGL();
    }
    // The geometry and the reference served all the cases, so they are released only after the
    // loop.
    geometry.releaseGpu();
    fx::release(reference);
}

}  // namespace
}  // namespace splx::test
