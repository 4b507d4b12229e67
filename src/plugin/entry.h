#pragma once
// The FFGL 2 entry: one dispatcher for every function code. The module exports it as plugMain;
// in-process hosts (the tools and the tests) call it directly.

#include "plugin/ffgl.h"

namespace fx {

ffgl::FFMixed plugMainDispatch(ffgl::FFUInt32 functionCode, ffgl::FFMixed inputValue,
                               void* instanceID);

using LogCallback = void (*)(const char* message);
void setLogCallback(LogCallback callback);
LogCallback logCallback();

}  // namespace fx
