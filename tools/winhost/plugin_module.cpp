/*
 * Loads a plug-in DLL and passes its two export addresses to bindExports; when binding fails the
 * DLL is released again, so handle_ stays set only after a successful load().
 */
#include "plugin_module.h"

namespace winhost {

bool PluginModule::load(const std::wstring& path, std::string* error) {
    unload();
    handle_ = LoadLibraryW(path.c_str());
    if (!handle_) {
        if (error) *error = "LoadLibraryW failed with error " + std::to_string(GetLastError());
        return false;
    }
    if (bindExports(reinterpret_cast<void*>(GetProcAddress(handle_, "plugMain")),
                    reinterpret_cast<void*>(GetProcAddress(handle_, "SetLogCallback")), error))
        return true;
    unload();
    return false;
}

bool PluginModule::unload() {
    bool ok = true;
    // With no handle ok stays true, so repeated calls are harmless.
    if (handle_) ok = FreeLibrary(handle_) != 0;
    handle_ = nullptr;
    clearExports();
    return ok;
}

}  // namespace winhost
