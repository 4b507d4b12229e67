#include "effect/splinterix.h"

#include "effect/build_slice_request.h"
#include "effect/shatter_shader.h"
#include "plugin/params.h"
#include "plugin/unload.h"
#include "slices/fs.h"

namespace {

constexpr int kTargetEachSlice = 1;  // "Target" option index; every other index is "Whole Frame"

// The slice worker must be stopped before the host unloads the module.
void stopSliceService() { fx::SliceService::instance().stop(); }

}  // namespace

Splinterix::Splinterix()
    : fx::FxPlugin(fx::PluginConfig{fx::kParamTable, fx::kParamRowCount}),
      slices_(fx::SliceService::instance().acquire()) {
    static const bool unloadHookAdded = fx::runAtUnload(&stopSliceService);
    (void)unloadHookAdded;
    wholeFrame_.target = fx::FullFrame;
}

// Destruction makes no GL call: the objects belong to the host's context and go with releaseGL.
Splinterix::~Splinterix() = default;

bool Splinterix::buildGL() {
    geometry_.initGpu();
    const char* vertex = fx::SliceGeom::kQuadBoxVertexShader;
    if (!fx::buildProgram(program_, fx::shatterFragmentText(true), vertex, nullptr) ||
        !fx::buildProgram(programNoExplode_, fx::shatterFragmentText(false), vertex, nullptr))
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

    if (fx::roundHalfAway(params().value(fx::row::Target)) == kTargetEachSlice) {
        // The boxes break over a copy of the picture, which stays as it was outside them.
        blit(frame, 1.0f);
        glDisable(GL_BLEND);
        const fx::SliceRequest request = fx::buildSliceRequest(params(), fx::row::Slices, frame);
        params().copyText(fx::row::PresetFile, presetPath_);
        slices_.use(fx::trimmedView(presetPath_), params().consumeEvent(fx::row::ReloadSlices));
        geometry_.update(request, slices_.snapshot());
    } else {
        wholeFrame_.viewWidth = frame.viewportWidth;
        wholeFrame_.viewHeight = frame.viewportHeight;
        geometry_.update(wholeFrame_, nullptr);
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

fx::FxPlugin* fx::createEffectInstance() { return new Splinterix(); }
