#include "headless/core_library.h"

#include "plugin/entry.h"

namespace splx {

namespace {

// The effect's config makes every library with a SplinterixState; the one check of its type.
fx::SplinterixState& effectState(fx::Library& library) {
    return dynamic_cast<fx::SplinterixState&>(library.pluginState());
}

}  // namespace

CoreLibrary& CoreLibrary::module() {
    static CoreLibrary core(fx::moduleLibrary());
    return core;
}

CoreLibrary::CoreLibrary(fx::Library& library) : library_(library), state_(effectState(library)) {}

CoreLibrary::CoreLibrary(bool ownUnits)
    : own_(std::make_unique<fx::Library>(fx::pluginConfig())),
      library_(*own_),
      state_(effectState(*own_)) {
    if (ownUnits) library_.hostChoices.noteUsesRanges();
}

// An own library ends as the module's does at deinitialise: its worker stops first.
CoreLibrary::~CoreLibrary() {
    if (own_) library_.endSession();
}

}  // namespace splx
