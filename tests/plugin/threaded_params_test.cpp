// Parameters moved from the host's other threads while the render thread draws: the values a
// frame reads may be old or new, but every frame succeeds and hands the GL state back clean.
// Built for ThreadSanitizer (scripts/test-sanitizers.sh) as much as for the plain build.
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "plugin/ffgl.h"
#include "slices/slice_test_support.h"
#include "support/gl_test.h"

namespace splx::test {
namespace {

TEST_F(HostTest, FramesRenderWhileOtherThreadsSetEveryParameter) {
    splx_test::TempDir home;
    splx_test::useHome(home.path());
    const std::vector<ParamInfo> params = host_->queryParameters();
    void* fx = makeInstance(96, 54);
    ASSERT_NE(fx, nullptr);

    std::atomic<bool> stop{false};
    auto setter = [&](unsigned seed) {
        std::mt19937 random(seed);
        const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), -1e30f, 1e30f, 0.5f, 1.0f};
        const std::string longText(6000, 'x');
        while (!stop.load()) {
            const std::uint32_t i = random() % params.size();
            const ParamInfo& p = params[i];
            if (p.type == ffgl::kTypeText || p.type == ffgl::kTypeFile) {
                const std::string text = random() % 3 == 0 ? longText : "a; B ," + std::to_string(random() % 9);
                host_->setText(fx, i, text.c_str());
            } else if (p.type == ffgl::kTypeEvent) {
                host_->press(fx, i);
            } else if (p.type == ffgl::kTypeBuffer) {
                ffgl::SetElementValue e{i, std::uint32_t(random() % 2048), ffgl::fromFloat(odd[random() % 7])};
                module_.callPtr(ffgl::kSetParameterElementValue, &e, fx);
            } else {
                host_->setFloat(fx, i, odd[random() % 7] * float(random() % 3));
            }
        }
    };
    std::thread first(setter, 1u), other(setter, 2u);
    // "Target" and "Slices" are among what the setters move: frames come in both modes.
    for (int f = 0; f < 150; ++f) EXPECT_EQ(frame(fx), ffgl::kSuccess);
    stop = true;
    first.join();
    other.join();
}

}  // namespace
}  // namespace splx::test
