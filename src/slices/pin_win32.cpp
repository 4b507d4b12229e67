#include <windows.h>

#include "slices/pin.h"

namespace fx {
namespace {
// Any address inside this module identifies it.
const char kModuleAnchor = 0;
}  // namespace

void pinModule() {
    HMODULE module = nullptr;
    // A pinned module stays loaded whatever FreeLibrary calls the host makes.
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCWSTR>(&kModuleAnchor), &module);
}

}  // namespace fx
