#include <dlfcn.h>

#include "slices/pin.h"

namespace fx {
namespace {
// Any address inside this module identifies it.
const char kModuleAnchor = 0;
}  // namespace

void pinModule() {
    Dl_info info{};
    if (!::dladdr(&kModuleAnchor, &info) || !info.dli_fname) return;
    // The handle is kept on purpose: with RTLD_NODELETE the module stays mapped after the host's
    // dlclose. NOLOAD makes sure this never loads a second copy.
    ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace fx
