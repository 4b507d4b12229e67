/*
 * Holds the GLSL that breaks a box into glass shards and joins it into shader texts. A pixel finds
 * its sector between two radial cracks and its band between two ring cracks, steps back along its
 * shard's motion to fetch the input, and then has the lines drawn over it. The pattern is either
 * computed per pixel or read from a table, which a separate pass fills with one block per box.
 * Both ways must give the same numbers, so a formula changed in one has to change in the other.
 */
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

// The pattern's own functions, shared by the shatter programs and the table pass, which must
// compute the same values bit for bit; and where each box's block of the table starts. A block is
// kTableWidth texels wide and 2 + ring rows high; blocks are stacked uTableP.z to a column.
const char* const kShatterPattern = R"GLSL(
// Sector coordinate of radial crack j, given the hash h of m = mod(j, N).
float radialFrom(float j, float h, float jit) {
    return j + (h - 0.5) * jit;
}
// Hashing m = mod(j, N) closes the pattern.
float radialAt(float j, float m, float seed, float jit) {
    return j + (h11(m * 7.13 + seed) - 0.5) * jit;
}

// Radius of ring k with hash h: geometric steps of g, each ring moved by at most 0.45 of a step.
float ringFrom(float k, float h, float R0, float g, float jit) {
    return R0 * pow(g, k + (h - 0.5) * jit * 0.9);
}
// The hash of ring k of sector sid.
float ringHash(float sid, float k, float seed) {
    return h21(vec2(sid * 3.7 + seed, k * 1.31 + 0.7));
}
float ringR(float sid, float k, float seed, float R0, float g, float jit) {
    return ringFrom(k, ringHash(sid, k, seed), R0, g, jit);
}

// Length of hairline hb.
float hairLength(float hb, float seed, float R0, float g) {
    return R0 * pow(g, 1.0 + 2.5 * h11(hb * 9.1 + seed));
}

ivec2 tableBase(float box) {
    // uTableP.w is 1 / uTableP.z: floor((box + 0.5) / boxes per column) without a division.
    float column = floor((box + 0.5) * uTableP.w);
    return ivec2(int(column) * kTableWidth, int(box - column * uTableP.z) * (int(uTableP.y) + kTableHeaderRows));
}
)GLSL";

// The body after the uniform declarations, which the uniform feed's list makes.
const char* const kShatterCode = R"GLSL(
out vec4 oCol;

float AA(float x) { return clamp(x + 0.5, 0.0, 1.0); }

#if SHATTER_TABLE
uniform sampler2D uTable;
ivec2 gTable;  // this box's block of the table
vec4 gBox;     // this box's ring index scale and offset, 1 / (0.12 maxR), 1 / maxR

vec4 tableAt(int x, int row) { return texelFetch(uTable, gTable + ivec2(x, row), 0); }
// The row of ring k. The ring rows cover every ring a lookup can reach; the clamp only keeps a
// fetch inside the block (and sends ring -2 to the crushed middle's row).
int ringRow(float k) { return kTableHeaderRows + clamp(int(k) + 1, 0, int(uTableP.y) - 1); }
#endif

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
#if SHATTER_TABLE
    vec3 h;       // the shard's hashes h1, h2, h3
    float dRad;   // px to the nearer radial crack
#endif
};

#if SHATTER_TABLE
// The same shard as below, with everything that depends only on the sector and the ring read
// from the table: the sector's direction, chord factor and crack normals, the ring radii, the
// band a ring index falls in (missing rings already skipped) and its shard's hashes.
Shard shardAt(vec2 p, float N) {
    float jit = uCrack2.y;
    Shard sh;
    sh.r = length(p);
    sh.ang = atan(p.y, p.x);
    float s = sh.ang / 6.2831853 * N;
    float i0 = floor(s);
    float m0 = i0 < 0.0 ? i0 + N : i0;  // mod(i0, N): i0 lies in -N/2 - 1 to N/2
    float m1 = m0 + 1.0 == N ? 0.0 : m0 + 1.0;
    vec4 hr = tableAt(int(m0), 0);  // cracks m0 - 1 to m0 + 2
    float b0 = radialFrom(i0, hr.y, jit);
    float b1 = radialFrom(i0 + 1.0, hr.z, jit);
    // Cracks move by less than half a sector, so s lies in sector i0 or one of its neighbours.
    bool before = s < b0;
    bool after = !before && s >= b1;
    float bFar = radialFrom(before ? i0 - 1.0 : i0 + 2.0, before ? hr.x : hr.w, jit);
    float lo = before ? bFar : (after ? b1 : b0);
    float hi = before ? b0 : (after ? bFar : b1);
    float sid = before ? (m0 == 0.0 ? N - 1.0 : m0 - 1.0) : (after ? m1 : m0);
    int sector = int(sid);
    vec4 dir = tableAt(kTableSectors + sector, 0);       // mdir, ch, 1 / ch
    vec4 normals = tableAt(2 * kTableSectors + sector, 0);  // of the two radial cracks, inwards
    sh.mdir = dir.xy;
    sh.ch = dir.z;
    // r sin(da), the distance to each crack line, up to a quarter turn (N / 4 in sector units);
    // da and halfA themselves are not needed.
    sh.dRad = min(s - lo < 0.25 * N ? dot(p, normals.xy) : sh.r, hi - s < 0.25 * N ? dot(p, normals.zw) : sh.r);
    // Constant along every chord at right angles to mdir: this keeps ring cracks straight.
    float rho = dot(p, dir.xy) * dir.w;

    // A ring moves by less than half a step, so the two rings around the first guess decide the
    // band, one step in or out at most; the band's row knows its bounds and its shard.
    float k0 = max(floor(log2(max(rho, 0.001)) * gBox.x + gBox.y), -1.0);
    vec4 radii = tableAt(2 * kTableSectors + sector, ringRow(k0));
    float k = rho < radii.x ? k0 - 1.0 : (rho >= radii.y ? k0 + 1.0 : k0);
    int row = ringRow(k);
    vec4 band = tableAt(sector, row);
    sh.h = tableAt(kTableSectors + sector, row).xyz;
    sh.rr = band.xy;
    // The crushed middle's distance is never used: it has no ring crack.
    sh.dRing = min(rho - band.x, band.y - rho) * sh.ch;
    sh.id = vec2(sid, band.z);
    return sh;
}
#else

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
#endif

#if SHATTER_TABLE
// The input at texture coordinate uv, as inputAt below; size is the texture's size in texels, lo and
// hi the outermost texel centres of the valid area.
vec4 sampleAt(vec2 uv, vec2 size, vec2 lo, vec2 hi) {
    vec2 inside = clamp(min(uv, uSrcP.xy - uv) * size + 0.5, 0.0, 1.0);
    return texture(uSrc, clamp(uv, lo, hi)) * (inside.x * inside.y);
}
#endif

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

#if SHATTER_TABLE
    gTable = tableBase(vIdx.x);
    gBox = tableAt(0, 2);
    float toBand = gBox.z;  // 1 / (0.12 maxR), where a shard's motion ramps up
    Shard sh = shardAt(p, N);
    float h1 = sh.h.x;
    float h2 = sh.h.y;
    float h3 = sh.h.z;
#else
    Shard sh = shardAt(p, seed, N, R0, g);
    float h1 = h21(sh.id * 1.37 + seed);
    float h2 = h21(sh.id * 2.11 + seed + 5.0);
    float h3 = h21(sh.id * 3.07 + seed + 9.0);
#endif

#if SHATTER_EXPLODE
    // Flying shards: the pixel shows the neighbour that moved over it, if that neighbour really
    // covers it once moved; otherwise it is a gap between shards. A gap pixel's output is
    // (0, 0, 0, 0) whatever shard data it carries, so the check's lookup serves both cases. With
    // no displacement the candidate is the pixel's own shard and the check finds it again. Only
    // the check's lookup gives more than the shard, its bounds and its direction: the first two
    // cost no more than that.
    float E = uFx.x * maxR * 0.45;
    E = E > 0.01 ? E : 0.0;
#if SHATTER_TABLE
    float wb = clamp((Rf - sh.rr.x) * toBand, 0.0, 1.0);
    vec2 m = sh.mdir * E * (0.25 + 0.75 * h1) * wb;
    Shard c2 = shardAt(p - m, N);
    float hh = c2.h.x;
    float wb2 = clamp((Rf - c2.rr.x) * toBand, 0.0, 1.0);
    vec2 m2 = c2.mdir * E * (0.25 + 0.75 * hh) * wb2;
    p = p - m2;
    sh = shardAt(p, N);
    float gap = sh.id == c2.id ? 0.0 : 1.0;
    h1 = hh;
    h2 = sh.h.y;
    h3 = sh.h.z;
#else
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
#endif
#else
    const float gap = 0.0;
#endif

    // Shard motion: a shard starts to move when the break front reaches its inner ring.
    float r = sh.r;
#if SHATTER_TABLE
    float w = sh.id.y < 0.0 ? clamp(Rf / max(R0, 1.0), 0.0, 1.0) : clamp((Rf - sh.rr.x) * toBand, 0.0, 1.0);
#else
    float w = sh.id.y < 0.0 ? clamp(Rf / max(R0, 1.0), 0.0, 1.0)
                            : clamp((Rf - sh.rr.x) / (0.12 * maxR), 0.0, 1.0);
#endif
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
    vec2 co = sh.mdir * uShard.w * w;
#if SHATTER_TABLE
    // The box frame maps linearly to texture coordinates: the split samples are offsets of one.
    vec2 size = vec2(textureSize(uSrc, 0));
    vec2 lo = 0.5 / size;
    vec2 hi = max(uSrcP.xy - lo, lo);
    vec2 ax = vFrame.zw * uToUv;
    vec2 ay = vec2(-vFrame.w, vFrame.z) * uToUv;
    vec2 uv = vFrame.xy * uToUv + ax * q.x + ay * q.y;
    vec2 duv = ax * co.x + ay * co.y;
    vec4 src = sampleAt(uv, size, lo, hi);
    float splitR = sampleAt(uv + duv, size, lo, hi).r;
    float splitB = sampleAt(uv - duv, size, lo, hi).b;
#else
    vec4 src = inputAt(q);
    float splitR = inputAt(q + co).r;
    float splitB = inputAt(q - co).b;
#endif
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
#if SHATTER_TABLE
    float far = mix(1.0, 0.4, clamp(r * gBox.w, 0.0, 1.0));
    float th = uCrack.w * far;
    float tR = th * (0.45 + 0.9 * tableAt(int(sh.id.x), 1).z);
#else
    float far = mix(1.0, 0.4, clamp(r / maxR, 0.0, 1.0));
    float th = uCrack.w * far;
    float tR = th * (0.45 + 0.9 * h21(vec2(sh.id.x * 1.9, seed)));
#endif
    float tC = th * (0.35 + 0.8 * h1);
    float ringTerm = sh.id.y < 0.0 ? 1000.0 : sh.dRing / max(tC, 0.05);
#if SHATTER_TABLE
    float dRad = sh.dRad;
#else
    float dRad = r * min(sin(min(sh.da.x, 1.5707)), sin(min(sh.da.y, 1.5707)));
#endif
    float dmin = min(dRad / max(tR, 0.05), ringTerm);
    float line = AA((1.0 - dmin) * max(th, 0.5) * 0.5) * front;
    float shade = AA((3.2 - dmin) * max(th, 0.5) * 0.5) * front * 0.38 * (1.0 - line);

    // Hairlines near the impact, three to a sector. Beyond its hairline's length, or beyond the
    // front, a pixel has none to draw.
    float N2 = 3.0 * N;
    float s2 = sh.ang / 6.2831853 * N2;
    float bj = floor(s2 + 0.5);
    float hb = mod(bj, N2);
#if SHATTER_TABLE
    vec4 hl = tableAt(int(hb), 1);  // its length and offset hash
    float len2 = hl.x;
    float hairOffset = hl.y;
#else
    float len2 = R0 * pow(g, 1.0 + 2.5 * h11(hb * 9.1 + seed));
#endif
    float hair = 0.0;
    if (r < min(len2, Rf + 1.0)) {
#if SHATTER_TABLE
        float d2 = r * abs(sin((s2 - bj - (hairOffset - 0.5) * 0.8) / N2 * 6.2831853));
#else
        float d2 = r * abs(sin((s2 - bj - (h11(hb * 3.3 + seed) - 0.5) * 0.8) / N2 * 6.2831853));
#endif
        hair = AA(0.55 - d2) * uCrack2.w * 0.55 * (1.0 - smoothstep(len2 * 0.6, len2, r)) * front;
    }

    col = col * (1.0 - shade);
    float la = clamp(line * uCrack2.z + hair, 0.0, 1.0) * (1.0 - gap);
    col = mix(col, vec3(1.0), la);
    alpha = max(alpha, la);
    oCol = vec4(clamp(col, 0.0, 1.0) * alpha, alpha) * uSrcP.z;
}
)GLSL";

// The table pass: one quad per box over the box's block, with the box's own instance values, so
// that seed and radius come out as the shatter programs compute them.
const char* const kTableVertexCode = R"GLSL(
layout(location = 0) in vec4 iCA;
layout(location = 1) in vec4 iHI;
uniform vec2 uTableSize;
flat out vec2 vHalf;
flat out vec2 vIdx;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    vec2 block = vec2(float(kTableWidth), uTableP.y + float(kTableHeaderRows));
    vec2 texel = vec2(tableBase(iHI.z)) + corner * block;
    vHalf = iHI.xy;
    vIdx = iHI.zw;
    gl_Position = vec4(texel / uTableSize * 2.0 - 1.0, 0.0, 1.0);
}
)GLSL";

// Row 0, texel m < N: h11 of radial cracks m - 1, m, m + 1, m + 2 (wrapped as the lookup wraps
// them); texel kTableSectors + m: sector m's middle direction, chord factor and its reciprocal;
// texel 2 kTableSectors + m: the unit normals of its two radial cracks, pointing into it. Row 1,
// texel x: hairline x's length and offset hash, and sector x's crack width hash. Row 2, texel 0:
// the box's ring index scale and offset (log2 of a radius to a ring index), 1 / (0.12 maxR) and
// 1 / maxR. Row 3 + j, ring k = j - 1, sector sid: texel sid holds the band above ring k (its inner
// and outer radius, missing rings skipped, and its shard's ring index; ring -1: the crushed
// middle), texel kTableSectors + sid that shard's hashes h1, h2, h3, texel 2 kTableSectors + sid
// the radii of rings k and k + 1.
const char* const kTableFragmentCode = R"GLSL(
flat in vec2 vHalf;
flat in vec2 vIdx;
out vec4 oCol;

bool ringThere(float sid, float k, float seed) {
    return k <= 0.0 || h21(vec2(sid * 5.1 + seed * 1.7 + 3.0, k * 2.3)) < uCrack2.x;
}

void main() {
    ivec2 c = ivec2(gl_FragCoord.xy) - tableBase(vIdx.x);
    int column = c.x / kTableSectors;
    float x = float(c.x - column * kTableSectors);
    vec2 I = uHit.xy * vHalf;
    float seed = uHit.z + vIdx.x * 17.3;
    float maxR = length(vHalf + abs(I));
    float N = uCrack.x;
    float g = uCrack.y;
    float R0 = uCrack.z * maxR;
    float jit = uCrack2.y;
    vec4 v = vec4(0.0);
    if (c.y == 0) {
        if (x < N) {
            float m1 = x + 1.0 == N ? 0.0 : x + 1.0;
            float mBefore = x == 0.0 ? N - 1.0 : x - 1.0;
            float mAfter = m1 + 1.0 == N ? 0.0 : m1 + 1.0;
            vec4 h = vec4(h11(mBefore * 7.13 + seed), h11(x * 7.13 + seed), h11(m1 * 7.13 + seed),
                          h11(mAfter * 7.13 + seed));
            float k2 = 6.2831853 / N;
            float alo = radialFrom(x, h.y, jit) * k2;
            float ahi = radialFrom(x + 1.0, h.z, jit) * k2;
            float am = (alo + ahi) / 2.0;
            float ch = max(cos((ahi - alo) / 2.0), 0.2);
            if (column == 0) v = h;
            else if (column == 1) v = vec4(cos(am), sin(am), ch, 1.0 / ch);
            else v = vec4(-sin(alo), cos(alo), sin(ahi), -cos(ahi));
        }
    } else if (c.y == 1) {
        x = float(c.x);
        v = vec4(hairLength(x, seed, R0, g), h11(x * 3.3 + seed), h21(vec2(x * 1.9, seed)), 0.0);
    } else if (c.y == 2) {
        float scale = 1.0 / log2(g);
        v = vec4(scale, -log2(R0) * scale, 1.0 / (0.12 * maxR), 1.0 / maxR);
    } else {
        float k = float(c.y - kTableHeaderRows - 1);
        if (column == 2) {
            v = vec4(ringR(x, k, seed, R0, g, jit), ringR(x, k + 1.0, seed, R0, g, jit), 0.0, 0.0);
        } else {
            // The band above ring k as the per-pixel search finds it: at most two missing rings
            // inwards and two outwards.
            float kl = k;
            float kh = k + 1.0;
            vec2 rr = vec2(0.0, ringR(x, 0.0, seed, R0, g, jit));
            if (k < 0.0) {
                kl = -1.0;
            } else {
                if (!ringThere(x, kl, seed)) {
                    kl -= 1.0;
                    if (!ringThere(x, kl, seed)) kl -= 1.0;
                }
                if (!ringThere(x, kh, seed)) {
                    kh += 1.0;
                    if (!ringThere(x, kh, seed)) kh += 1.0;
                }
                rr = vec2(ringR(x, kl, seed, R0, g, jit), ringR(x, kh, seed, R0, g, jit));
            }
            vec2 id = vec2(x, kl);
            if (column == 0) v = vec4(rr, kl, 0.0);
            else v = vec4(h21(id * 1.37 + seed), h21(id * 2.11 + seed + 5.0), h21(id * 3.07 + seed + 9.0), 0.0);
        }
    }
    oCol = v;
}
)GLSL";

// The table pass writes texels and shardAt reads them by these same numbers. Row 0 and the ring
// rows hold three groups of kTableSectors texels, one texel per sector in each, so kTableWidth
// must cover three groups and the sector count N must not exceed kTableSectors, or a lookup would
// read the next group.
std::string tableLayoutConstants() {
    // With S for kTableSectors, sector 5's crack normals sit at texel 2S + 5 of row 0; the table
    // pass splits that back into column 2 and x = 5 by whole-number division.
    return "\nconst int kTableSectors = " + std::to_string(kTableSectors) +
           ";\nconst int kTableWidth = " + std::to_string(kTableWidth) +
           ";\nconst int kTableHeaderRows = " + std::to_string(kTableHeaderRows) + ";\n";
}

}  // namespace

// In main, p is the pixel's offset from the impact point, shardAt names its shard, and outside the
// crushed middle w ramps from 0 to 1 as the front passes the shard's inner radius. Motion is
// applied backwards: q is the place in the still picture that ends up at p. Lines raise alpha to
// their own strength, so cracks show even over transparent input, and the colour leaves multiplied
// by alpha and uSrcP.z.
std::string shatterBody(bool fromTable) {
    // Input colour is divided by its alpha before toning, which takes it as premultiplied: (0.25,
    // 0.1, 0) at alpha 0.5 becomes (0.5, 0.2, 0). At alpha 0.0001 or less the division is skipped,
    // so empty pixels produce no infinities. The table pass gets no uSrc, as it samples no
    // texture.
    std::string text = "\nuniform sampler2D uSrc;\n";
    // maxR, the unit for R0 and Rf, is the distance from the impact to the farthest corner. For
    // half size (300, 400) a central hit gives 500, and a hit at uHit.xy = (1, 1) gives
    // length(600, 800) = 1000. The table pass repeats the expressions for seed, maxR and R0, and
    // its blocks fit the picture only while both copies agree.
    text += shatterUniformDeclarations();
    // tableBase in the next piece needs these constants. Its added half box keeps the product
    // clear of whole numbers, where rounding in uTableP.w could pick the wrong column: with 3
    // boxes to a column, box 3 gives 3.5 / 3 = 1.17, hence column 1, and box 2 gives 0.83, hence
    // column 0.
    text += tableLayoutConstants();
    // The searches in shardAt rely on cracks keeping their order, which holds while jit is at most
    // 1. With R0 = 10, g = 2 and jit = 1, ring 2 stays below 10 * 2^2.45 = 54.6 and ring 3 starts
    // at 10 * 2^2.55 = 58.6. The step g has to exceed 1, since the ring search divides by its
    // logarithm.
    text += kShatterPattern;
    // GLSL does not read an undefined name in #if as 0, so both variants define it. Either way the
    // ring search starts at floor(log(rho / R0) / log(g)): for R0 = 10, g = 2 and rho = 50 that is
    // floor(2.32) = 2. If jitter has moved ring 2 out to 52, the pixel lies inside it and the band
    // drops to 1.
    text += fromTable ? "\n#define SHATTER_TABLE 1\n" : "\n#define SHATTER_TABLE 0\n";
    // Ring cracks are straight because rho, not r, is compared with the radii. With 12 unjittered
    // sectors, ch = cos 15 degrees = 0.966: on a sector's edge rho equals r, while in its middle r
    // = 100 gives rho = 103.5. Multiplying by ch turns a difference in rho back into pixels.
    // Sector numbers wrap before hashing: at -170 degrees s = -5.67, i0 = -6 and m0 = 6, the
    // number that counting up past 180 degrees also gives, so no seam shows.
    text += kShatterCode;
    // The body cannot stand alone: it calls the noise library and reads vQ, vHalf, vIdx and vFrame
    // without declaring them, so a caller has to put those parts in front.
    return text;
}

// Two independent switches give the four shatter programs. Without the explode code a pixel looks
// up its shard once; with it three times: its own shard, the neighbour that this one's shift
// points to, and a check that the neighbour really lands here.
std::string shatterFragmentText(bool withExplode, bool fromTable) {
    // h11 and h21 end in fract, which keeps them between 0 and 1. The limits on crack movement
    // rest on that: (h - 0.5) * jit never shifts a radial crack by more than half of jit.
    std::string text = kGlslNoiseLibrary;
    text += SliceGeom::kQuadBoxFragmentHeader;
    // With maxR = 500 and uFx.x = 0.2, E is 45 px: a shard with h1 = 0 flies 11.25 px and one with
    // h1 near 1 almost 45, once the front is 0.12 maxR = 60 px past its inner radius. The step
    // back finally used is the neighbour's, not the pixel's own, so h1 must come from the
    // neighbour as well; landing in another shard marks a gap.
    text += withExplode ? "\n#define SHATTER_EXPLODE 1\n" : "\n#define SHATTER_EXPLODE 0\n";
    // The body must follow the define its #if lines test. Its crack lines depend on dmin, the
    // distance to the nearest crack in crack widths: at th = 2 the line is AA(1) = 1 on the crack,
    // AA(0) = 0.5 at dmin = 1 and AA(-1) = 0 at dmin = 2, where the shadow still has its full
    // 0.38.
    text += shatterBody(fromTable);
    return text;
}

// The quad needs no corner attributes: the two low bits of gl_VertexID give (0, 0), (1, 0), (0, 1)
// and (1, 1), the order of a triangle strip. Each corner becomes a texel position in the box's
// block and then a clip coordinate; texel 100 of a table 400 wide maps to 100 / 400 * 2 - 1 =
// -0.5.
std::string tableVertexText() {
    // The vertex main calls no hash, yet the library is needed: the pattern string brings
    // functions that call h11 and h21, and the text would not compile without them.
    std::string text = kGlslNoiseLibrary;
    text += shatterUniformDeclarations();
    text += tableLayoutConstants();
    text += kShatterPattern;
    // The flat outputs carry half size and box index without interpolation, which could alter
    // their last bits and with them every hash in the block.
    text += kTableVertexCode;
    return text;
}

// Each texel works out what to hold from its place in the block: the row chooses the kind of value
// and the column group the part of it. Ring rows have to match ringRow: row kTableHeaderRows gives
// k = -1, the next one k = 0. In row 0, texels for sectors from N up stay zero.
std::string tableFragmentText() {
    std::string text = kGlslNoiseLibrary;
    text += shatterUniformDeclarations();
    // Row 1 ignores the column groups, as its 3N hairlines run across all of them. With N = 12
    // they stand 10 degrees apart: an angle of -52 degrees gives s2 = -5.2, bj = -5 and, wrapped
    // by mod 36, hairline 31. The offset hash moves it by at most 0.4 of a slot, here 4 degrees.
    text += tableLayoutConstants();
    // A missing ring merges two bands. If rings 3 and 2 are absent and ring 4 is present, the row
    // of ring 3 stores kl = 1 and kh = 4, and the shard's hashes come from id (sid, 1). Ring 1
    // itself is not tested, as the search ends after two steps. Ring 0 counts as present, so kl
    // stays at 0 or above outside the crushed middle.
    text += kShatterPattern;
    // Row 0 turns angles into dot products. With 12 unjittered sectors, sector 0 spans 0 to 30
    // degrees and has normals (0, 1) and (0.5, -0.866); the point at r = 100 and 10 degrees,
    // (98.5, 17.4), is then 17.4 px from one crack and 34.2 px from the other. The chord factor is
    // at least 0.2, so its stored reciprocal never exceeds 5, however wide a sector is.
    text += kTableFragmentCode;
    // Radii in pixels and negative normals go out unscaled, so the target needs a floating-point
    // format and blending must be off: a clamped or mixed texel would give wrong shards.
    return text;
}

}  // namespace fx
