#include "headless/host.h"

#include <dlfcn.h>

#include "plugin/entry.h"

namespace splx {

PluginModule::~PluginModule() { unload(); }

void PluginModule::useInProcess() {
    unload();
    plugMain_ = &fx::plugMainDispatch;
    setLog_ = &fx::setModuleLogCallback;
}

bool PluginModule::load(const std::string& path, std::string* error) {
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

void PluginModule::unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    clearExports();
}

}  // namespace splx
