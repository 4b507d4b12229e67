#pragma once
// The one door through which an in-process host (splinterix-render, the tests, the benchmarks)
// holds a library of the plug-in: its frame clock, its host log, a watch on its slice service, the
// parameter table and the program table; and, for a tool that predicts what a render will show,
// the slice files as the plug-in reads them (the file layer, the screen-setup reader, the preset a
// host's preferences name, the slice selection). A host drives the plug-in itself through plugMain
// (headless/host.h), or, in the effect's tests and the benchmarks, as instances made with the
// library in hand.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "effect/programs.h"
#include "effect/splinterix.h"
#include "effect/splinterix_params.h"
#include "effect/splinterix_state.h"
#include "plugin/clock.h"
#include "plugin/host_log.h"
#include "plugin/library.h"
#include "slicegeom/slice_geom.h"
#include "slices/discovery.h"
#include "slices/fs.h"
#include "slices/screen_setup.h"
#include "slices/slice_service.h"
#include "slices/slice_set.h"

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

    // A host screen-setup file's text read as the plug-in reads it; false when it holds none.
    static bool readScreenSetup(std::string_view text, fx::SliceSet& set) {
        return fx::readScreenSetup(text, set);
    }
    // Whether a host's preferences file names a preset instead of holding screens, and that
    // preset's path in the host's folder: empty for a name that could lead out of the presets folder.
    static bool namesPreset(const fx::SliceSet& preferences) { return fx::namesPreset(preferences); }
    static std::string namedPresetPath(const fx::SliceSet& preferences, const std::string& hostFolder) {
        return fx::namedPresetPath(preferences, hostFolder);
    }
    // The slices of `set` that "Screen", "Slice From", "Slice To" and "Name Filter" select.
    static std::vector<std::uint32_t> pickSlices(const fx::SliceSet& set, int screen, int sliceFrom,
                                                 int sliceTo, const std::string& nameFilter) {
        return fx::SliceGeom::pickSlices(set, screen, sliceFrom, sliceTo, nameFilter);
    }

private:
    CoreLibrary(fx::Library& library);

    std::unique_ptr<fx::Library> own_;
    fx::Library& library_;
    fx::SplinterixState& state_;
};

}  // namespace splx
