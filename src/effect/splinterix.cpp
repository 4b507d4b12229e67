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
    if (!buildEffectProgram(tableProgram_, programs[fx::kShatterTableProgram]) ||
        !buildEffectProgram(tableProgramNoExplode_, programs[fx::kShatterTableNoExplodeProgram]) ||
        !buildEffectProgram(table_.program(), programs[fx::kTablePassProgram]))
        return false;
    table_.initGpu();
    // Frames switch between the programs; none looks a name up while drawing.
    tableProgramAt_ = fx::locateUniforms(tableProgram_);
    tableProgramNoExplodeAt_ = fx::locateUniforms(tableProgramNoExplode_);
    return true;
}

void Splinterix::releaseGL() {
    geometry_.releaseGpu();
    table_.releaseGpu();
    fx::release(tableProgram_);
    fx::release(tableProgramNoExplode_);
    fx::release(program_);
    fx::release(programNoExplode_);
    programTried_ = false;
    programNoExplodeTried_ = false;
}

fx::ShaderProgram& Splinterix::program(bool withExplode) {
    fx::ShaderProgram& p = withExplode ? program_ : programNoExplode_;
    bool& tried = withExplode ? programTried_ : programNoExplodeTried_;
    if (!tried) {
        tried = true;
        const auto& programs = fx::programTable();
        buildEffectProgram(p, programs[withExplode ? fx::kShatterProgram : fx::kShatterNoExplodeProgram]);
        (withExplode ? programAt_ : programNoExplodeAt_) = fx::locateUniforms(p);
    }
    return p;
}

const fx::ShatterUniformLocations& Splinterix::uniformsOf(const fx::ShaderProgram& program) const {
    if (&program == &tableProgram_) return tableProgramAt_;
    if (&program == &tableProgramNoExplode_) return tableProgramNoExplodeAt_;
    return &program == &program_ ? programAt_ : programNoExplodeAt_;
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
    // A program of the caller's own (a test's transcription) has its uniforms looked up here.
    const bool ours = &program == &tableProgram_ || &program == &tableProgramNoExplode_ ||
                      &program == &program_ || &program == &programNoExplode_;
    fx::applyUniforms(ours ? uniformsOf(program) : fx::locateUniforms(program),
                      fx::shatterUniforms(params(), timeline_, step_, frame), frame.inputTexture);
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
        if (geometry_.update(request, slices_.snapshot())) ++boxesVersion_;
    } else {
        wholeFrame_.viewWidth = frame.viewportWidth;
        wholeFrame_.viewHeight = frame.viewportHeight;
        if (geometry_.update(wholeFrame_, nullptr)) ++boxesVersion_;
    }

    advanceTimeline(frame);

    // Values are read once so that the program choice, the table and the uniforms agree even
    // while the host moves a control from another thread.
    fx::ShatterUniforms values = fx::shatterUniforms(params(), timeline_, step_, frame);
    const std::uint64_t fillsBefore = table_.fills();
    const bool fromTable = tableInUse_ && table_.update(values, geometry_, boxesVersion_);
    if (table_.fills() != fillsBefore) {
        glBindFramebuffer(GL_FRAMEBUFFER, frame.hostFramebuffer);
        glViewport(frame.viewportX, frame.viewportY, frame.viewportWidth, frame.viewportHeight);
    }
    // Without boxes nothing is drawn, and no program needs building for it.
    const bool perPixel = !fromTable && !geometry_.boxes().empty();
    if (perPixel && tableInUse_ && !tableProblemSaid_) {
        tableProblemSaid_ = true;
        logToHost("the pattern table cannot be drawn here; every pixel computes the pattern itself");
    }

    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    const bool withExplode = fx::explodeCanMove(values);
    fx::ShaderProgram& shatter = perPixel ? program(withExplode) : tableProgram(withExplode);
    glUseProgram(shatter.name);
    if (fromTable) table_.bind(fx::kTableUnit);
    fx::applyUniforms(uniformsOf(shatter), values, frame.inputTexture);
    geometry_.drawBoxes(uniformsOf(shatter).box, 0.0f);
    glDisable(GL_BLEND);
}
