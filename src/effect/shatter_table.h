#pragma once
// The shatter programs' table: per box, the values of the crack pattern that depend only on the
// box, the seed and a sector or ring (radial crack hashes, the sectors' directions and crack
// normals, ring radii, the band above each ring with missing rings skipped and its shard's hashes,
// hairline lengths), drawn by the GPU with the shatter programs' own functions into an RGBA32F
// texture and read back with texelFetch. It is drawn again only when what it depends on
// changes, so an unchanged frame pays one key comparison. Render thread, host context current.

#include <array>
#include <cstdint>

#include "effect/uniform_feed.h"
#include "gl/gl.h"
#include "slicegeom/slice_geom.h"

namespace fx {

// The most ring rows a block has: rings -1 to 34, enough for the smallest crushed middle and the
// narrowest ring spacing the parameters allow (see ringRows).
inline constexpr int kMaxTableRingRows = 36;
// Blocks stacked in one column of the texture before a new column starts.
inline constexpr int kMaxTableColumnHeight = 4096;

class ShatterTable {
public:
    // The table pass's program, which the caller builds before initGpu.
    ShaderProgram& program() { return program_; }
    // Finds the program's uniforms and creates the texture and framebuffer (sized at the first
    // fill).
    void initGpu();
    // Deletes what initGpu made; on an empty table it does nothing.
    void releaseGpu();

    // Makes the table hold the values for `values` and the boxes of `geometry` (whose boxes are
    // `boxesVersion`: the caller counts their rebuilds) and sets values.table for the shatter
    // programs. Draws only when the key of its inputs changed; then binds its own framebuffer
    // and viewport, and the caller rebinds the host's. False when no table can be used (no boxes,
    // no GL objects, an incomplete framebuffer): values.table is then all 0.
    bool update(ShatterUniforms& values, SliceGeom& geometry, std::uint64_t boxesVersion);
    // Binds the texture to `unit`.
    void bind(int unit) const { bindTexture(unit, texture_); }
    // How many times the table has been drawn.
    std::uint64_t fills() const { return fills_; }
    // The ring rows that cover every ring a lookup can reach for ring growth g and crushed middle
    // radius `middle` (fraction of the box's largest radius).
    static int ringRows(float g, float middle);

private:
    ShaderProgram program_;
    ShatterUniformLocations at_;
    GLint sizeAt_ = -1;
    GLuint texture_ = 0;
    GLuint framebuffer_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool complete_ = false;
    std::array<char, 256> key_{};  // "" until the first fill
    std::uint64_t fills_ = 0;
};

}  // namespace fx
