// How the entry answers calls that fail: null records, exceptions inside a plug-in, and the
// element values asked with and without an instance.
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

#include "effect/splinterix_params.h"
#include "plugin/entry.h"
#include "plugin/fx_plugin.h"
#include "plugin/library.h"
#include "support/gl_test.h"

namespace splx::test {
namespace {

// A plug-in whose every host-facing answer throws.
class ThrowingPlugin : public fx::FxPlugin {
public:
    // Only declared here: the body needs kThrowing, which in turn needs makeThrowingState and so
    // ThrowingState.
    ThrowingPlugin();
    const char* displayText(std::uint32_t) override { throw std::runtime_error("display"); }
    const char* textValue(std::uint32_t) override { throw std::runtime_error("text"); }
    float floatValue(std::uint32_t) override { throw std::runtime_error("float"); }
    std::uint32_t setFloatValue(std::uint32_t, float) override { throw std::runtime_error("set"); }

protected:
    bool buildGL() override { return false; }
    void releaseGL() override {}
    void drawFrame(const fx::FrameContext&) override {}
};

// Its factory throws.
class ThrowingState : public fx::PluginState {
public:
    fx::FxPlugin* create(fx::Library&) override { throw std::bad_alloc(); }
};

std::unique_ptr<fx::PluginState> makeThrowingState() { return std::make_unique<ThrowingState>(); }

// Uses the real parameter table, so the row numbers passed in the calls below are rows of that
// table.
constexpr fx::PluginConfig kThrowing{
    fx::kParamTable.data(), fx::kParamRowCount, "tThr", "Throwing", 1, 0, "", "", &makeThrowingState};

// The library the dispatcher finds for kThrowing.
ThrowingPlugin::ThrowingPlugin() : FxPlugin(fx::Library::of(kThrowing)) {}

// Leaving instance out stands for a call the host makes without one, such as initialise.
ffgl::FFMixed call(std::uint32_t code, ffgl::FFMixed input, void* instance = nullptr) {
    return fx::dispatchFor(kThrowing, code, input, instance);
}

// kGetParameter answers text for one row and a number for another, so the code alone does not tell
// how to fail. Text has to fail as null, since a host would follow kFail as the address of a
// string; a number fails as kFail.
TEST(Dispatcher, CodesThatFailAfterAnExceptionAnswerNullWhereTheyAnswerAPointer) {
    ThrowingPlugin plugin;
    const std::uint32_t nameFilter = 5, shift = 29;
    struct Case {
        const char* what;
        std::uint32_t code;
        ffgl::FFMixed input;
        bool pointer;  // the answer is read as a pointer
    };
    ffgl::SetParameter set{shift, ffgl::fromFloat(0.5f)};
    const Case cases[] = {
        {"display text", ffgl::kGetParameterDisplay, ffgl::fromUInt(shift), true},
        {"text value", ffgl::kGetParameter, ffgl::fromUInt(nameFilter), true},
        {"float value", ffgl::kGetParameter, ffgl::fromUInt(shift), false},
        {"set a float", ffgl::kSetParameter, ffgl::fromPointer(&set), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ffgl::FFMixed answer = call(c.code, c.input, &plugin);
        if (c.pointer) {
            EXPECT_EQ(answer.PointerValue, nullptr);
        } else {
            EXPECT_EQ(answer.UIntValue, ffgl::kFail);
        }
    }
    // A factory that throws: initialise fails, and instantiation answers the FF_FAIL handle.
    EXPECT_EQ(call(ffgl::kInitialiseV2, ffgl::fromUInt(0)).UIntValue, ffgl::kFail);
    const ffgl::Viewport viewport{0, 0, 8, 8};
    const ffgl::FFMixed handle = call(ffgl::kInstantiateGL, ffgl::fromPointer(&viewport));
    // Unlike the text answers above, a failed instantiation is compared with failPointer(), not
    // with null.
    EXPECT_EQ(handle.PointerValue, ffgl::failPointer().PointerValue);
}

class DispatcherGL : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // A fatal failure in GLTest::SetUp returns only from that function, so it has to be
        // checked here before a host is built without a context.
        if (HasFatalFailure()) return;
        module_.useInProcess();
        host_ = std::make_unique<HeadlessHost>(module_);
        ASSERT_TRUE(host_->initialise());
    }
    void TearDown() override {
        // host_ is null when SetUp stopped early. The host goes before module_, which it was built
        // on.
        if (host_) host_->deinitialise();
        host_.reset();
    }
    PluginModule module_;
    std::unique_ptr<HeadlessHost> host_;
};

TEST_F(DispatcherGL, InstantiationWithoutAViewportRecordFails) {
    // A null record has to be refused without harming the module: the proper instantiation that
    // follows still works.
    EXPECT_EQ(module_.callPtr(ffgl::kInstantiateGL, nullptr), ffgl::kFail);
    void* instance = host_->instantiate(8, 8);
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(host_->deinstantiate(instance));
}

TEST_F(DispatcherGL, ElementValuesAnswerTheSameWithAndWithoutAnInstance) {
    void* instance = host_->instantiate(8, 8);
    ASSERT_NE(instance, nullptr);
    const auto at = [this](const char* name) { return std::uint32_t(host_->findParameter(name)); };
    // beyond relies on the spectrum being the last row of the table, so that one past it names no
    // parameter.
    const std::uint32_t tone = at("Tone"), shift = at("Shift"), spectrum = at("Audio FFT"),
                        beyond = spectrum + 1;
    // 0.375 is exact in binary, so the value can be compared for equality after the round trip.
    ffgl::SetElementValue bin{spectrum, 5, ffgl::fromFloat(0.375f)};
    ASSERT_EQ(module_.callPtr(ffgl::kSetParameterElementValue, &bin, instance), ffgl::kSuccess);
    struct Case {
        std::uint32_t param, element;
        float withInstance, without;  // NaN: the call fails
    };
    const float failed = std::numeric_limits<float>::quiet_NaN();
    // Tone has elements 0 to 7, each answering its own index, so 8 fails; the spectrum ends at
    // 2047. The bin set above is seen just through the instance, and without one it reads 0. Shift
    // has no elements and fails at 0.
    const Case cases[] = {
        {tone, 0, 0, 0},
        {tone, 7, 7, 7},
        {tone, 8, failed, failed},
        {spectrum, 5, 0.375f, 0},
        {spectrum, 6, 0, 0},
        {spectrum, 2048, failed, failed},
        {shift, 0, failed, failed},
        {beyond, 0, failed, failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "parameter " << c.param << " element " << c.element);
        const ffgl::ElementQuery q{c.param, c.element};
        for (void* handle : {instance, static_cast<void*>(nullptr)}) {
            const float want = handle ? c.withInstance : c.without;
            const ffgl::FFMixed answer =
                module_.call(ffgl::kGetParameterElementValue, ffgl::fromPointer(&q), handle);
            // True for NaN alone, which differs from itself; a test with == against failed would
            // never match.
            if (want != want) {
                EXPECT_EQ(answer.UIntValue, ffgl::kFail);
            } else {
                EXPECT_EQ(ffgl::toFloat(answer), want);
            }
        }
    }
    EXPECT_TRUE(host_->deinstantiate(instance));
}

}  // namespace
}  // namespace splx::test
