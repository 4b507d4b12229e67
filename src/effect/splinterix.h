#pragma once
// The shattered-glass effect: the plug-in's effect class.

#include <cstdint>
#include <string>

#include "effect/impact_timeline.h"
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
    // binds the input to texture unit 0.
    void feedUniforms(fx::ShaderProgram& program, const fx::FrameContext& frame);

    const fx::ImpactTimeline& timeline() const { return timeline_; }
    // This instance's way to the host slice setup it draws ("Preset File", or the host's own);
    // render thread only. Its problemId/copyProblem tell of a file that cannot be used.
    fx::SliceHandle& slices() { return slices_; }
    // The effect program with or without the explode code.
    fx::ShaderProgram& program(bool withExplode) { return withExplode ? program_ : programNoExplode_; }
    const fx::ShatterUniformLocations& uniformsOf(const fx::ShaderProgram& program) const {
        return &program == &program_ ? programAt_ : programNoExplodeAt_;
    }

private:
    void reportSliceProblem();

    fx::SliceGeom geometry_;
    fx::ShaderProgram program_;              // the full shatter program
    fx::ShaderProgram programNoExplode_;     // the same without flying shards
    fx::ShatterUniformLocations programAt_;  // where each program has its uniforms
    fx::ShatterUniformLocations programNoExplodeAt_;
    fx::ImpactTimeline timeline_;
    fx::TimelineFrame step_;
    fx::SliceRequest wholeFrame_;         // kept so that a "Whole Frame" frame allocates nothing
    fx::SliceHandle slices_;              // released with the instance
    std::string presetPath_;              // "Preset File" as last read, its storage reused every frame
    std::uint64_t sliceProblemSeen_ = 0;  // the last slice problem this instance has said
    std::string sliceProblem_;
};
