/*
 * Points the module's entry points at the core linked into this process.
 */
#include "headless/host.h"

#include "plugin/entry.h"

namespace splx {

void PluginModule::useInProcess() {
    unload();
    plugMain_ = &fx::plugMainDispatch;
    setLog_ = &fx::setModuleLogCallback;
}

}  // namespace splx
