#pragma once
// The shattered-glass effect: the plug-in's effect class.

#include <cstdint>
#include <string>

#include "effect/impact_timeline.h"
#include "effect/shatter_table.h"
#include "effect/uniform_feed.h"
#include "gl/gl.h"
#include "plugin/fx_plugin.h"
#include "slicegeom/slice_geom.h"
#include "slices/slice_request.h"
#include "slices/slice_service.h"

namespace fx {
class SplinterixState;
}  // namespace fx

class Splinterix final : public fx::FxPlugin {
public:
    // An instance of `library`, whose state (the slice service its instances share) is `state`.
    Splinterix(fx::Library& library, fx::SplinterixState& state);
    ~Splinterix() override;

    // The effect's three operations (see FxPlugin::processFrame for when each runs). Public so
    // that tests and benchmarks can drive them; render thread, host context current.
    bool buildGL() override;
    void releaseGL() override;
    void drawFrame(const fx::FrameContext& frame) override;

    // Decides whether this frame is a hit and advances the break; once per frame drawn with an
    // input texture, before feedUniforms.
    fx::TimelineFrame advanceTimeline(const fx::FrameContext& frame);
    // Sets every uniform of the program in use from the parameters and this frame's timeline and
    // binds the input to texture unit 0. The table is not in use (the table programs cannot draw
    // from it); a program not the effect's own has its uniforms looked up by name.
    void feedUniforms(fx::ShaderProgram& program, const fx::FrameContext& frame);

    const fx::ImpactTimeline& timeline() const { return timeline_; }
    // This instance's way to the host slice setup it draws ("Preset File", or the host's own);
    // render thread only. Its problemId/copyProblem tell of a file that cannot be used.
    fx::SliceHandle& slices() { return slices_; }
    // The effect program with or without the explode code that computes every value per pixel
    // (feedUniforms sets all it reads). Frames draw it only where the table cannot be had; it is
    // built at the first call.
    fx::ShaderProgram& program(bool withExplode);
    // The same reading the pattern table, which frames draw; built with the effect.
    fx::ShaderProgram& tableProgram(bool withExplode) {
        return withExplode ? tableProgram_ : tableProgramNoExplode_;
    }
    const fx::ShatterUniformLocations& uniformsOf(const fx::ShaderProgram& program) const;
    const fx::ShatterTable& table() const { return table_; }
    // Whether frames draw from the table (the default) or compute the pattern per pixel, for
    // comparing the two.
    void setTableInUse(bool inUse) { tableInUse_ = inUse; }

private:
    void reportSliceProblem();

    fx::SliceGeom geometry_;
    std::uint64_t boxesVersion_ = 0;  // counts the rebuilds of geometry_'s boxes
    fx::ShatterTable table_;
    fx::ShaderProgram tableProgram_;           // the full shatter program, from the table
    fx::ShaderProgram tableProgramNoExplode_;  // the same without flying shards
    fx::ShaderProgram program_;                // both again, computing everything per pixel
    fx::ShaderProgram programNoExplode_;
    fx::ShatterUniformLocations tableProgramAt_;  // where each program has its uniforms
    fx::ShatterUniformLocations tableProgramNoExplodeAt_;
    fx::ShatterUniformLocations programAt_;
    fx::ShatterUniformLocations programNoExplodeAt_;
    bool programTried_ = false;  // per program() variant: built, or failed once
    bool programNoExplodeTried_ = false;
    bool tableProblemSaid_ = false;
    bool tableInUse_ = true;
    fx::ImpactTimeline timeline_;
    fx::TimelineFrame step_;
    fx::SliceRequest wholeFrame_;         // kept so that a "Whole Frame" frame allocates nothing
    fx::SliceHandle slices_;              // released with the instance
    std::string presetPath_;              // "Preset File" as last read, its storage reused every frame
    std::uint64_t sliceProblemSeen_ = 0;  // the last slice problem this instance has said
    std::string sliceProblem_;
};
