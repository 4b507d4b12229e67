// The render tool's sound: read from the file as the frames need it, joined in sync when a farm's
// MP4 parts are put together, and kept (or said to be missing) for a stream on standard input.
#include <cmath>
#include <cstring>

#include "render/render_tool_fixture.h"
#include "splinterix-render/media.h"

namespace splx::test {
namespace {

class RenderSound : public RenderToolTest {};

// Windows read in order, one far ahead, one going back and one past the end are the samples a
// whole read gives, silence outside them.
TEST_F(RenderSound, ASoundReadAsNeededIsTheWholeSound) {
    ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=3:c=pink:seed=7:r=48000", "-c:a", "aac", at("noise.m4a")});
    const std::string path = at("noise.m4a").string();
    const int rate = 44100;
    std::vector<float> whole;
    std::string error;
    ASSERT_TRUE(decodeAudio(path, rate, 2.5, whole, &error, 0.25)) << error;
    ASSERT_GT(whole.size(), std::size_t(rate * 2));
    SoundReader reader;
    reader.open(path, rate, 2.5, 0.25);
    const std::int64_t starts[] = {
        -1000, 0, 1500, 90000, 2000, 4000, std::int64_t(whole.size()) - 300, std::int64_t(whole.size()) + 50};
    std::vector<float> window(4096);
    for (const std::int64_t first : starts) {
        ASSERT_TRUE(reader.read(first, window.size(), window.data(), &error)) << error;
        for (std::size_t i = 0; i < window.size(); ++i) {
            const std::int64_t at = first + std::int64_t(i);
            const float expected = at >= 0 && at < std::int64_t(whole.size()) ? whole[std::size_t(at)] : 0.0f;
            ASSERT_EQ(window[i], expected) << "sample " << at << " of the window at " << first;
        }
    }
    std::ofstream(at("not-sound.m4a")) << "not a sound";
    reader.open(at("not-sound.m4a").string(), rate, 1);
    EXPECT_FALSE(reader.read(0, window.size(), window.data(), &error));
    EXPECT_NE(error.find("not-sound.m4a"), std::string::npos) << error;
}

}  // namespace
}  // namespace splx::test
