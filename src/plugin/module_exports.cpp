// The module's only two exports. Everything else in the module is hidden.
#include "plugin/entry.h"

#if defined(_WIN32)
#define SPLX_EXPORT extern "C" __declspec(dllexport)
#define SPLX_CALL __stdcall
#else
#define SPLX_EXPORT extern "C" __attribute__((visibility("default")))
#define SPLX_CALL
#endif

SPLX_EXPORT ffgl::FFMixed SPLX_CALL plugMain(ffgl::FFUInt32 functionCode, ffgl::FFMixed inputValue,
                                             void* instanceID) {
    return fx::plugMainDispatch(functionCode, inputValue, instanceID);
}

SPLX_EXPORT void SPLX_CALL SetLogCallback(fx::LogCallback callback) { fx::setModuleLogCallback(callback); }
