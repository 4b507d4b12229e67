#pragma once
// What the effect keeps for its whole library: the slice service its instances share (one worker
// and one set of sources, however many layers draw "Each Slice"), and the factory that hands it to
// each new instance.

#include "plugin/library.h"
#include "plugin/plugin_config.h"
#include "slices/slice_service.h"

namespace fx {

class SplinterixState final : public PluginState {
public:
    SliceService slices;

    // A new Splinterix of `library`, whose state this is.
    FxPlugin* create(Library& library) override;

    // Deinitialise stops the worker and its readers (at most 3 seconds; a reader inside a hanging
    // load is left behind).
    void endSession() override { slices.stop(); }
    // Once a worker ran, a thread left behind at unload may still reach the service, and the
    // module is kept loaded for it: so is the service.
    bool outlivesLibrary() const override { return slices.everStarted(); }
};

}  // namespace fx
