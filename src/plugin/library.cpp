#include "plugin/library.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "plugin/fx_plugin.h"

namespace fx {

namespace {

constexpr ffgl::FFUInt32 kApiMajorVersion = 2;
constexpr ffgl::FFUInt32 kApiMinorVersion = 1;

ffgl::PluginInfo makeInfo(const PluginConfig& config) {
    ffgl::PluginInfo info{};
    info.APIMajorVersion = kApiMajorVersion;
    info.APIMinorVersion = kApiMinorVersion;
    for (int i = 0; i < 4 && config.uniqueId[i]; ++i) info.PluginUniqueID[i] = config.uniqueId[i];
    for (int i = 0; i < 16 && config.name[i]; ++i) info.PluginName[i] = config.name[i];
    info.PluginType = ffgl::kEffect;
    return info;
}

}  // namespace

Library::Library(const PluginConfig& c)
    : config(c),
      info(makeInfo(c)),
      extendedInfo{c.majorVersion, c.minorVersion, c.description, c.about, 0, nullptr},
      registry(buildRegistry(c.table, c.rowCount)),
      pluginState_(c.makeState ? c.makeState() : nullptr) {
    if (!pluginState_) throw std::invalid_argument("a plug-in config made no state");
}

// Libraries go when the module is unloaded or the process ends. A state whose thread may still
// run then (detached at unload, with the module kept loaded for it) is left for the process, and
// stays reachable from here so that a leak check does not take it for lost.
Library::~Library() {
    if (!pluginState_ || !pluginState_->outlivesLibrary()) return;
    static std::vector<PluginState*>* const kept = new std::vector<PluginState*>();
    try {
        kept->push_back(pluginState_.get());
    } catch (...) {
    }
    static_cast<void>(pluginState_.release());
}

// A module holds one plug-in; only tests hand in more. Libraries live until the module is unloaded
// or the process ends.
Library& Library::of(const PluginConfig& config) {
    static std::atomic<Library*> last{nullptr};
    Library* known = last.load(std::memory_order_acquire);
    if (known && &known->config == &config) return *known;
    static std::mutex lock;
    static std::vector<std::unique_ptr<Library>> libraries;
    std::lock_guard<std::mutex> guard(lock);
    auto it = std::find_if(libraries.begin(), libraries.end(),
                           [&](const auto& lib) { return &lib->config == &config; });
    if (it == libraries.end()) it = libraries.insert(libraries.end(), std::make_unique<Library>(config));
    last.store(it->get(), std::memory_order_release);
    return **it;
}

bool Library::ensurePrototype() {
    std::lock_guard<std::mutex> lock(prototypeLock_);
    if (!prototype_) prototype_.reset(createInstance());
    return prototype_ != nullptr;
}

bool Library::initialise() {
    if (!ensurePrototype()) return false;
    session_.initialised();
    return true;
}

void Library::deinitialise() {
    if (session_.deinitialised()) endSession();
}

void Library::instanceReleased() {
    if (session_.instanceReleased()) endSession();
}

void Library::endSession() {
    {
        std::lock_guard<std::mutex> lock(prototypeLock_);
        prototype_.reset();
    }
    hostChoices.forget();
    pluginState_->endSession();
}

}  // namespace fx
