#pragma once
// The monotonic clock the frame processing reads. An in-process host (the tools, the tests) may
// supply its own frame clock so that renders are deterministic; the module's exported interface
// stays plugMain and SetLogCallback.

namespace fx {

using FrameClock = double (*)(void* user);

double frameClockSeconds();
// nullptr restores the steady clock. Call before frames are processed, not during.
void setFrameClock(FrameClock clock, void* user);

}  // namespace fx
