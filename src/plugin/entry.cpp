/*
 * Answers the host's numbered function codes for one plug-in. dispatchFor finds the plug-in's
 * library, tries the table of instance codes first, and hands the rest to dispatchLibrary, which
 * tries the parameter queries before the library-wide codes. The instance handle is a plain
 * FxPlugin pointer: kInstantiateGL gives it out, kDeinstantiateGL deletes it, and the instance
 * codes need it alive in between. Parameter facts come from the library's registry, current values
 * from the instance. An exception on the way is caught in dispatchFor and answered by failureOf.
 */
#include "plugin/entry.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "plugin/fx_plugin.h"
#include "plugin/library.h"
#include "plugin/params.h"

namespace fx {

namespace {

using ffgl::FFMixed;
using ffgl::FFUInt32;
using ffgl::fromFloat;
using ffgl::fromPointer;
using ffgl::fromUInt;

// Every plug-in built on this framework is an effect with one input.
constexpr FFUInt32 kMinInputs = 1;
// Also bounds kGetInputStatus: with 1 here, input 0 answers 1 and input 1 fails.
constexpr FFUInt32 kMaxInputs = 1;

FFMixed fail() { return fromUInt(ffgl::kFail); }
FFMixed result(FFUInt32 code) { return fromUInt(code); }
// A pointer passed here converts to bool, so the codes that hand over input.PointerValue succeed
// when the host gave a record and fail on null, without reading the record.
FFMixed succeedIf(bool ok) { return result(ok ? ffgl::kSuccess : ffgl::kFail); }

// Decides which member of FFMixed carries a parameter's value: a character pointer for these two
// types, a float for the others. Setting, getting, the default and the failure answer all go
// through this test, so that host and plug-in agree on how to read the same value.
bool isTextType(const HostParam& p) { return p.type == ffgl::kTypeText || p.type == ffgl::kTypeFile; }

// Each failed step answers failPointer. Until the last line the unique_ptr owns the instance, so a
// failed GL load or an exception from setupGL destroys it and the host never receives a handle to
// it. The entry points are loaded before setupGL so that it may call GL.
FFMixed instantiate(Library& lib, const ffgl::Viewport* viewport) {
    if (!viewport) return ffgl::failPointer();
    if (!lib.ensurePrototype()) return ffgl::failPointer();
    // Every stored value starts at its table default, in its own units.
    std::unique_ptr<FxPlugin> instance(lib.createInstance());
    if (!instance) return ffgl::failPointer();
    if (!lib.gl.load()) return ffgl::failPointer();  // decided once per library, then known
    instance->setupGL(viewport);
    lib.instanceMade();
    // Ownership passes to the host here; the raw pointer comes back as instanceID until
    // kDeinstantiateGL deletes it.
    return fromPointer(instance.release());
}

// Code 36, with or without an instance: an option's element j is valued j; the spectrum's
// elements answer the instance's stored values, 0 without one.
FFMixed elementValue(const Library& lib, FFMixed input, const FxPlugin* fx) {
    const auto* q = static_cast<const ffgl::ElementQuery*>(input.PointerValue);
    const HostParam* p = q ? lib.registry.find(q->ParameterNumber) : nullptr;
    // A null record leaves p null too, so q is read only once it is known to be there. With an
    // elementCount of 4, elements 0 to 3 pass and 4 fails; a parameter without elements fails for
    // any number.
    if (!p || q->ElementNumber >= p->elementCount) return fail();
    if (p->type == ffgl::kTypeOption) return fromFloat(static_cast<float>(q->ElementNumber));
    if (p->type == ffgl::kTypeBuffer) return fromFloat(fx ? fx->params().spectrum(q->ElementNumber) : 0.0f);
    return fail();
}

// The codes that act on one instance: the only list of them. Without an instance they fail.
using InstanceAnswer = FFMixed (*)(Library& lib, FFMixed input, FxPlugin& fx);
struct InstanceCode {
    FFUInt32 code;
    InstanceAnswer answer;
};

// Searched from the top, so the order of rows does not matter as long as no code appears twice: a
// second row for the same code would never be reached. A code listed here does not reach
// dispatchLibrary either. The lambdas must stay without captures to convert to InstanceAnswer.
const InstanceCode kInstanceCodes[] = {
    {ffgl::kGetParameterDisplay,
     [](Library&, FFMixed input, FxPlugin& fx) { return fromPointer(fx.displayText(input.UIntValue)); }},
    {ffgl::kSetParameter,
     [](Library& lib, FFMixed input, FxPlugin& fx) {
         const auto* q = static_cast<const ffgl::SetParameter*>(input.PointerValue);
         if (!q) return fail();
         const HostParam* p = lib.registry.find(q->ParameterNumber);
         // An index the registry does not know takes the float path below, which leaves the
         // verdict to setFloatValue.
         if (p && isTextType(*p))
             return result(fx.setTextValue(q->ParameterNumber,
                                           static_cast<const char*>(q->NewParameterValue.PointerValue)));
         return result(fx.setFloatValue(q->ParameterNumber, ffgl::toFloat(q->NewParameterValue)));
     }},
    {ffgl::kGetParameter,
     [](Library& lib, FFMixed input, FxPlugin& fx) {
         const HostParam* p = lib.registry.find(input.UIntValue);
         if (p && isTextType(*p)) return fromPointer(fx.textValue(input.UIntValue));
         return fromFloat(fx.floatValue(input.UIntValue));
     }},
    {ffgl::kGetInputStatus,
     [](Library&, FFMixed input, FxPlugin&) { return input.UIntValue < kMaxInputs ? result(1) : fail(); }},
    {ffgl::kProcessOpenGL,
     [](Library&, FFMixed input, FxPlugin& fx) {
         // A host may render without sending kConnect first, so a frame makes the connection
         // itself. The same happens on a frame that follows kDisconnect.
         if (!fx.connected()) fx.setConnected(true);
         return result(fx.processFrame(static_cast<const ffgl::ProcessOpenGL*>(input.PointerValue)));
     }},
    {ffgl::kDeinstantiateGL,
     [](Library& lib, FFMixed, FxPlugin& fx) {
         // The order matters: teardownGL is virtual and needs the whole object, so it runs before
         // the delete, and the library hears of the release only once the object is gone. The
         // handle is dead from the delete on.
         fx.setConnected(false);
         fx.teardownGL();
         delete &fx;
         lib.instanceReleased();
         return result(ffgl::kSuccess);
     }},
    // Host time, output size, host name and sample rate: nothing here reads them.
    {ffgl::kSetTime, [](Library&, FFMixed input, FxPlugin&) { return succeedIf(input.PointerValue); }},
    {ffgl::kResize, [](Library&, FFMixed input, FxPlugin&) { return succeedIf(input.PointerValue); }},
    {ffgl::kSetHostInfo, [](Library&, FFMixed input, FxPlugin&) { return succeedIf(input.PointerValue); }},
    {ffgl::kSetSampleRate, [](Library&, FFMixed, FxPlugin&) { return result(ffgl::kSuccess); }},
    {ffgl::kConnect,
     [](Library&, FFMixed, FxPlugin& fx) {
         fx.setConnected(true);
         return result(ffgl::kSuccess);
     }},
    {ffgl::kDisconnect,
     [](Library&, FFMixed, FxPlugin& fx) {
         fx.setConnected(false);
         return result(ffgl::kSuccess);
     }},
    {ffgl::kSetParameterElementValue,
     [](Library& lib, FFMixed input, FxPlugin& fx) {
         const auto* q = static_cast<const ffgl::SetElementValue*>(input.PointerValue);
         // Only the spectrum takes element writes; an option's elements have fixed values, as
         // elementValue shows.
         if (!q || q->ParameterNumber != lib.registry.spectrumHostIndex) return fail();
         return result(fx.params().setSpectrumElement(q->ElementNumber, ffgl::toFloat(q->NewParameterValue)));
     }},
    {ffgl::kSetBeatInfo,
     [](Library&, FFMixed input, FxPlugin& fx) {
         const auto* b = static_cast<const ffgl::BeatInfo*>(input.PointerValue);
         if (!b) return fail();
         fx.setBeatInfo(b->bpm, b->barPhase);
         return result(ffgl::kSuccess);
     }},
    {ffgl::kGetParameterEvents,
     [](Library&, FFMixed input, FxPlugin&) {
         auto* e = static_cast<ffgl::GetEvents*>(input.PointerValue);
         if (!e) return fail();
         e->numEvents = 0;  // this plug-in never raises parameter events
         return result(ffgl::kSuccess);
     }},
};

// Null means the code does not act on an instance, which sends dispatchFor on to dispatchLibrary.
const InstanceCode* findInstanceCode(FFUInt32 code) {
    for (const InstanceCode& c : kInstanceCodes)
        if (c.code == code) return &c;
    return nullptr;
}

// The texts belong to the registry, so the host gets pointers and no copies. Null tells it that
// the parameter or the element does not exist.
FFMixed elementName(const ParamRegistry& reg, FFMixed input) {
    const auto* q = static_cast<const ffgl::ElementQuery*>(input.PointerValue);
    const HostParam* p = q ? reg.find(q->ParameterNumber) : nullptr;
    if (!p) return fromPointer(nullptr);
    if (q->ElementNumber < p->elementNames.size())
        return fromPointer(p->elementNames[q->ElementNumber].c_str());
    // A buffer may have fewer names than elements. With 8 elements and no names, elements 0 to 7
    // still get a non-null text, while 8 gets null.
    if (p->type == ffgl::kTypeBuffer && q->ElementNumber < p->elementCount) return fromPointer("");
    return fromPointer(nullptr);
}

// Code 41: from here on the host sets and reads values within these ranges.
FFMixed range(Library& lib, FFMixed input) {
    auto* q = static_cast<ffgl::GetRange*>(input.PointerValue);
    const HostParam* p = q ? lib.registry.find(q->parameterNumber) : nullptr;
    if (!p) return fail();
    // Noted only after the parameter was found, so a query with a bad index leaves the recorded
    // choice as it was.
    lib.hostChoices.noteUsesRanges();
    q->range.min = p->minValue;
    q->range.max = p->maxValue;
    return result(ffgl::kSuccess);
}

// ElementNumber counts through the parameter's extensions here: with two of them, 0 and 1 answer a
// text and 2 answers null.
FFMixed fileExtension(const ParamRegistry& reg, FFMixed input) {
    const auto* q = static_cast<const ffgl::ElementQuery*>(input.PointerValue);
    const HostParam* p = q ? reg.find(q->ParameterNumber) : nullptr;
    if (!p || q->ElementNumber >= p->extensions.size()) return fromPointer(nullptr);
    return fromPointer(p->extensions[q->ElementNumber].c_str());
}

FFMixed group(const ParamRegistry& reg, FFMixed input) {
    auto* q = static_cast<ffgl::GetString*>(input.PointerValue);
    const HostParam* p = q ? reg.find(q->parameterNumber) : nullptr;
    if (!p || !q->stringBuffer.address || q->stringBuffer.maxToWrite == 0) return fail();
    // A longer group name is cut to the host's buffer: 10 characters into room for 4 copies the
    // first 4.
    const std::size_t n = std::min<std::size_t>(p->group.size(), q->stringBuffer.maxToWrite);
    std::memcpy(q->stringBuffer.address, p->group.data(), n);
    return result(ffgl::kSuccess);
}

// The codes that describe the parameters, answered from the registry with or without an
// instance. False for any other code.
bool answerParamQuery(Library& lib, FFUInt32 code, FFMixed input, const FxPlugin* fx, FFMixed& answer) {
    const ParamRegistry& reg = lib.registry;
    // Some codes pass a record pointer instead of an index, and then this lookup reads pointer
    // bits as a number and p means nothing. Their helpers ignore it and find the parameter again
    // from the record.
    const HostParam* const p = reg.find(input.UIntValue);  // for the codes that name a host index
    switch (code) {
    case ffgl::kGetNumParameters: answer = result(reg.count()); return true;
    case ffgl::kGetParameterName: answer = fromPointer(p ? p->name.c_str() : nullptr); return true;
    case ffgl::kGetParameterDefault:
        answer = !p               ? fail()
                 : isTextType(*p) ? fromPointer(p->defaultText.c_str())
                                  : fromFloat(p->defaultValue);
        return true;
    case ffgl::kGetParameterType: answer = p ? result(p->type) : fail(); return true;
    case ffgl::kGetNumParameterElements: answer = p ? result(p->elementCount) : fail(); return true;
    case ffgl::kGetParameterUsage: answer = p ? result(p->usage) : fail(); return true;
    case ffgl::kGetParameterElementName: answer = elementName(reg, input); return true;
    case ffgl::kGetParameterElementValue: answer = elementValue(lib, input, fx); return true;
    case ffgl::kGetRange: answer = range(lib, input); return true;
    case ffgl::kGetNumFileParameterExtensions:
        answer = p ? result(static_cast<FFUInt32>(p->extensions.size())) : fail();
        return true;
    case ffgl::kGetFileParameterExtension: answer = fileExtension(reg, input); return true;
    // This answer and the separator count below are the same for all parameters, but the index is
    // still checked so that an unknown one fails.
    case ffgl::kGetParameterVisibility: answer = p ? result(1) : fail(); return true;
    case ffgl::kGetNumElementSeparators: answer = p ? result(0) : fail(); return true;
    case ffgl::kGetParamGroup: answer = group(reg, input); return true;
    default: return false;
    }
}

// fx may be null here; it matters only to the element value query, which passes it on to read the
// spectrum.
FFMixed dispatchLibrary(Library& lib, FFUInt32 code, FFMixed input, FxPlugin* fx) {
    FFMixed answer{};
    if (answerParamQuery(lib, code, input, fx, answer)) return answer;
    switch (code) {
    case ffgl::kGetInfo: return fromPointer(&lib.info);
    case ffgl::kInitialiseV2: return succeedIf(lib.initialise());
    case ffgl::kDeinitialise: lib.deinitialise(); return result(ffgl::kSuccess);
    case ffgl::kGetPluginCaps:
        switch (input.UIntValue) {
        case ffgl::kCapSetTime: return result(1);
        case ffgl::kCapMinimumInputFrames: return result(kMinInputs);
        case ffgl::kCapMaximumInputFrames: return result(kMaxInputs);
        // An unlisted capability answers 0 and not a failure.
        default: return result(0);
        }
    case ffgl::kGetExtendedInfo: return fromPointer(&lib.extendedInfo);
    case ffgl::kGetPluginShortName: return fromPointer(nullptr);
    case ffgl::kGetThumbnail: return fail();
    case ffgl::kInstantiateGL:
        return instantiate(lib, static_cast<const ffgl::Viewport*>(input.PointerValue));
    default: return fail();
    }
}

// The failure answer of a code: null for codes that answer a text or a record, which a host
// would otherwise read through; the failure pattern (FF_FAIL) for the rest, including the
// instance handle of code 18, which hosts compare with FF_FAIL.
FFMixed failureOf(const Library* lib, FFUInt32 code, FFMixed input) {
    switch (code) {
    case ffgl::kGetInfo:
    case ffgl::kGetParameterName:
    case ffgl::kGetParameterDisplay:
    case ffgl::kGetExtendedInfo:
    case ffgl::kGetPluginShortName:
    case ffgl::kGetParameterElementName:
    case ffgl::kGetFileParameterExtension: return fromPointer(nullptr);
    case ffgl::kGetParameterDefault:
    case ffgl::kGetParameter: {
        // Without a library the type cannot be looked up, so the answer is the one for a numeric
        // parameter. An unknown index gets the same.
        const HostParam* p = lib ? lib->registry.find(input.UIntValue) : nullptr;
        return p && isTextType(*p) ? fromPointer(nullptr) : fail();
    }
    case ffgl::kInstantiateGL: return ffgl::failPointer();
    default: return fail();
    }
}

}  // namespace

FFMixed dispatchFor(const PluginConfig& config, FFUInt32 functionCode, FFMixed inputValue, void* instanceID) {
    // Declared outside the try so that the handler can see whether the library was found before
    // the exception; it is still null when Library::of itself threw.
    Library* lib = nullptr;
    // Nothing may escape into the host: an exception becomes the code's failure answer.
    try {
        lib = &Library::of(config);
        auto* fx = static_cast<FxPlugin*>(instanceID);
        if (const InstanceCode* c = findInstanceCode(functionCode))
            return fx ? c->answer(*lib, inputValue, *fx) : fail();
        return dispatchLibrary(*lib, functionCode, inputValue, fx);
    } catch (...) {
        return failureOf(lib, functionCode, inputValue);
    }
}

Library& moduleLibrary() { return Library::of(pluginConfig()); }

void setModuleLogCallback(LogCallback callback) {
    try {
        // The callback is kept with the library that plugMainDispatch also reaches, since both
        // start from pluginConfig().
        moduleLibrary().hostLog.setCallback(callback);
    } catch (...) {  // nothing may escape into the host
    }
}

FFMixed plugMainDispatch(FFUInt32 functionCode, FFMixed inputValue, void* instanceID) {
    return dispatchFor(pluginConfig(), functionCode, inputValue, instanceID);
}

}  // namespace fx
