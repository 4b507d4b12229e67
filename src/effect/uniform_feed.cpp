/*
 * Turns a frame's parameters, timeline and viewport into a plain record of floats, then uploads
 * that record to a GL program. The record, its upload and the GLSL declarations all follow
 * kShatterUniformFields, so they cannot drift apart. locateUniforms runs once per built program,
 * and its result fits only that program, which must be current when applyUniforms runs. The
 * record's table field stays zero here; ShatterTable::update fills it between shatterUniforms and
 * applyUniforms when the pattern table is used.
 */
#include "effect/uniform_feed.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>

#include "effect/splinterix_params.h"
#include "plugin/colour.h"
#include "plugin/frame_context.h"

namespace fx {

namespace {

// Just below the wrap a float still resolves about 0.00024 s; at 4100 s the shader sees 4.
constexpr double kTimeWrap = 4096.0;  // s; keeps the shader's time in float precision
constexpr float kPatternSeedStep = 3.17f;
constexpr float kDegreesToRadians = 0.01745329f;

// Leaves out[3] alone, so an alpha set earlier survives.
void setRgb(float (&out)[4], std::uint32_t rgb) {
    const std::array<float, 3> c = unpackRgb(rgb);
    out[0] = c[0];
    out[1] = c[1];
    out[2] = c[2];
}

void colourUniform(float (&out)[4], const ParamStore& params, int row) {
    const std::array<float, 4> hsba = params.colour(row);
    const std::array<float, 3> rgb = rgbFromHsb(hsba[0], hsba[1], hsba[2]);
    out[0] = rgb[0];
    out[1] = rgb[1];
    out[2] = rgb[2];
    out[3] = hsba[3];
}

void set4(float (&out)[4], float x, float y, float z, float w) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

}  // namespace

ShatterUniforms shatterUniforms(const ParamStore& params, const ImpactTimeline& timeline,
                                const TimelineFrame& step, const FrameContext& frame) {
    ShatterUniforms u{};
    const auto value = [&params](int row) { return params.value(row); };

    u.view[0] = static_cast<float>(frame.viewportWidth);
    u.view[1] = static_cast<float>(frame.viewportHeight);
    // A viewport of zero size gives a scale of 0 instead of a division by zero.
    u.toUv[0] = frame.viewportWidth > 0 ? frame.maxU / u.view[0] : 0.0f;
    u.toUv[1] = frame.viewportHeight > 0 ? frame.maxV / u.view[1] : 0.0f;
    set4(u.srcP, frame.maxU, frame.maxV, value(row::FxOpacity),
         static_cast<float>(std::fmod(frame.time, kTimeWrap)));
    // The seed is rounded to a whole number before the pattern step is added: seed 5 with
    // patternCounter 2 gives 11.34.
    set4(u.hit, value(row::ImpactX), value(row::ImpactY),
         float(roundHalfAway(value(row::Seed))) + float(timeline.patternCounter) * kPatternSeedStep,
         breakRadius(step.progress, value(row::Break)));
    // Spacing 0.5 gives a ring growth of 2.05. Growth has to stay above 1, because
    // ShatterTable::ringRows divides by its logarithm.
    set4(u.crack, float(roundHalfAway(value(row::RadialCracks))), 1.25f + 1.6f * value(row::RingSpacing),
         value(row::CenterSize), value(row::CrackWidth));
    set4(u.crack2, value(row::RingDensity), value(row::Irregularity), value(row::CrackBrightness),
         value(row::Hairlines));
    set4(u.shard, value(row::Shift), value(row::Rotate) * kDegreesToRadians, value(row::Zoom),
         value(row::Chromatic));
    set4(u.fx, value(row::Explode), shakeAmplitude(value(row::Shake), step.decay, frame.bassLevel), 0, 0);

    const int tone = params.choice(row::Tone);
    set4(u.tone, tone != 0 ? 1.0f : 0.0f, value(row::Contrast), value(row::Grain), 0);
    colourUniform(u.colA, params, row::ColorA);
    colourUniform(u.colB, params, row::ColorB);
    // A look replaces only red, green and blue, so this must follow the colourUniform calls, whose
    // alpha it keeps.
    if (tone >= kFirstLook && tone <= kLastLook) {
        setRgb(u.colA, kToneLooks[tone - kFirstLook].dark);
        setRgb(u.colB, kToneLooks[tone - kFirstLook].light);
    }
    return u;
}

// offsetof is only guaranteed for standard-layout types, and applyUniforms reads the fields
// through those offsets.
static_assert(std::is_standard_layout_v<ShatterUniforms>, "fields are found by offset");

std::string shatterUniformDeclarations() {
    constexpr std::size_t kCommentColumn = 10;  // after "uniform vecN ", where the comments line up
    std::string text;
    for (const UniformField& f : kShatterUniformFields) {
        std::string name = std::string(f.name) + ";";
        text += f.components == 2 ? "uniform vec2 " : "uniform vec4 ";
        if (*f.what) {
            // Pads "uHit;" to 10 characters; a name too long for the column still gets two spaces
            // before its comment.
            name.resize(std::max(name.size() + 2, kCommentColumn), ' ');
            name += "// ";
            name += f.what;
        }
        text += name;
        text += '\n';
    }
    return text;
}

ShatterUniformLocations locateUniforms(ShaderProgram& program) {
    ShatterUniformLocations at;
    at.input = uniformLocation(program, "uSrc");
    at.table = uniformLocation(program, "uTable");
    for (std::size_t i = 0; i < kShatterUniformCount; ++i)
        at.fields[i] = uniformLocation(program, kShatterUniformFields[i].name);
    at.box = SliceGeom::locateUniforms(program);
    return at;
}

void applyUniforms(const ShatterUniformLocations& at, const ShatterUniforms& u, GLuint inputTexture) {
    bindTexture(0, inputTexture);
    glUniform1i(at.input, 0);
    if (at.table >= 0) glUniform1i(at.table, kTableUnit);
    // A byte pointer, since the offsets count bytes, not floats.
    const auto* base = reinterpret_cast<const unsigned char*>(&u);
    for (std::size_t i = 0; i < kShatterUniformCount; ++i) {
        const UniformField& f = kShatterUniformFields[i];
        const auto* values = reinterpret_cast<const float*>(base + f.offset);
        // The call must match the declared type: GL rejects a vec4 upload to a vec2 with
        // GL_INVALID_OPERATION.
        if (f.components == 2)
            glUniform2fv(at.fields[i], 1, values);
        else
            glUniform4fv(at.fields[i], 1, values);
    }
}

}  // namespace fx
