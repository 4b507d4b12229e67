// The built module, loaded with dlopen as a host loads it, through its exported plugMain only.
#include <dlfcn.h>

#include "support/gl_test.h"

namespace splx::test {
namespace {

class ModuleTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // A fatal assertion in the base set-up only returns from that function, so it has to be
        // checked here before the module is loaded.
        if (HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(module_.load(SPLX_MODULE_PATH, &error)) << error;
    }
    PluginModule module_;
};

TEST_F(ModuleTest, ExportsOnlyTheEntryPoints) {
    // RTLD_NOW resolves undefined functions at once, so a missing one fails here and not at a
    // later call. RTLD_LOCAL keeps the module's symbols out of the global scope.
    void* handle = dlopen(SPLX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(dlsym(handle, "plugMain"), nullptr);
    EXPECT_NE(dlsym(handle, "SetLogCallback"), nullptr);
    // The mangled name of an internal C++ function and a GL loader function must both stay hidden:
    // dlsym finds neither through this handle.
    EXPECT_EQ(dlsym(handle, "_ZN2fx16plugMainDispatchEj8FFMixedPv"), nullptr);
    EXPECT_EQ(dlsym(handle, "gladLoadGL"), nullptr);
    dlclose(handle);
}

// Takes the parameter list of the in-process plug-in as the reference, then holds the loaded
// module to it field by field and runs instances through it.
TEST_F(ModuleTest, AnswersLikeTheCoreAndRunsAWholeLifeCycle) {
    PluginModule core;
    core.useInProcess();
    HeadlessHost reference(core);
    ASSERT_TRUE(reference.initialise());
    const auto expected = reference.queryParameters();

    module_.setLogCallback([](const char*) {});
    {
        // This scope destroys the host, which was built on module_, before the module is unloaded
        // below.
        HeadlessHost host(module_);
        ASSERT_TRUE(host.initialise());
        const auto params = host.queryParameters();
        // Fatal on purpose: the loop indexes both lists with the same i.
        ASSERT_EQ(params.size(), expected.size());
        for (std::size_t i = 0; i < params.size(); ++i) {
            EXPECT_EQ(params[i].name, expected[i].name);
            EXPECT_EQ(params[i].type, expected[i].type);
            EXPECT_EQ(params[i].defaultValue, expected[i].defaultValue);
            EXPECT_EQ(params[i].minValue, expected[i].minValue);
            EXPECT_EQ(params[i].maxValue, expected[i].maxValue);
            EXPECT_EQ(params[i].group, expected[i].group);
            EXPECT_EQ(params[i].elementNames, expected[i].elementNames);
        }
        // Two instances; one is destroyed without ever drawing.
        void* idle = host.instantiate(40, 30);
        ASSERT_NE(idle, nullptr);
        void* fx = host.instantiate(40, 30);
        ASSERT_NE(fx, nullptr);
        host.setInput(makeTestPicture(40, 30));
        // Both options of "Target" are drawn in turn on one instance, with the GL state checked
        // after each of the six frames.
        for (std::uint32_t target : {0u, 1u}) {
            EXPECT_TRUE(host.setFloat(fx, std::uint32_t(host.findParameter("Target")), float(target)));
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(host.processFrame(fx), ffgl::kSuccess);
                for (const auto& d : host.checkCleanState())
                    ADD_FAILURE() << "target " << target << ": " << d;
            }
        }
        EXPECT_TRUE(host.deinstantiate(idle));
        EXPECT_TRUE(host.deinstantiate(fx));
        host.clearInput();
        host.deinitialise();
    }
    reference.deinitialise();
    module_.unload();
}

}  // namespace
}  // namespace splx::test
