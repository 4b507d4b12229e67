#pragma once
// A plug-in module loaded with dlopen (LoadLibraryExW on Windows) and reached only through its two
// exports: how the headless hosts load a built module (the headless host and splinterix-render,
// and the Mach-O host for the Linux module it compares the bundle with). The DLL's Wine test host
// loads its DLL in its own file.

#include <string>

#include "host_core/ffgl_host.h"

namespace splx {

class ModuleFile : public PluginEntry {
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

}  // namespace splx
