/*
 * Runs the in-process plug-in in a headless host for tests that draw. SetUp() builds the context,
 * clock, module and host in that order, and TearDown() ends the host while the context member
 * still exists. The clock is a static value shared between tests, so SetUp() resets it and frame()
 * moves it on.
 */
#include "support/gl_test.h"

#include <cstdlib>

#include "headless/core_library.h"

namespace splx::test {

double HostTest::clockNow = 1000.0;

void HostTest::SetUp() {
    GLTest::SetUp();
    // A fatal assertion in the base SetUp() only returns from that function, so without this check
    // the host would start with no context.
    if (HasFatalFailure()) return;
    clockNow = 1000.0;
    CoreLibrary::module().setFrameClock(&HostTest::clock, nullptr);
    module_.useInProcess();
    host_ = std::make_unique<HeadlessHost>(module_);
    std::string error;
    ASSERT_TRUE(host_->initialise(&error)) << error;
}

void HostTest::TearDown() {
    if (host_) {
        if (instance_) host_->deinstantiate(instance_);
        instance_ = nullptr;
        host_->clearInput();
        host_->deinitialise();
        host_.reset();
    }
    CoreLibrary::module().setFrameClock(nullptr, nullptr);
}

void* HostTest::makeInstance(int width, int height) {
    instance_ = host_->instantiate(width, height);
    picture_ = makeTestPicture(width, height);
    host_->setInput(picture_);
    return instance_;
}

std::uint32_t HostTest::frame(void* instance) {
    const std::uint32_t r = host_->processFrame(instance);
    // Moved after the frame: the first runs with the clock at 1000.0, the second at about
    // 1000.0167.
    clockNow += 1.0 / 60.0;
    const auto dirty = host_->checkCleanState();
    for (const auto& d : dirty) ADD_FAILURE() << "GL state after frame: " << d;
    return r;
}

std::uint32_t HostTest::hostIndex(const char* name) {
    const int i = host_->findParameter(name);
    // A missing name fails the test without ending it, and an index of -1 would leave here as
    // 4294967295.
    EXPECT_GE(i, 0) << name;
    return static_cast<std::uint32_t>(i);
}

}  // namespace splx::test
