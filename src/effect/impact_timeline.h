#pragma once
// The impact timeline: when the glass is hit (the "Hit" button, a clip start, the beat) and how
// far the break has run since.

#include <cstdint>

namespace fx {

class ParamStore;
struct FrameContext;

inline constexpr float kHitElapsedLimit = 1000.0f;   // seconds; also where a new instance starts
inline constexpr std::int32_t kPatternCount = 4096;  // the pattern counter wraps here

struct ImpactTimeline {
    float hitElapsed = kHitElapsedLimit;  // seconds since the last hit
    double lastBeatSlot = -1.0;           // -1 while beat hits are off
    std::int32_t patternCounter = 0;      // hits that asked for a new pattern, modulo 4096
};

// What one frame of the timeline yields for the uniform feed.
struct TimelineFrame {
    bool hit = false;
    float progress = 1.0f;  // eased break progress, 0..1
    float decay = 0.0f;     // shake decay factor, 0..1
};

// Decides whether this frame is a hit and advances the break. Consumes the "Hit" event.
// Render thread, once per frame drawn with an input texture.
TimelineFrame advanceImpact(ImpactTimeline& timeline, ParamStore& params, const FrameContext& frame);

// The break front fed to the shader, as a multiple of the largest radius: 1.15 when the break
// has fully run, enough to pass every corner of the box.
float breakRadius(float progress, float breakAmount);

// Shake = decaying hit shake plus a tremble with the bass that does not decay.
float shakeAmplitude(float shake, float decay, float bassLevel);

}  // namespace fx
