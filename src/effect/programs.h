#pragma once
// Every GLSL program the plug-in builds: the framework's blit, then the effect's two shatter
// programs. The plug-in, the offline shader check (tools/shaders) and splinterix-render --check
// all read this one table.

#include <array>

#include "gl/gl.h"

namespace fx {

enum ProgramId : int { kBlitProgram = 0, kShatterProgram, kShatterNoExplodeProgram, kProgramCount };

// Built once, immutable afterwards; any thread.
const std::array<ProgramSource, kProgramCount>& programTable();

}  // namespace fx
