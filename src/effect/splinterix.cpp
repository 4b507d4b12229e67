#include "effect/splinterix.h"

#include "effect/shatter_shader.h"
#include "effect/splinterix_params.h"

Splinterix::Splinterix() : fx::FxPlugin(fx::pluginConfig()) {
    wholeFrame_.target = fx::FullFrame;
}

// Destruction makes no GL call: the objects belong to the host's context and go with releaseGL.
Splinterix::~Splinterix() = default;

bool Splinterix::buildGL() {
    geometry_.initGpu();
    const char* vertex = fx::SliceGeom::kQuadBoxVertexShader;
    if (!buildEffectProgram(program_, "shatter", fx::shatterFragmentText(true), vertex) ||
        !buildEffectProgram(programNoExplode_, "shatter without explode", fx::shatterFragmentText(false), vertex))
        return false;
    // Frames switch between the two programs; neither may allocate on its first use.
    fx::cacheUniformNames(program_);
    fx::cacheUniformNames(programNoExplode_);
    return true;
}

void Splinterix::releaseGL() {
    geometry_.releaseGpu();
    fx::release(program_);
    fx::release(programNoExplode_);
}

fx::TimelineFrame Splinterix::advanceTimeline(const fx::FrameContext& frame) {
    step_ = fx::advanceImpact(timeline_, params(), frame);
    return step_;
}

void Splinterix::feedUniforms(fx::ShaderProgram& program, const fx::FrameContext& frame) {
    fx::applyUniforms(program, fx::shatterUniforms(params(), timeline_, step_, frame), frame.inputTexture);
}

void Splinterix::drawFrame(const fx::FrameContext& frame) {
    glDisable(GL_BLEND);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!frame.inputTexture) return;

    if (fx::roundHalfAway(params().value(fx::row::Target)) == fx::kTargetEachSlice) {
        // The boxes break over a copy of the picture, which stays as it was outside them.
        blit(frame, 1.0f);
        glDisable(GL_BLEND);
        geometry_.update(fx::buildSliceRequest(params(), fx::row::Slices, frame));
    } else {
        wholeFrame_.viewWidth = frame.viewportWidth;
        wholeFrame_.viewHeight = frame.viewportHeight;
        geometry_.update(wholeFrame_);
    }

    advanceTimeline(frame);

    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    // Values are read once so that the program choice and the uniforms agree even while the host
    // moves a control from another thread.
    const fx::ShatterUniforms values = fx::shatterUniforms(params(), timeline_, step_, frame);
    fx::ShaderProgram& shatter = program(fx::explodeCanMove(values));
    glUseProgram(shatter.name);
    fx::applyUniforms(shatter, values, frame.inputTexture);
    geometry_.drawBoxes(shatter, 0.0f);
    glDisable(GL_BLEND);
}
