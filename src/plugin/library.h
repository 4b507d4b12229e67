#pragma once
// The one owner of a plug-in's process state: what the host reads before any instance exists,
// the parameter registry derived from the table, the host's choices, the host's log callback, the
// frame clock, the GL loader and the plug-in's own state (the effect's slice service). Instances
// reach all of it through their library.
//
// A library is made on the first call that names its plug-in (the host's first plugMain or
// SetLogCallback, or an in-process host's first instance) and lives until the module is unloaded
// or the process ends; a plug-in state whose worker may still run then is kept for the process.
// Deinitialise ends the host's session: the prototype goes, the plug-in's threads stop and the
// host's choices are forgotten, so the next initialise starts as a freshly loaded module does.

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>

#include "gl/gl.h"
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
    // The GL entry points: loaded by the first instance that gets a context, then known.
    GLLoader gl;

    // The plug-in's own state (its config's makeState), or null.
    PluginState* pluginState() const { return pluginState_.get(); }

    // The prototype instance, made on initialise (or the first instance).
    bool ensurePrototype();
    // The host's deinitialise: the prototype goes, the host's choices are forgotten and the
    // plug-in's state ends its session (its threads stop).
    void endSession();

private:
    std::unique_ptr<PluginState> pluginState_;
    std::mutex prototypeLock_;
    std::unique_ptr<FxPlugin> prototype_;
};

}  // namespace fx
