#include <windows.h>

#include <string>

#include "host_core/module_file.h"

// The Windows form of the POSIX hosts' loader, for splinterix-render.exe: the DLL by its UTF-8 path.

namespace splx {

bool ModuleFile::load(const std::string& path, std::string* error) {
    unload();
    std::wstring wide(std::size_t(MultiByteToWideChar(CP_UTF8, 0, path.data(), int(path.size()), nullptr, 0)),
                      L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.data(), int(path.size()), wide.data(), int(wide.size()));
    // The DLL's own folder first for what it loads in turn, as a host loads a plug-in.
    HMODULE module = LoadLibraryExW(wide.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!module) {
        if (error) *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    handle_ = module;
    const auto exported = [&](const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(module, name));
    };
    if (bindExports(exported("plugMain"), exported("SetLogCallback"), error)) return true;
    unload();
    return false;
}

void ModuleFile::unload() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
    clearExports();
}

}  // namespace splx
