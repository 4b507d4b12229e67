#pragma once
// The commands of splinterix-render. Each answers the process's exit code and reports its
// errors on standard error.

#include "splinterix-render/platform/interrupt.h"
#include "splinterix-render/request/options.h"

namespace splx {

int renderCommand(const RenderOptions& options);
int listParamsCommand(const RenderOptions& options);
int listSlicesCommand(const RenderOptions& options);
int checkCommand(const RenderOptions& options);
// --gpu list: the devices --gpu N chooses among (on Windows, what OpenGL draws on and why).
int listGpusCommand();

}  // namespace splx
