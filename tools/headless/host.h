#pragma once
// The headless FFGL 2 host on Linux: the portable host of host_core/ with the plug-in either a
// module loaded with dlopen or the core linked into this process.

#include "host_core/ffgl_host.h"
#include "host_core/module_file.h"

namespace splx {

// A built module (load) or the core linked into this process (useInProcess).
class PluginModule : public ModuleFile {
public:
    // The core linked into this process (its frame clock can then be supplied by the host).
    void useInProcess();
};

using HeadlessHost = FfglHost;

}  // namespace splx
