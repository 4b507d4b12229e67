/*
 * Opens a module with dlopen and binds its exports; load drops the previous module first, and a
 * failed bind closes the new one, so no half-bound module remains.
 */
#include "host_core/module_file.h"

#include <dlfcn.h>

namespace splx {

bool ModuleFile::load(const std::string& path, std::string* error) {
    unload();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        if (error) *error = dlerror();
        return false;
    }
    if (bindExports(dlsym(handle_, "plugMain"), dlsym(handle_, "SetLogCallback"), error)) return true;
    unload();
    return false;
}

void ModuleFile::unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    clearExports();
}

}  // namespace splx
