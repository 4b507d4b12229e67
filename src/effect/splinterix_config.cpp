// The plug-in this module is: the effect's parameter table, the information the host reads about
// it, and its state, which makes the instances. The framework's dispatcher asks for it by name, so
// the linker always keeps it, and a module without it does not link.

#include <memory>

#include "effect/splinterix.h"
#include "effect/splinterix_params.h"
#include "effect/splinterix_state.h"
#include "plugin/plugin_config.h"

namespace {

std::unique_ptr<fx::PluginState> makeSplinterixState() { return std::make_unique<fx::SplinterixState>(); }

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
    &makeSplinterixState,
};

}  // namespace

const fx::PluginConfig& fx::pluginConfig() { return kSplinterix; }

fx::FxPlugin* fx::SplinterixState::create(Library& library) { return new Splinterix(library, *this); }
