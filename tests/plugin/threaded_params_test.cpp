// Parameters moved and read back from the host's other threads while the render thread draws: the
// values a frame reads may be old or new, but every frame succeeds and hands the GL state back clean.
// Built for ThreadSanitizer (scripts/test-sanitizers.sh) as much as for the plain build.
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "plugin/ffgl.h"
#include "plugin/fx_plugin.h"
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
        const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             -1e30f,
                             1e30f,
                             0.5f,
                             1.0f};
        const std::string longText(6000, 'x');
        while (!stop.load()) {
            const std::uint32_t i = random() % params.size();
            const ParamInfo& p = params[i];
            if (p.type == ffgl::kTypeText || p.type == ffgl::kTypeFile) {
                const std::string text =
                    random() % 3 == 0 ? longText : "a; B ," + std::to_string(random() % 9);
                host_->setText(fx, i, text.c_str());
            } else if (p.type == ffgl::kTypeEvent) {
                host_->press(fx, i);
            } else if (p.type == ffgl::kTypeBuffer) {
                ffgl::SetElementValue e{i, std::uint32_t(random() % 2048),
                                        ffgl::fromFloat(odd[random() % 7])};
                module_.callPtr(ffgl::kSetParameterElementValue, &e, fx);
            } else {
                host_->setFloat(fx, i, odd[random() % 7] * float(random() % 3));
            }
        }
    };
    // Another host thread reads texts back and connects and disconnects the instance, as a host's
    // control thread may while the render thread draws.
    std::atomic<int> badAnswers{0};
    auto reader = [&] {
        while (!stop.load()) {
            for (std::uint32_t i = 0; i < params.size(); ++i) {
                if (params[i].type != ffgl::kTypeText && params[i].type != ffgl::kTypeFile) continue;
                const std::string text = host_->getText(fx, i), shown = host_->display(fx, i);
                if (text.size() > 4096) ++badAnswers;
            }
            for (std::uint32_t code : {ffgl::kConnect, ffgl::kDisconnect})
                if (module_.callUInt(code, 0, fx) != ffgl::kSuccess) ++badAnswers;
        }
    };
    std::thread first(setter, 1u), other(setter, 2u), third(reader);
    // "Target" and "Slices" are among what the setters move: frames come in both modes.
    for (int f = 0; f < 150; ++f) EXPECT_EQ(frame(fx), ffgl::kSuccess);
    stop = true;
    first.join();
    other.join();
    third.join();
    EXPECT_EQ(badAnswers.load(), 0);
    // A frame connects the instance again after a disconnect.
    ASSERT_EQ(module_.callUInt(ffgl::kDisconnect, 0, fx), ffgl::kSuccess);
    EXPECT_FALSE(static_cast<fx::FxPlugin*>(fx)->connected());
    EXPECT_EQ(frame(fx), ffgl::kSuccess);
    EXPECT_TRUE(static_cast<fx::FxPlugin*>(fx)->connected());
}

}  // namespace
}  // namespace splx::test
