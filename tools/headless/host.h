#pragma once
// The headless FFGL 2 host on Linux: the portable host of host_core/ with the plug-in either a
// module loaded with dlopen or the core linked into this process.

#include <string>

#include "host_core/ffgl_host.h"

namespace splx {

class PluginModule : public PluginEntry {
public:
    PluginModule() = default;
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    // The core linked into this process (its frame clock can then be supplied by the host).
    void useInProcess();
    // dlopen()s a module; false with a message when it cannot be loaded or has no plugMain.
    bool load(const std::string& path, std::string* error);
    void unload();

private:
    void* handle_ = nullptr;
};

using HeadlessHost = FfglHost;

}  // namespace splx
