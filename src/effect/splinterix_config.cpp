// The plug-in this module is: the effect's parameter table, the information the host reads about
// it, and its factory. The framework's dispatcher asks for it by name, so the linker always keeps
// it, and a module without it does not link.

#include "effect/splinterix.h"
#include "effect/splinterix_params.h"
#include "effect/splinterix_state.h"
#include "plugin/plugin_config.h"

namespace {

fx::FxPlugin* createSplinterix() { return new Splinterix(); }

fx::PluginState* makeSplinterixState() { return new fx::SplinterixState(); }

constexpr fx::PluginConfig kSplinterix{
    fx::kParamTable.data(),
    fx::kParamRowCount,
    "vSpx",
    "VyrFX Splinterix",
    1,
    0,
    "Shattered glass over the picture: cracks from an impact, shards that bend the image, duotone "
    "looks. https://vyrfx.example",
    "VyrFX - https://vyrfx.example",
    &createSplinterix,
    &makeSplinterixState,
};

}  // namespace

const fx::PluginConfig& fx::pluginConfig() { return kSplinterix; }

// Every library of this module's config was made with a SplinterixState.
fx::SliceService& fx::sliceServiceOf(Library& library) {
    return static_cast<SplinterixState*>(library.pluginState())->slices;
}
