#pragma once
// The one owner of a plug-in's process state: what the host reads before any instance exists,
// the parameter registry derived from the table, the host's choices, the host's log callback and
// the frame clock. Instances reach all of it through their library.
//
// A library is made on the first call that names its plug-in (the host's first plugMain or
// SetLogCallback, or an in-process host's first instance) and lives until the process ends: a
// worker thread that outlives deinitialise, or an instance a host forgot, still reaches what it
// touches. Deinitialise ends the host's session: the prototype goes and the host's choices are
// forgotten, so the next initialise starts as a freshly loaded module does.

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>

#include "plugin/clock.h"
#include "plugin/ffgl.h"
#include "plugin/host_log.h"
#include "plugin/params.h"
#include "plugin/plugin_config.h"

namespace fx {

class FxPlugin;

class Library {
public:
    // The library of a plug-in; made once, safely from any number of host threads at once.
    static Library& of(const PluginConfig& config);

    explicit Library(const PluginConfig& config);
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library();

    const PluginConfig& config;
    const ffgl::PluginInfo info;
    const ffgl::ExtendedInfo extendedInfo;
    const ParamRegistry registry;
    HostChoices hostChoices;
    HostLog hostLog;
    FrameClockSource frameClock;

    // The prototype instance, made on initialise (or the first instance).
    bool ensurePrototype();
    // The host's deinitialise: the prototype goes, the host's choices are forgotten and the
    // plug-in's unload runs.
    void endSession();

private:
    std::mutex prototypeLock_;
    std::unique_ptr<FxPlugin> prototype_;
};

}  // namespace fx
