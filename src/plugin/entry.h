#pragma once
// The FFGL 2 entry: one dispatcher for every function code. The module exports it as plugMain;
// in-process hosts (the tools and the tests) call it directly. This is the module's edge: the ABI
// carries no context, so only here is a plug-in's library looked up (Library::of); everything
// below is handed its library.

#include "plugin/ffgl.h"
#include "plugin/host_log.h"
#include "plugin/plugin_config.h"

namespace fx {

class Library;

// The library of the plug-in built into this module (pluginConfig()): the one plugMain and
// SetLogCallback reach. Throws only when the library cannot be made.
Library& moduleLibrary();

// The module's SetLogCallback: the host's log of moduleLibrary().
void setModuleLogCallback(LogCallback callback);

// The dispatcher for the plug-in built into this module (pluginConfig()).
ffgl::FFMixed plugMainDispatch(ffgl::FFUInt32 functionCode, ffgl::FFMixed inputValue, void* instanceID);

// The dispatcher for a given plug-in. Its registry and information records are built on the first
// call for that config and kept for the life of the process; an instance handle must come from
// the same config. Any host thread; GL codes on the thread with the host's context current.
ffgl::FFMixed dispatchFor(const PluginConfig& config, ffgl::FFUInt32 functionCode, ffgl::FFMixed inputValue,
                          void* instanceID);

}  // namespace fx
