#pragma once
// Fixtures for tests that draw: a real GL 4.1 core context (EGL surfaceless on Mesa) and the
// headless host driving the plug-in through plugMain, in process unless a test loads the module.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gl/gl.h"
#include "headless/gl_context.h"
#include "headless/host.h"
#include "headless/test_picture.h"

namespace splx::test {

// A context for tests that call the GL layer directly, and a loader of their own: gl_.load()
// loads the entry points afresh in every test, whatever a test before it handed the loader.
class GLTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(context_.create(4, 1, &error)) << error;
    }
    GlContext context_;
    fx::GLLoader gl_;
};

// A host with the in-process core and a deterministic frame clock (60 frames per second unless a
// test moves it), initialised, with one instance of the given size.
class HostTest : public GLTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void* makeInstance(int width = 64, int height = 36);
    // Runs one frame and checks the GL state it hands back.
    std::uint32_t frame(void* instance);
    std::uint32_t hostIndex(const char* name);

    static double clockNow;
    static double clock(void*) { return clockNow; }
    PluginModule module_;
    std::unique_ptr<HeadlessHost> host_;
    Image picture_;
    void* instance_ = nullptr;
};

using splx::channelDiff;

}  // namespace splx::test
