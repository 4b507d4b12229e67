#include "effect/impact_timeline.h"

#include <algorithm>
#include <cmath>

#include "effect/splinterix_params.h"
#include "plugin/frame_context.h"

namespace fx {

namespace {

constexpr float kShakeDecayRate = 4.5f;  // per second
constexpr float kBassShake = 0.6f;
// A stored "Break Time" is already in range; a value set below it (a host without ranges cannot,
// a test can) still runs no faster than the row's minimum.
constexpr float kMinBreakTime = kParamTable[row::BreakTime].minValue;  // seconds

bool switchOn(const ParamStore& params, int row) { return params.value(row) > 0.5f; }

}  // namespace

TimelineFrame advanceImpact(ImpactTimeline& timeline, ParamStore& params, const FrameContext& frame) {
    bool hit = params.consumeEvent(row::Hit);
    if (!hit && frame.clipStart && switchOn(params, row::HitOnClipStart)) hit = true;

    const int beatOption = params.choice(row::HitOnBeat);
    if (beatOption >= 1 && beatOption <= kBeatOptionCount) {
        const double slot = std::floor(frame.beat / kBeatDivisions[beatOption - 1]);
        // A jump backwards changes the slot as well, and so also hits.
        if (timeline.lastBeatSlot >= 0.0 && timeline.lastBeatSlot != slot) hit = true;
        timeline.lastBeatSlot = slot;
    } else {
        timeline.lastBeatSlot = -1.0;
    }

    TimelineFrame out;
    out.hit = hit;
    if (hit) {
        timeline.hitElapsed = 0.0f;
        if (switchOn(params, row::NewPatternOnHit))
            timeline.patternCounter = (timeline.patternCounter + 1) % kPatternCount;
        out.progress = 0.0f;
        out.decay = 1.0f;
        return out;
    }

    const float elapsed = timeline.hitElapsed + frame.deltaTime;
    timeline.hitElapsed = elapsed > kHitElapsedLimit ? kHitElapsedLimit : elapsed;
    out.decay = std::exp(-kShakeDecayRate * timeline.hitElapsed);
    const float breakTime = params.value(row::BreakTime);
    const float t = timeline.hitElapsed / (breakTime > kMinBreakTime ? breakTime : kMinBreakTime);
    // Quadratic ease-out: fast at first, coming to rest at "Break Time".
    out.progress = t < 1.0f ? 1.0f - (1.0f - t) * (1.0f - t) : 1.0f;
    return out;
}

float breakRadius(float progress, float breakAmount) {
    return 1.15f * std::pow(progress * breakAmount, 0.7f);
}

float shakeAmplitude(float shake, float decay, float bassLevel) {
    if (shake == 0.0f) return 0.0f;
    return shake * decay + kBassShake * shake * std::min(bassLevel, 1.0f);
}

}  // namespace fx
