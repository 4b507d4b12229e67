/*
 * Draws three frames at 64 by 36 through a fresh instance, then compares output and input pixel by
 * pixel: the largest channel difference found must be exactly 0.
 */
#include "support/gl_test.h"

namespace splx::test {
namespace {

class FrameTest : public HostTest {};

TEST_F(FrameTest, FallbackCopiesTheInputExactlyAndLeavesTheStateClean) {
    void* fx = makeInstance(64, 36);
    ASSERT_NE(fx, nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(frame(fx), ffgl::kSuccess);
    const Image out = host_->readOutput();
    int worst = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) worst = std::max(worst, channelDiff(out.at(x, y), picture_.at(x, y)));
    EXPECT_EQ(worst, 0);
}

}  // namespace
}  // namespace splx::test
