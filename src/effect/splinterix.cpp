#include "effect/splinterix.h"

// Interim effect: cannot draw yet, so frames show the pass-through copy.
Splinterix::Splinterix() : fx::FxPlugin(fx::PluginConfig{fx::kParamTable, fx::kParamRowCount}) {}
Splinterix::~Splinterix() = default;
bool Splinterix::buildGL() { return false; }
void Splinterix::releaseGL() {}
void Splinterix::drawFrame(const fx::FrameContext&) {}

fx::FxPlugin* fx::createEffectInstance() { return new Splinterix(); }
