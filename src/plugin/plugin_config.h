#pragma once
// What a plug-in tells the framework about itself: its parameter table, the information the host
// reads before any instance exists, and its factory. The framework builds the host's parameter
// registry, the information records and every instance from this one record.

#include <cstdint>

#include "plugin/params.h"

namespace fx {

class FxPlugin;

struct PluginConfig {
    const ParamDescriptor* table;
    std::uint32_t rowCount;
    // The information record (code 0) and the extended information (code 13).
    const char* uniqueId;  // 4 characters
    const char* name;      // up to 16 characters
    std::uint32_t majorVersion;
    std::uint32_t minorVersion;
    const char* description;
    const char* about;
    // Makes a new instance; null when it cannot. Called for the prototype and for every instance
    // the host creates; never makes a GL call.
    FxPlugin* (*create)();
    // Called by the host's deinitialise request, before the module may be unloaded (for example
    // to stop a background thread); may be null.
    void (*unload)() = nullptr;
};

// The plug-in built into this module. Defined once by the product that the module links; the
// module's plugMain and the in-process hosts reach the plug-in only through it.
const PluginConfig& pluginConfig();

}  // namespace fx
