#pragma once
// The shatter program's fragment body: cracks from an impact, moving and colour-split shards,
// the crushed middle, hairlines, flying shards and the tone stage, for one pixel of one box.

#include <string>

namespace fx {

// The effect's GLSL library: the hash and noise functions h11, h21, vnoise and luma.
extern const char* const kGlslNoiseLibrary;

// The body that follows the quad-box fragment header: the declarations of the uniforms that
// feedUniforms sets (uniform_feed.h lists them), then the code, which reads them and the box
// varyings and writes premultiplied colour to oCol.
std::string shatterBody();

// Fragment text of the effect program (after the preamble): the library, the quad-box header,
// then the body. Without the explode code the program draws exactly what the full one draws
// whenever no shard can be displaced ("Explode" at 0 or a break front at 0); it is the cheaper
// one to run.
std::string shatterFragmentText(bool withExplode);

}  // namespace fx
