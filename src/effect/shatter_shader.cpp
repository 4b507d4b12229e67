#include "effect/shatter_shader.h"

#include "effect/uniform_feed.h"
#include "slicegeom/slice_geom.h"

namespace fx {

// Pixels are measured from the impact point in the box's own frame. The hash and noise functions
// (h11, h21, vnoise, luma) come from the effect's GLSL library, first in the fragment text.
//
// The constants are part of the look: 6.2831853 and 1.5707 are used with these digits on purpose,
// and changing any of them changes every crack pattern.
//
// The body skips work that no pixel can use, without changing a single result: a value needed
// twice (the angle of p, its length, the chord factor) is computed once; neighbouring cracks take
// mod(j, N) from their neighbour's, whole numbers all; where only one of several candidates can be
// needed (the far radial crack, the bounds of a band) the index is chosen first and the hash
// evaluated once. Work that only some shards need sits in branches: the crushed middle's noise, the
// search for missing rings (which no middle pixel needs) and a hairline beyond its end. A GPU runs
// a branch for a whole group of neighbouring pixels when any of them takes it, and the pixels of
// one shard take the same side; a software rasterizer runs both sides wherever its pixels differ.
// A ring k is present where k <= 0 or h21((sid * 5.1 + seed * 1.7 + 3.0, k * 2.3)) is below the
// ring density.
const char* const kGlslNoiseLibrary = R"GLSL(
float h11(float p) {
    float q = fract(p * 0.1031);
    q = q * (q + 33.33);
    q = q * (q + q);
    return fract(q);
}
float h21(vec2 p) {
    vec3 v = fract(vec3(p.x, p.y, p.x) * 0.1031);
    vec3 w = v.yzx + 33.33;
    // The hash keeps only the last bits of this sum, and dot() leaves its order and any fused
    // multiply-add to the driver: written out, precise, every driver adds the same way.
    precise float d = (v.x * w.x + v.z * w.z) + v.y * w.y;
    v = v + d;
    return fract((v.x + v.y) * v.z);
}
float vnoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    return mix(mix(h21(i), h21(i + vec2(1.0, 0.0)), f.x),
               mix(h21(i + vec2(0.0, 1.0)), h21(i + vec2(1.0, 1.0)), f.x), f.y);
}
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
)GLSL";

namespace {

// The body after the uniform declarations, which the uniform feed's list makes.
const char* const kShatterCode = R"GLSL(
out vec4 oCol;

float AA(float x) { return clamp(x + 0.5, 0.0, 1.0); }

// Sector coordinate of radial crack j, given m = mod(j, N); hashing m closes the pattern.
float radialAt(float j, float m, float seed, float jit) {
    return j + (h11(m * 7.13 + seed) - 0.5) * jit;
}

// Radius of ring k of sector sid: geometric steps of g, each ring moved by at most 0.45 of a step.
float ringR(float sid, float k, float seed, float R0, float g, float jit) {
    return R0 * pow(g, k + (h21(vec2(sid * 3.7 + seed, k * 1.31 + 0.7)) - 0.5) * jit * 0.9);
}

struct Shard {
    vec2 id;      // sector id, ring index (-1: the crushed middle)
    vec2 da;      // angles to the sector's two radial cracks
    float dRing;  // px to the nearer ring crack
    vec2 mdir;    // middle direction of the sector
    vec2 rr;      // inner and outer ring radius
    float halfA;  // half the sector's opening angle
    float ch;     // chord factor max(cos(halfA), 0.2)
    float r;      // length(p)
    float ang;    // atan(p.y, p.x)
};

Shard shardAt(vec2 p, float seed, float N, float R0, float g) {
    float jit = uCrack2.y;
    float dens = uCrack2.x;
    Shard sh;
    sh.r = length(p);
    sh.ang = atan(p.y, p.x);
    float s = sh.ang / 6.2831853 * N;
    float i0 = floor(s);
    float m0 = mod(i0, N);
    float m1 = m0 + 1.0 == N ? 0.0 : m0 + 1.0;
    float b0 = radialAt(i0, m0, seed, jit);
    float b1 = radialAt(i0 + 1.0, m1, seed, jit);
    // Cracks move by less than half a sector, so s lies in sector i0 or one of its neighbours.
    bool before = s < b0;
    bool after = !before && s >= b1;
    float mFar = before ? (m0 == 0.0 ? N - 1.0 : m0 - 1.0) : (m1 + 1.0 == N ? 0.0 : m1 + 1.0);
    float bFar = radialAt(before ? i0 - 1.0 : i0 + 2.0, mFar, seed, jit);
    float i = before ? i0 - 1.0 : (after ? i0 + 1.0 : i0);
    float lo = before ? bFar : (after ? b1 : b0);
    float hi = before ? b0 : (after ? bFar : b1);

    float k2 = 6.2831853 / N;
    float a = s * k2;
    float alo = lo * k2;
    float ahi = hi * k2;
    sh.da = vec2(a - alo, ahi - a);
    float am = (alo + ahi) / 2.0;
    sh.halfA = (ahi - alo) / 2.0;
    sh.mdir = vec2(cos(am), sin(am));
    sh.ch = max(cos(sh.halfA), 0.2);
    // Constant along every chord at right angles to mdir: this keeps ring cracks straight.
    float rho = sh.r * cos(a - am) / sh.ch;
    float sid = before ? mFar : (after ? m1 : m0);

    // A ring moves by less than half a step, so the two rings around the first guess decide the
    // band, one step in or out at most. Everything inside ring -1 is the crushed middle anyway,
    // which is why the first guess starts no lower; ring 0 is then always one of the two.
    float kf = log(max(rho, 0.001) / R0) / log(g);
    float k0 = max(floor(kf), -1.0);
    float r0 = ringR(sid, k0, seed, R0, g, jit);
    float r1 = ringR(sid, k0 + 1.0, seed, R0, g, jit);
    float k = rho < r0 ? k0 - 1.0 : (rho >= r1 ? k0 + 1.0 : k0);
    bool middle = k < 0.0;
    float ring0 = k0 < 0.0 ? r1 : r0;

    // The crushed middle has no rings to look for.
    if (middle) {
        sh.rr = vec2(0.0, ring0);
        sh.dRing = (sh.rr.y - rho) * sh.ch;
        sh.id = vec2(sid, -1.0);
        return sh;
    }

    // Missing rings widen the shard, looking at most two rings inwards and two outwards. Ring k is
    // there when k <= 0 or h21((sid * 5.1 + seed * 1.7 + 3.0, k * 2.3)) is below the ring density.
    float onX = sid * 5.1 + seed * 1.7 + 3.0;
    float kl = k;
    if (!(kl <= 0.0 || h21(vec2(onX, k * 2.3)) < dens)) {
        kl -= 1.0;
        if (!(kl <= 0.0 || h21(vec2(onX, (k - 1.0) * 2.3)) < dens)) kl -= 1.0;
    }
    float kh = k + 1.0;
    if (!(kh <= 0.0 || h21(vec2(onX, (k + 1.0) * 2.3)) < dens)) {
        kh += 1.0;
        if (!(kh <= 0.0 || h21(vec2(onX, (k + 2.0) * 2.3)) < dens)) kh += 1.0;
    }

    // The band's bounds are rings already known (nearly always) or take one evaluation each.
    float rlo = kl == k0 ? r0 : r1;
    if (kl != k0 && kl != k0 + 1.0) rlo = ringR(sid, kl, seed, R0, g, jit);
    float rhi = kh == k0 ? r0 : r1;
    if (kh != k0 && kh != k0 + 1.0) rhi = ringR(sid, kh, seed, R0, g, jit);
    sh.rr = vec2(rlo, rhi);
    sh.dRing = min(rho - rlo, rhi - rho) * sh.ch;
    sh.id = vec2(sid, kl);
    return sh;
}

// Texture coordinate of a point of the box frame.
vec2 uvOf(vec2 q) {
    vec2 ax = vFrame.zw;
    vec2 pos = vFrame.xy + ax * q.x + vec2(-ax.y, ax.x) * q.y;
    return pos / uView * uSrcP.xy;
}

// The input at a point of the box frame, transparent outside the input's valid area (0 to the
// largest texture coordinates). The fetch never reaches past the outermost texel centres, and the
// edge fades over one texel as a bilinear fetch next to transparent padding does, so the picture is
// the same whether the host pads its texture or not and whatever its wrap mode.
vec4 inputAt(vec2 q) {
    vec2 uv = uvOf(q);
    vec2 texel = 1.0 / vec2(textureSize(uSrc, 0));
    vec2 lo = 0.5 * texel;
    vec2 hi = max(uSrcP.xy - lo, lo);
    vec2 inside = clamp(min(uv, uSrcP.xy - uv) / texel + 0.5, 0.0, 1.0);
    return texture(uSrc, clamp(uv, lo, hi)) * (inside.x * inside.y);
}

void main() {
    vec2 I = uHit.xy * vHalf;
    vec2 p = vQ - I;
    float seed = uHit.z + vIdx.x * 17.3;
    float maxR = length(vHalf + abs(I));
    float N = uCrack.x;
    float g = uCrack.y;
    float R0 = uCrack.z * maxR;
    float Rf = uHit.w * maxR;

    Shard sh = shardAt(p, seed, N, R0, g);
    float h1 = h21(sh.id * 1.37 + seed);
    float h2 = h21(sh.id * 2.11 + seed + 5.0);
    float h3 = h21(sh.id * 3.07 + seed + 9.0);

#if SHATTER_EXPLODE
    // Flying shards: the pixel shows the neighbour that moved over it, if that neighbour really
    // covers it once moved; otherwise it is a gap between shards. A gap pixel's output is
    // (0, 0, 0, 0) whatever shard data it carries, so the check's lookup serves both cases. With
    // no displacement the candidate is the pixel's own shard and the check finds it again. Only
    // the check's lookup gives more than the shard, its bounds and its direction: the first two
    // cost no more than that.
    float E = uFx.x * maxR * 0.45;
    E = E > 0.01 ? E : 0.0;
    float wb = clamp((Rf - sh.rr.x) / (0.12 * maxR), 0.0, 1.0);
    vec2 m = sh.mdir * E * (0.25 + 0.75 * h1) * wb;
    Shard c2 = shardAt(p - m, seed, N, R0, g);
    float hh = h21(c2.id * 1.37 + seed);
    float wb2 = clamp((Rf - c2.rr.x) / (0.12 * maxR), 0.0, 1.0);
    vec2 m2 = c2.mdir * E * (0.25 + 0.75 * hh) * wb2;
    p = p - m2;
    sh = shardAt(p, seed, N, R0, g);
    float gap = sh.id == c2.id ? 0.0 : 1.0;
    h1 = hh;
    h2 = h21(sh.id * 2.11 + seed + 5.0);
    h3 = h21(sh.id * 3.07 + seed + 9.0);
#else
    const float gap = 0.0;
#endif

    // Shard motion: a shard starts to move when the break front reaches its inner ring.
    float r = sh.r;
    float w = sh.id.y < 0.0 ? clamp(Rf / max(R0, 1.0), 0.0, 1.0)
                            : clamp((Rf - sh.rr.x) / (0.12 * maxR), 0.0, 1.0);
    vec2 pivot = sh.mdir * 0.5 * (sh.rr.x + sh.rr.y) * sh.ch;
    float shake = uFx.y * sin(uSrcP.w * (31.0 + 17.0 * h2) + h3 * 40.0);
    float ang = (h1 - 0.5) * 2.0 * uShard.y * w + shake * 0.02;
    float zm = 1.0 + (h2 - 0.5) * 2.0 * uShard.z * w;
    vec2 shift = (vec2(h2, h3) - 0.5) * 2.0 * uShard.x * w * (1.0 + shake * 0.35);
    float cs = cos(ang);
    float sn = sin(ang);
    vec2 d = p - pivot;
    vec2 q = pivot + vec2(cs * d.x + sn * d.y, -sn * d.x + cs * d.y) / zm - shift + I;

    // Sampling. The split samples are fetched in uniform control flow so that their texture
    // derivatives stay defined, and used only where the split is on.
    vec4 src = inputAt(q);
    vec2 co = sh.mdir * uShard.w * w;
    float splitR = inputAt(q + co).r;
    float splitB = inputAt(q - co).b;
    if (uShard.w * w > 0.05) {
        src.r = splitR;
        src.b = splitB;
    }
    vec3 col = src.a > 0.0001 ? src.rgb / src.a : src.rgb;
    float alpha = src.a * (1.0 - gap);

    // Tone, grain, and a little light of its own for every shard.
    float l = clamp((luma(col) - 0.5) * uTone.y + 0.5, 0.0, 1.0);
    if (uTone.x > 0.5) {
        col = mix(uColA.rgb, uColB.rgb, l);
    } else {
        col = clamp((col - 0.5) * uTone.y + 0.5, 0.0, 1.0);
    }
    col = col + (h21(gl_FragCoord.xy + fract(uSrcP.w * 7.0) * 91.7) - 0.5) * uTone.z * 0.35;
    col = col * (1.0 + (h3 - 0.5) * 0.22 * w);

    // The crushed middle; like every line below, only inside the break front.
    float front = 1.0 - smoothstep(Rf * 0.92, Rf + 1.0, r);
    if (sh.id.y < 0.0) {
        float c0 = 1.0 - smoothstep(0.0, sh.rr.y, r);
        float dust = 0.55 + 0.45 * vnoise(p * 0.33 + seed);
        float spokes = 0.5 + 0.5 * sin(sh.ang * N * 5.0 + vnoise(p * 0.11) * 6.0);
        float crush = clamp(pow(c0, 0.6) * dust * (0.7 + 0.3 * spokes), 0.0, 1.0);
        col = mix(col, vec3(1.0), crush * 0.92 * front * uCrack2.z);
    }

    // Cracks: a bright line with a thin shadow beside it, thinner far from the impact.
    float far = mix(1.0, 0.4, clamp(r / maxR, 0.0, 1.0));
    float th = uCrack.w * far;
    float tR = th * (0.45 + 0.9 * h21(vec2(sh.id.x * 1.9, seed)));
    float tC = th * (0.35 + 0.8 * h1);
    float ringTerm = sh.id.y < 0.0 ? 1000.0 : sh.dRing / max(tC, 0.05);
    float dRad = r * min(sin(min(sh.da.x, 1.5707)), sin(min(sh.da.y, 1.5707)));
    float dmin = min(dRad / max(tR, 0.05), ringTerm);
    float line = AA((1.0 - dmin) * max(th, 0.5) * 0.5) * front;
    float shade = AA((3.2 - dmin) * max(th, 0.5) * 0.5) * front * 0.38 * (1.0 - line);

    // Hairlines near the impact, three to a sector. Beyond its hairline's length, or beyond the
    // front, a pixel has none to draw.
    float N2 = 3.0 * N;
    float s2 = sh.ang / 6.2831853 * N2;
    float bj = floor(s2 + 0.5);
    float hb = mod(bj, N2);
    float len2 = R0 * pow(g, 1.0 + 2.5 * h11(hb * 9.1 + seed));
    float hair = 0.0;
    if (r < min(len2, Rf + 1.0)) {
        float d2 = r * abs(sin((s2 - bj - (h11(hb * 3.3 + seed) - 0.5) * 0.8) / N2 * 6.2831853));
        hair = AA(0.55 - d2) * uCrack2.w * 0.55 * (1.0 - smoothstep(len2 * 0.6, len2, r)) * front;
    }

    col = col * (1.0 - shade);
    float la = clamp(line * uCrack2.z + hair, 0.0, 1.0) * (1.0 - gap);
    col = mix(col, vec3(1.0), la);
    alpha = max(alpha, la);
    oCol = vec4(clamp(col, 0.0, 1.0) * alpha, alpha) * uSrcP.z;
}
)GLSL";

}  // namespace

std::string shatterBody() {
    std::string text = "\nuniform sampler2D uSrc;\n";
    text += shatterUniformDeclarations();
    text += kShatterCode;
    return text;
}

std::string shatterFragmentText(bool withExplode) {
    std::string text = kGlslNoiseLibrary;
    text += SliceGeom::kQuadBoxFragmentHeader;
    text += withExplode ? "\n#define SHATTER_EXPLODE 1\n" : "\n#define SHATTER_EXPLODE 0\n";
    text += shatterBody();
    return text;
}

}  // namespace fx
