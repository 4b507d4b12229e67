#pragma once
// The shatter program's fragment body: cracks from an impact, moving and colour-split shards,
// the crushed middle, hairlines, flying shards and the tone stage, for one pixel of one box; and
// the table pass that computes, once per box, the pattern's values that depend only on the box,
// the seed and a sector or ring.

#include <string>

namespace fx {

// The effect's GLSL library: the hash and noise functions h11, h21, vnoise and luma.
extern const char* const kGlslNoiseLibrary;

// The table's layout: kTableSectors texels per ring row for the rings (the most radial cracks a
// pattern has), then as many for the shards' hashes; a row of hairlines, three to a sector, fits
// the same width.
inline constexpr int kTableSectors = 48;
inline constexpr int kTableWidth = 3 * kTableSectors;
inline constexpr int kTableHeaderRows = 3;  // the radial cracks and sectors, the hairlines, the box

// The body that follows the quad-box fragment header: the declarations of the uniforms that
// feedUniforms sets (uniform_feed.h lists them), then the code, which reads them and the box
// varyings and writes premultiplied colour to oCol. With `fromTable` it reads the pattern's
// per-box values from the table (uTable, which the table pass filled for the same uniforms and
// boxes) instead of computing them: the same picture but for rounding (radii, directions and
// distances come from arithmetic written differently), which can move a pixel right on a crack
// to the shard beside it.
std::string shatterBody(bool fromTable);

// Fragment text of the effect program (after the preamble): the library, the quad-box header,
// then the body. Without the explode code the program draws exactly what the full one draws
// whenever no shard can be displaced ("Explode" at 0 or a break front at 0); it is the cheaper
// one to run.
std::string shatterFragmentText(bool withExplode, bool fromTable);

// The table pass's stages (after the preamble): drawn with the box pass's instance array, one
// quad per box over its block of an RGBA32F target uTableSize texels large.
std::string tableVertexText();
std::string tableFragmentText();

}  // namespace fx
