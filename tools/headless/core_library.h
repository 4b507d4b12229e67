#pragma once
// The one door through which an in-process host (splinterix-render, the tests, the benchmarks)
// holds a library of the plug-in: its frame clock, its host log, a watch on its slice service, the
// parameter table and the program table. A host drives the plug-in itself through plugMain
// (headless/host.h), or, in the effect's tests and the benchmarks, as instances made with the
// library in hand.

#include <array>
#include <memory>

#include "effect/programs.h"
#include "effect/splinterix.h"
#include "effect/splinterix_params.h"
#include "effect/splinterix_state.h"
#include "plugin/clock.h"
#include "plugin/host_log.h"
#include "plugin/library.h"
#include "slices/slice_service.h"

namespace splx {

class CoreLibrary {
public:
    // The library plugMain reaches in this process: the one an in-process PluginModule drives.
    static CoreLibrary& module();
    // A library of its own, fresh: no host session, the steady clock, no log. With `ownUnits`
    // its instances take values in their own units, as after a host has asked for ranges;
    // otherwise ranged values travel as 0..1 fractions until a host asks.
    explicit CoreLibrary(bool ownUnits = true);
    CoreLibrary(const CoreLibrary&) = delete;
    CoreLibrary& operator=(const CoreLibrary&) = delete;
    ~CoreLibrary();

    fx::Library& library() { return library_; }
    fx::SplinterixState& state() { return state_; }

    // The clock its instances read; null restores the steady clock. Not while frames run.
    void setFrameClock(fx::FrameClock clock, void* user) { library_.frameClock.set(clock, user); }
    // The host's log callback; null stops logging.
    void setLogCallback(fx::LogCallback callback) { library_.hostLog.setCallback(callback); }
    // A handle of its own on the slice service, as an instance has (starts nothing until used).
    fx::SliceHandle watchSlices() { return state_.slices.acquire(); }
    // Stops the slice worker and its readers, as the host's deinitialise does.
    void stopSlices() { state_.slices.stop(); }

    // A new effect instance of this library, without GL (setupGL and the frames are the caller's).
    std::unique_ptr<Splinterix> makeEffect() { return std::make_unique<Splinterix>(library_, state_); }

    static const std::array<fx::ParamDescriptor, fx::kParamRowCount>& paramTable() { return fx::kParamTable; }
    static const std::array<fx::ProgramSource, fx::kProgramCount>& programTable() {
        return fx::programTable();
    }

private:
    CoreLibrary(fx::Library& library);

    std::unique_ptr<fx::Library> own_;
    fx::Library& library_;
    fx::SplinterixState& state_;
};

}  // namespace splx
