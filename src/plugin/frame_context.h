#pragma once
#include <cstdint>

namespace fx {

// One frame's facts, handed to the effect's drawFrame and to blit. Valid only during the call.
struct FrameContext {
    std::uint32_t inputTexture = 0;  // 0 when the host gave none
    float maxU = 1.0f;               // input width / hardware width
    float maxV = 1.0f;
    std::int32_t viewportX = 0, viewportY = 0, viewportWidth = 0, viewportHeight = 0;
    std::uint32_t hostFramebuffer = 0;
    double time = 0;      // effect time: sum of this instance's frame steps, seconds
    float deltaTime = 0;  // this frame's step, seconds
    double beat = 0;      // tempo position in beats, 4 beats to a bar
    std::uint8_t clipStart = 0;
    float bassLevel = 0;  // 0..1
};

}  // namespace fx
