// The habits of hosts that exist, run on the built module as each of them calls it (the Windows
// and Mach-O test hosts run the same cases on the DLL and the bundle).
#include "host_core/host_habits.h"

#include "support/gl_test.h"

namespace splx::test {
namespace {

class HostHabits : public GLTest {};

TEST_F(HostHabits, TheModuleBehavesInEveryHostAsInOurs) {
    PluginModule module;
    std::string error;
    ASSERT_TRUE(module.load(SPLX_MODULE_PATH, &error)) << error;
    Checks c("linux module");
    runHostHabits(c, module, {&processThreadIds});
    EXPECT_EQ(c.finish(), 0) << "see the FAIL lines above";
    module.unload();
}

}  // namespace
}  // namespace splx::test
