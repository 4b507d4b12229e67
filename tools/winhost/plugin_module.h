#pragma once
// The Windows side of the test host's plug-in: the DLL loaded with LoadLibraryW and reached only
// through its two exports. The host sequence itself is the portable one of host_core/.

#include <windows.h>

#include <string>

#include "host_core/ffgl_host.h"

namespace winhost {

class PluginModule : public splx::PluginEntry {
public:
    PluginModule() = default;
    ~PluginModule() { unload(); }
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    // LoadLibraryW and the two exports; false with a message when the DLL or plugMain is missing.
    bool load(const std::wstring& path, std::string* error);
    // FreeLibrary; answers its result (true when nothing was loaded).
    bool unload();

private:
    HMODULE handle_ = nullptr;
};

}  // namespace winhost
