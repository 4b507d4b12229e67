#pragma once
// The FFGL 2 entry: one dispatcher for every function code. The module exports it as plugMain;
// in-process hosts (the tools and the tests) call it directly.

#include "plugin/ffgl.h"
#include "plugin/host_log.h"
#include "plugin/plugin_config.h"

namespace fx {

// The dispatcher for the plug-in built into this module (pluginConfig()).
ffgl::FFMixed plugMainDispatch(ffgl::FFUInt32 functionCode, ffgl::FFMixed inputValue, void* instanceID);

// The dispatcher for a given plug-in. Its registry and information records are built on the first
// call for that config and kept for the life of the process; an instance handle must come from
// the same config. Any host thread; GL codes on the thread with the host's context current.
ffgl::FFMixed dispatchFor(const PluginConfig& config, ffgl::FFUInt32 functionCode, ffgl::FFMixed inputValue,
                          void* instanceID);

}  // namespace fx
