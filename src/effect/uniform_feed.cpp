#include "effect/uniform_feed.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plugin/frame_context.h"
#include "effect/splinterix_params.h"

namespace fx {

namespace {

constexpr double kTimeWrap = 4096.0;  // s; keeps the shader's time in float precision
constexpr float kPatternSeedStep = 3.17f;
constexpr float kDegreesToRadians = 0.01745329f;

// Every uniform of the shatter program, the box pass's uGrow included.
constexpr const char* kUniformNames[] = {"uSrc",   "uView",  "uSrcP", "uHit",  "uCrack", "uCrack2",
                                         "uShard", "uFx",    "uTone", "uColA", "uColB",  "uGrow"};

void setRgb(float (&out)[4], std::uint32_t rgb) {
    out[0] = float((rgb >> 16) & 0xFF) / 255.0f;
    out[1] = float((rgb >> 8) & 0xFF) / 255.0f;
    out[2] = float(rgb & 0xFF) / 255.0f;
}

void colourUniform(float (&out)[4], const ParamStore& params, int row) {
    const std::array<float, 4> hsba = params.colour(row);
    const std::array<float, 3> rgb = rgbFromHsv(hsba[0], hsba[1], hsba[2]);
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

std::array<float, 3> rgbFromHsv(float hue, float saturation, float brightness) {
    const float f = 6.0f * (hue - std::floor(hue));
    const float whole = std::floor(f);
    const float part = f - whole;
    const int sector = static_cast<int>(whole) % 6;
    const float v = brightness;
    const float p = v * (1.0f - saturation);
    const float q = v * (1.0f - saturation * part);
    const float t = v * (1.0f - saturation * (1.0f - part));
    switch (sector) {
        case 0: return {v, t, p};
        case 1: return {q, v, p};
        case 2: return {p, v, t};
        case 3: return {p, q, v};
        case 4: return {t, p, v};
        default: return {v, p, q};
    }
}

ShatterUniforms shatterUniforms(const ParamStore& params, const ImpactTimeline& timeline,
                                const TimelineFrame& step, const FrameContext& frame) {
    ShatterUniforms u{};
    const auto value = [&params](int row) { return params.value(row); };

    u.view[0] = static_cast<float>(frame.viewportWidth);
    u.view[1] = static_cast<float>(frame.viewportHeight);
    set4(u.srcP, frame.maxU, frame.maxV, value(row::FxOpacity),
         static_cast<float>(std::fmod(frame.time, kTimeWrap)));
    set4(u.hit, value(row::ImpactX), value(row::ImpactY),
         float(roundHalfAway(value(row::Seed))) + float(timeline.patternCounter) * kPatternSeedStep,
         breakRadius(step.progress, value(row::Break)));
    set4(u.crack, float(roundHalfAway(value(row::RadialCracks))), 1.25f + 1.6f * value(row::RingSpacing),
         value(row::CenterSize), value(row::CrackWidth));
    set4(u.crack2, value(row::RingDensity), value(row::Irregularity), value(row::CrackBrightness),
         value(row::Hairlines));
    set4(u.shard, value(row::Shift), value(row::Rotate) * kDegreesToRadians, value(row::Zoom),
         value(row::Chromatic));
    set4(u.fx, value(row::Explode), shakeAmplitude(value(row::Shake), step.decay, frame.bassLevel), 0, 0);

    const int tone = std::clamp(roundHalfAway(value(row::Tone)), 0, kToneLookCount - 1);
    set4(u.tone, tone != 0 ? 1.0f : 0.0f, value(row::Contrast), value(row::Grain), 0);
    colourUniform(u.colA, params, row::ColorA);
    colourUniform(u.colB, params, row::ColorB);
    if (tone >= kFirstLook && tone <= kLastLook) {
        setRgb(u.colA, kToneLooks[tone - kFirstLook].dark);
        setRgb(u.colB, kToneLooks[tone - kFirstLook].light);
    }
    return u;
}

void cacheUniformNames(ShaderProgram& program) {
    for (const char* name : kUniformNames) uniformLocation(program, name);
}

void applyUniforms(ShaderProgram& program, const ShatterUniforms& u, GLuint inputTexture) {
    bindTexture(0, inputTexture);
    glUniform1i(uniformLocation(program, "uSrc"), 0);
    glUniform2fv(uniformLocation(program, "uView"), 1, u.view);
    glUniform4fv(uniformLocation(program, "uSrcP"), 1, u.srcP);
    glUniform4fv(uniformLocation(program, "uHit"), 1, u.hit);
    glUniform4fv(uniformLocation(program, "uCrack"), 1, u.crack);
    glUniform4fv(uniformLocation(program, "uCrack2"), 1, u.crack2);
    glUniform4fv(uniformLocation(program, "uShard"), 1, u.shard);
    glUniform4fv(uniformLocation(program, "uFx"), 1, u.fx);
    glUniform4fv(uniformLocation(program, "uTone"), 1, u.tone);
    glUniform4fv(uniformLocation(program, "uColA"), 1, u.colA);
    glUniform4fv(uniformLocation(program, "uColB"), 1, u.colB);
}

}  // namespace fx
