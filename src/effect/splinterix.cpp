#include "effect/splinterix.h"

#include "effect/build_slice_request.h"
#include "effect/programs.h"
#include "effect/splinterix_params.h"
#include "effect/splinterix_state.h"
#include "slices/fs.h"

Splinterix::Splinterix(fx::Library& library, fx::SplinterixState& state)
    : fx::FxPlugin(library),
      slices_(state.slices.acquire()) {
    wholeFrame_.target = fx::FullFrame;
}

// Destruction makes no GL call: the objects belong to the host's context and go with releaseGL.
Splinterix::~Splinterix() = default;

bool Splinterix::buildGL() {
    geometry_.initGpu();
    const auto& programs = fx::programTable();
    if (!buildEffectProgram(program_, programs[fx::kShatterProgram]) ||
        !buildEffectProgram(programNoExplode_, programs[fx::kShatterNoExplodeProgram]))
        return false;
    // Frames switch between the two programs; neither looks a name up while drawing.
    programAt_ = fx::locateUniforms(program_);
    programNoExplodeAt_ = fx::locateUniforms(programNoExplode_);
    return true;
}

void Splinterix::releaseGL() {
    geometry_.releaseGpu();
    fx::release(program_);
    fx::release(programNoExplode_);
}

// A file this layer asked for that cannot be read or holds no screen setup is said once in the
// host's log (the slice service numbers each problem once per file version); otherwise the layer
// would just break the whole view with no word why. One atomic load on an unchanged frame.
void Splinterix::reportSliceProblem() {
    const std::uint64_t id = slices_.problemId();
    if (id == sliceProblemSeen_) return;
    sliceProblemSeen_ = id;
    if (id == 0) return;
    slices_.copyProblem(sliceProblem_);  // the service's lock is released again before the log call
    if (sliceProblem_.empty()) return;
    sliceProblem_.insert(0, "Each Slice: ");
    logToHost(sliceProblem_);
}

fx::TimelineFrame Splinterix::advanceTimeline(const fx::FrameContext& frame) {
    step_ = fx::advanceImpact(timeline_, params(), frame);
    return step_;
}

void Splinterix::feedUniforms(fx::ShaderProgram& program, const fx::FrameContext& frame) {
    fx::applyUniforms(uniformsOf(program), fx::shatterUniforms(params(), timeline_, step_, frame),
                      frame.inputTexture);
}

void Splinterix::drawFrame(const fx::FrameContext& frame) {
    glDisable(GL_BLEND);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!frame.inputTexture) return;

    if (params().choice(fx::row::Target) == fx::kTargetEachSlice) {
        // The boxes break over a copy of the picture, which stays as it was outside them.
        blit(frame, 1.0f);
        glDisable(GL_BLEND);
        const fx::SliceRequest request = fx::buildSliceRequest(params(), frame);
        params().copyText(fx::row::PresetFile, presetPath_);
        slices_.use(fx::trimmedView(presetPath_), params().consumeEvent(fx::row::ReloadSlices));
        reportSliceProblem();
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
    fx::applyUniforms(uniformsOf(shatter), values, frame.inputTexture);
    geometry_.drawBoxes(uniformsOf(shatter).box, 0.0f);
    glDisable(GL_BLEND);
}
