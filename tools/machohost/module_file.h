#pragma once
// The Linux module the bundle's pictures are compared with, loaded with dlopen and reached only
// through its two exports.

#include <string>

#include "host_core/ffgl_host.h"

namespace machohost {

class ModuleFile : public splx::PluginEntry {
public:
    ModuleFile() = default;
    ~ModuleFile() { unload(); }
    ModuleFile(const ModuleFile&) = delete;
    ModuleFile& operator=(const ModuleFile&) = delete;

    // false with a message when the module cannot be loaded or has no plugMain.
    bool load(const std::string& path, std::string* error);
    void unload();

private:
    void* handle_ = nullptr;
};

}  // namespace machohost
