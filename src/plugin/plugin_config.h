#pragma once
// What a plug-in tells the framework about itself: its parameter table, the information the host
// reads before any instance exists, and the state that makes its instances. The framework builds
// the host's parameter registry, the information records and every instance from this one record.

#include <cstdint>
#include <memory>

#include "plugin/params.h"

namespace fx {

class FxPlugin;
class Library;

// What a plug-in keeps for its whole library beside the framework's own, such as a background
// service its instances share, and its factory. Made once with the library; the factory hands it,
// with its own type, to every instance it makes.
class PluginState {
public:
    virtual ~PluginState() = default;
    // Makes a new instance of `library` (whose state this is); null when it cannot. Called for the
    // prototype and for every instance the host creates; never makes a GL call.
    virtual FxPlugin* create(Library& library) = 0;
    // The host's deinitialise, before the module may be unloaded: background threads stop here.
    virtual void endSession() {}
    // True while a thread this state started may still touch it after the library is gone (a
    // worker detached at unload): the library then keeps it for the rest of the process.
    virtual bool outlivesLibrary() const { return false; }
};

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
    // Makes the plug-in's state (and with it the factory), once per library; never null.
    std::unique_ptr<PluginState> (*makeState)();
};

// The plug-in built into this module. Defined once by the product that the module links; the
// module's plugMain and the in-process hosts reach the plug-in only through it.
const PluginConfig& pluginConfig();

}  // namespace fx
