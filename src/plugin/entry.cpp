#include "plugin/entry.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "plugin/fx_plugin.h"
#include "plugin/params.h"
#include "plugin/unload.h"

namespace fx {

namespace {

using ffgl::FFMixed;
using ffgl::FFUInt32;
using ffgl::fromFloat;
using ffgl::fromPointer;
using ffgl::fromUInt;

constexpr FFUInt32 kMinInputs = 1;
constexpr FFUInt32 kMaxInputs = 1;

const char* const kDescription =
    "Shattered glass over the picture: cracks from an impact, shards that bend the image, duotone "
    "looks. https://vyrfx.example";
const char* const kAbout = "VyrFX - https://vyrfx.example";

ffgl::PluginInfo makeInfo() {
    ffgl::PluginInfo info{};
    info.APIMajorVersion = 2;
    info.APIMinorVersion = 1;
    const char* id = "vSpx";
    for (int i = 0; i < 4 && id[i]; ++i) info.PluginUniqueID[i] = id[i];
    const char* name = "VyrFX Splinterix";
    for (int i = 0; i < 16 && name[i]; ++i) info.PluginName[i] = name[i];
    info.PluginType = ffgl::kEffect;
    return info;
}

const ffgl::PluginInfo kInfo = makeInfo();
const ffgl::ExtendedInfo kExtendedInfo{1, 0, kDescription, kAbout, 0, nullptr};

std::atomic<LogCallback> gLog{nullptr};

// The prototype instance: made on initialise (or the first query), destroyed on deinitialise.
std::mutex gPrototypeLock;
std::unique_ptr<FxPlugin> gPrototype;

FFMixed fail() { return fromUInt(ffgl::kFail); }
FFMixed result(FFUInt32 code) { return fromUInt(code); }

bool ensurePrototype() {
    std::lock_guard<std::mutex> lock(gPrototypeLock);
    if (!gPrototype) gPrototype.reset(createEffectInstance());
    return gPrototype != nullptr;
}

const HostParam* param(FFMixed input) { return registry().find(input.UIntValue); }

bool isTextType(const HostParam& p) {
    return p.type == ffgl::kTypeText || p.type == ffgl::kTypeFile;
}

FFMixed instantiate(const ffgl::Viewport* viewport) {
    if (!ensurePrototype()) return ffgl::failPointer();
    std::unique_ptr<FxPlugin> instance(createEffectInstance());
    if (!instance) return ffgl::failPointer();
    // Every stored value starts at its table default, in its own units.
    const std::uint32_t count = registry().count();
    for (std::uint32_t h = 0; h < count; ++h)
        if (instance->params().setDefault(h) != ffgl::kSuccess) return ffgl::failPointer();
    if (!loadGL()) return ffgl::failPointer();  // decided once per process, then cached
    instance->setupGL(viewport);
    return fromPointer(instance.release());
}

FFMixed dispatchGlobal(FFUInt32 code, FFMixed input) {
    const ParamRegistry& reg = registry();
    switch (code) {
    case ffgl::kGetInfo:
        return fromPointer(&kInfo);
    case ffgl::kInitialiseV2:
        return result(ensurePrototype() ? ffgl::kSuccess : ffgl::kFail);
    case ffgl::kDeinitialise: {
        {
            std::lock_guard<std::mutex> lock(gPrototypeLock);
            gPrototype.reset();
        }
        runUnloadHooks();
        return result(ffgl::kSuccess);
    }
    case ffgl::kGetNumParameters:
        return result(reg.count());
    case ffgl::kGetParameterName: {
        const HostParam* p = param(input);
        return fromPointer(p ? p->name.c_str() : nullptr);
    }
    case ffgl::kGetParameterDefault: {
        const HostParam* p = param(input);
        if (!p) return fail();
        if (isTextType(*p)) return fromPointer(p->defaultText.c_str());
        return fromFloat(p->defaultValue);
    }
    case ffgl::kGetPluginCaps:
        switch (input.UIntValue) {
        case ffgl::kCapSetTime:
            return result(1);
        case ffgl::kCapMinimumInputFrames:
            return result(kMinInputs);
        case ffgl::kCapMaximumInputFrames:
            return result(kMaxInputs);
        default:
            return result(0);
        }
    case ffgl::kGetExtendedInfo:
        return fromPointer(&kExtendedInfo);
    case ffgl::kGetParameterType: {
        const HostParam* p = param(input);
        return p ? result(p->type) : fail();
    }
    case ffgl::kGetNumParameterElements: {
        const HostParam* p = param(input);
        return p ? result(p->elementCount) : fail();
    }
    case ffgl::kGetParameterUsage: {
        const HostParam* p = param(input);
        return p ? result(p->usage) : fail();
    }
    case ffgl::kGetPluginShortName:
        return fromPointer(nullptr);
    case ffgl::kGetParameterElementName: {
        const auto* q = static_cast<const ffgl::ElementQuery*>(input.PointerValue);
        const HostParam* p = q ? reg.find(q->ParameterNumber) : nullptr;
        if (!p) return fromPointer(nullptr);
        if (q->ElementNumber < p->elementNames.size())
            return fromPointer(p->elementNames[q->ElementNumber].c_str());
        if (p->type == ffgl::kTypeBuffer && q->ElementNumber < p->elementCount) return fromPointer("");
        return fromPointer(nullptr);
    }
    case ffgl::kGetRange: {
        auto* q = static_cast<ffgl::GetRange*>(input.PointerValue);
        const HostParam* p = q ? reg.find(q->parameterNumber) : nullptr;
        if (!p) return fail();
        noteHostUsesRanges();
        q->range.min = p->minValue;
        q->range.max = p->maxValue;
        return result(ffgl::kSuccess);
    }
    case ffgl::kGetThumbnail:
        return fail();
    case ffgl::kGetNumFileParameterExtensions: {
        const HostParam* p = param(input);
        return p ? result(static_cast<FFUInt32>(p->extensions.size())) : fail();
    }
    case ffgl::kGetFileParameterExtension: {
        const auto* q = static_cast<const ffgl::ElementQuery*>(input.PointerValue);
        const HostParam* p = q ? reg.find(q->ParameterNumber) : nullptr;
        if (!p || q->ElementNumber >= p->extensions.size()) return fromPointer(nullptr);
        return fromPointer(p->extensions[q->ElementNumber].c_str());
    }
    case ffgl::kGetParameterVisibility:
        return param(input) ? result(1) : fail();
    case ffgl::kGetNumElementSeparators:
        return param(input) ? result(0) : fail();
    case ffgl::kGetParamGroup: {
        auto* q = static_cast<ffgl::GetString*>(input.PointerValue);
        const HostParam* p = q ? reg.find(q->parameterNumber) : nullptr;
        if (!p || !q->stringBuffer.address || q->stringBuffer.maxToWrite == 0) return fail();
        const std::size_t n = std::min<std::size_t>(p->group.size(), q->stringBuffer.maxToWrite);
        std::memcpy(q->stringBuffer.address, p->group.data(), n);
        return result(ffgl::kSuccess);
    }
    case ffgl::kInstantiateGL:
        return instantiate(static_cast<const ffgl::Viewport*>(input.PointerValue));
    default:
        return fail();
    }
}

FFMixed dispatchInstance(FFUInt32 code, FFMixed input, FxPlugin& fx) {
    const ParamRegistry& reg = registry();
    switch (code) {
    case ffgl::kGetParameterDisplay:
        return fromPointer(fx.displayText(input.UIntValue));
    case ffgl::kSetParameter: {
        const auto* q = static_cast<const ffgl::SetParameter*>(input.PointerValue);
        if (!q) return fail();
        const HostParam* p = reg.find(q->ParameterNumber);
        if (p && isTextType(*p))
            return result(fx.setTextValue(q->ParameterNumber,
                                          static_cast<const char*>(q->NewParameterValue.PointerValue)));
        return result(fx.setFloatValue(q->ParameterNumber, ffgl::toFloat(q->NewParameterValue)));
    }
    case ffgl::kGetParameter: {
        const HostParam* p = param(input);
        if (p && isTextType(*p)) return fromPointer(fx.textValue(input.UIntValue));
        return fromFloat(fx.floatValue(input.UIntValue));
    }
    case ffgl::kGetInputStatus:
        return input.UIntValue < kMaxInputs ? result(1) : fail();
    case ffgl::kProcessOpenGL: {
        if (!fx.connected()) fx.setConnected(true);
        return result(fx.processFrame(static_cast<const ffgl::ProcessOpenGL*>(input.PointerValue)));
    }
    case ffgl::kDeinstantiateGL: {
        fx.setConnected(false);
        fx.teardownGL();
        delete &fx;
        return result(ffgl::kSuccess);
    }
    case ffgl::kSetTime: {
        const auto* t = static_cast<const double*>(input.PointerValue);
        if (!t) return fail();
        fx.setHostTime(*t);
        return result(ffgl::kSuccess);
    }
    case ffgl::kConnect:
        fx.setConnected(true);
        return result(ffgl::kSuccess);
    case ffgl::kDisconnect:
        fx.setConnected(false);
        return result(ffgl::kSuccess);
    case ffgl::kResize: {
        const auto* v = static_cast<const ffgl::Viewport*>(input.PointerValue);
        if (!v) return fail();
        fx.resize(v->width, v->height);
        return result(ffgl::kSuccess);
    }
    case ffgl::kGetParameterElementValue: {
        const auto* q = static_cast<const ffgl::ElementQuery*>(input.PointerValue);
        const HostParam* p = q ? reg.find(q->ParameterNumber) : nullptr;
        if (!p) return fail();
        if (q->ElementNumber < p->elementValues.size()) return fromFloat(p->elementValues[q->ElementNumber]);
        if (p->type == ffgl::kTypeBuffer && q->ElementNumber < p->elementCount)
            return fromFloat(fx.params().spectrum(q->ElementNumber));
        return fail();
    }
    case ffgl::kSetParameterElementValue: {
        const auto* q = static_cast<const ffgl::SetElementValue*>(input.PointerValue);
        if (!q || q->ParameterNumber != reg.spectrumHostIndex) return fail();
        return result(fx.params().setSpectrumElement(q->ElementNumber, ffgl::toFloat(q->NewParameterValue)));
    }
    case ffgl::kSetBeatInfo: {
        const auto* b = static_cast<const ffgl::BeatInfo*>(input.PointerValue);
        if (!b) return fail();
        fx.setBeatInfo(b->bpm, b->barPhase);
        return result(ffgl::kSuccess);
    }
    case ffgl::kSetHostInfo: {
        const auto* h = static_cast<const ffgl::HostInfo*>(input.PointerValue);
        if (!h) return fail();
        fx.setHostInfo(h->name, h->version);
        return result(ffgl::kSuccess);
    }
    case ffgl::kSetSampleRate:
        fx.setSampleRate(input.UIntValue);
        return result(ffgl::kSuccess);
    case ffgl::kGetParameterEvents: {
        auto* e = static_cast<ffgl::GetEvents*>(input.PointerValue);
        if (!e) return fail();
        e->numEvents = 0;  // this plug-in never raises parameter events
        return result(ffgl::kSuccess);
    }
    default:
        return dispatchGlobal(code, input);
    }
}

bool needsInstance(FFUInt32 code) {
    switch (code) {
    case ffgl::kGetParameterDisplay:
    case ffgl::kSetParameter:
    case ffgl::kGetParameter:
    case ffgl::kGetInputStatus:
    case ffgl::kProcessOpenGL:
    case ffgl::kDeinstantiateGL:
    case ffgl::kSetTime:
    case ffgl::kConnect:
    case ffgl::kDisconnect:
    case ffgl::kResize:
    case ffgl::kSetParameterElementValue:
    case ffgl::kSetBeatInfo:
    case ffgl::kSetHostInfo:
    case ffgl::kSetSampleRate:
    case ffgl::kGetParameterEvents:
        return true;
    default:
        return false;
    }
}

}  // namespace

FFMixed plugMainDispatch(FFUInt32 functionCode, FFMixed inputValue, void* instanceID) {
    // Nothing may escape into the host: an exception becomes a failure answer.
    try {
        if (instanceID) return dispatchInstance(functionCode, inputValue, *static_cast<FxPlugin*>(instanceID));
        if (needsInstance(functionCode)) return fail();
        if (functionCode == ffgl::kGetParameterElementValue) {
            // Without an instance the spectrum's elements answer 0.
            const auto* q = static_cast<const ffgl::ElementQuery*>(inputValue.PointerValue);
            const HostParam* p = q ? registry().find(q->ParameterNumber) : nullptr;
            if (!p) return fail();
            if (q->ElementNumber < p->elementValues.size()) return fromFloat(p->elementValues[q->ElementNumber]);
            if (p->type == ffgl::kTypeBuffer && q->ElementNumber < p->elementCount) return fromFloat(0.0f);
            return fail();
        }
        return dispatchGlobal(functionCode, inputValue);
    } catch (...) {
        return functionCode == ffgl::kInstantiateGL ? ffgl::failPointer() : fail();
    }
}

void setLogCallback(LogCallback callback) { gLog.store(callback, std::memory_order_relaxed); }
LogCallback logCallback() { return gLog.load(std::memory_order_relaxed); }

}  // namespace fx
