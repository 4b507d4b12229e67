#pragma once
// The one owner of a plug-in's process state: what the host reads before any instance exists,
// the parameter registry derived from the table, the host's choices, the host's log callback, the
// frame clock, the GL loader and the plug-in's own state (the effect's slice service). Instances
// are made with their library and reach all of it through the one in hand.
//
// The module's library is made on the host's first plugMain or SetLogCallback (the module's edge,
// plugin/entry.h, is the only place that finds it) and lives until the module is unloaded or the
// process ends; an in-process host may own libraries of its own. A plug-in state whose worker may
// still run when its library goes is kept for the process.
// The host's session ends when the host has deinitialised and nothing uses the library any more
// (plugin/session_count.h): the prototype goes, the plug-in's threads stop and the host's choices
// are forgotten, so the next initialise starts as a freshly loaded module does. A deinitialise
// while instances still draw changes nothing for them.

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
#include "plugin/session_count.h"

namespace fx {

class FxPlugin;

class Library {
public:
    // The library of a plug-in for the module's edge, where the ABI carries no context: made once,
    // safely from any number of host threads at once, and kept for the process.
    static Library& of(const PluginConfig& config);

    // Makes the plug-in's state (config.makeState); throws std::invalid_argument when it makes none.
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

    // The plug-in's own state (its config's makeState).
    PluginState& pluginState() const { return *pluginState_; }

    // A new instance of this library's plug-in (its state's factory); null when it cannot be made.
    FxPlugin* createInstance() { return pluginState_->create(*this); }
    // The prototype instance, made on initialise (or the first instance).
    bool ensurePrototype();

    // The host's calls that begin and end its use of the library (codes 34, 2, 18 and 19).
    bool initialise();
    void deinitialise();
    void instanceMade() { session_.instanceMade(); }
    void instanceReleased();

    // The end of the host's session: the prototype goes, the host's choices are forgotten and the
    // plug-in's state ends its session (its threads stop). An in-process host that owns its
    // library ends it so directly.
    void endSession();

private:
    std::unique_ptr<PluginState> pluginState_;
    std::mutex prototypeLock_;
    std::unique_ptr<FxPlugin> prototype_;
    SessionCount session_;
};

}  // namespace fx
