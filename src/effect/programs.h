#pragma once
// Every GLSL program the plug-in builds: the framework's blit, the effect's shatter programs (with
// and without the explode code, reading the pattern table or computing it per pixel) and the table
// pass. The plug-in, the offline shader check (tools/shaders) and splinterix-render --check all
// read this one table.

#include <array>

#include "gl/gl.h"

namespace fx {

enum ProgramId : int {
    kBlitProgram = 0,
    kShatterProgram,           // per pixel: drawn where no table can be had, and by the tests
    kShatterNoExplodeProgram,  // the same without flying shards
    kShatterTableProgram,      // what frames draw, reading the table
    kShatterTableNoExplodeProgram,
    kTablePassProgram,  // fills the table
    kProgramCount
};

// Built once, immutable afterwards; any thread.
const std::array<ProgramSource, kProgramCount>& programTable();

}  // namespace fx
