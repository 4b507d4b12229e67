#pragma once
// The shattered-glass effect.

#include "plugin/fx_plugin.h"

class Splinterix final : public fx::FxPlugin {
public:
    Splinterix();
    ~Splinterix() override;

protected:
    bool buildGL() override;
    void releaseGL() override;
    void drawFrame(const fx::FrameContext& frame) override;
};
