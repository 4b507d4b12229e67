// The render tool's sound: read from the file as the frames need it, joined in sync when a farm's
// MP4 parts are put together, and kept (or said to be missing) for a stream on standard input.
#include <cmath>
#include <cstring>

#include "render/render_tool_fixture.h"
#include "splinterix-render/media/media.h"

namespace splx::test {
namespace {

class RenderSound : public RenderToolTest {
protected:
    // The README's lines run in bash with $R the tool, as the README writes it (unquoted): through
    // a link in the test folder, so that a checkout whose path has spaces runs them too.
    Result readmeLines(const std::string& lines) {
        fs::create_symlink(kTool, at("splinterix-render"));
        return run({"bash", "-c", "set -euo pipefail; R=\"$1\"\n" + lines, "readme",
                    at("splinterix-render").string()});
    }
    // Mono float samples of a file's sound at 44.1 kHz.
    std::vector<float> soundOf(const char* name) {
        const Result r = run({"ffmpeg", "-v", "error", "-y", "-i", at(name).string(), "-map", "0:a:0", "-ac",
                              "1", "-ar", "44100", "-f", "f32le", at("sound.raw").string()});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string bytes = readFile(at("sound.raw"));
        std::vector<float> samples(bytes.size() / sizeof(float));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        return samples;
    }
};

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
    EXPECT_FALSE(reader.empty());
    reader.open(path, rate, 1, 10);  // a part past the sound's end
    ASSERT_TRUE(reader.read(0, window.size(), window.data(), &error)) << error;
    EXPECT_TRUE(reader.empty());
    EXPECT_EQ(std::count(window.begin(), window.end(), 0.0f), std::ptrdiff_t(window.size()));
    std::ofstream(at("not-sound.m4a")) << "not a sound";
    reader.open(at("not-sound.m4a").string(), rate, 1);
    EXPECT_FALSE(reader.read(0, window.size(), window.data(), &error));
    EXPECT_NE(error.find("not-sound.m4a"), std::string::npos) << error;
}

// The lines of the README's farm recipe for H.264 parts, as a shell runs them.
std::string readmeMp4Recipe() {
    const std::string readme = readFile(std::string(SPLX_SOURCE_DIR) + "/README.md");
    const std::size_t from = readme.find("# H.264 parts");
    if (from == std::string::npos) return "";
    std::string lines;
    std::size_t at = readme.find('\n', from) + 1;
    for (int n = 0; n < 3; ++n) {
        const std::size_t end = readme.find('\n', at);
        lines += readme.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return lines;
}

// A click track split over four MP4 parts and joined as the README says: each click is heard
// where the clip has it, to the millisecond (found by cross-correlation around each click).
TEST_F(RenderSound, Mp4PartsJoinedAsTheReadmeSaysKeepTheirSoundInSync) {
    const std::string recipe = readmeMp4Recipe();
    ASSERT_FALSE(recipe.empty()) << "the README has no recipe for H.264 parts";
    // Clicks of 2 ms at uneven times, so that no click can be taken for its neighbour.
    constexpr int kRate = 44100;
    const double clicks[] = {0.13, 0.61, 1.02, 1.57, 2.11, 2.48, 3.05, 3.71};
    std::vector<float> track(std::size_t(4 * kRate), 0.0f);
    for (const double c : clicks)
        for (int i = 0; i < kRate / 500; ++i)
            track[std::size_t(c * kRate) + std::size_t(i)] = (i % 2 ? -0.8f : 0.8f);
    std::ofstream(at("clicks.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(track.data()), std::streamsize(track.size() * sizeof(float)));
    ffmpeg({"-f", "lavfi", "-i", "color=gray:s=64x36:r=30:d=4", "-f", "f32le", "-ar", "44100", "-ac", "1",
            "-i", at("clicks.raw").string(), "-c:v", "libx264", "-c:a", "aac", "-shortest",
            at("clip.mp4").string()});
    std::ofstream(at("parts")) << "0 29\n30 59\n60 89\n90 119\n";
    const Result r = readmeLines(recipe);
    ASSERT_EQ(r.status, 0) << recipe << r.err;
    ASSERT_EQ(frameCount("whole.mp4"), 120);

    const std::vector<float> source = soundOf("clip.mp4");
    const std::vector<float> joined = soundOf("whole.mp4");
    ASSERT_GE(source.size(), std::size_t(3.9 * kRate));
    EXPECT_NEAR(double(joined.size()) / kRate, 4.0, 0.04) << "the joined sound's length";
    const int span = kRate / 50, most = kRate / 10;  // 20 ms of each click, lags up to 100 ms
    for (const double c : clicks) {
        const int at = int(c * kRate) - span / 4;
        double best = -1;
        int lag = 0;
        for (int l = -most; l <= most; ++l) {
            double sum = 0;
            for (int i = 0; i < span; ++i) {
                const int j = at + i + l;
                if (j >= 0 && j < int(joined.size()))
                    sum += double(source[std::size_t(at + i)]) * joined[std::size_t(j)];
            }
            if (sum > best) {
                best = sum;
                lag = l;
            }
        }
        EXPECT_LE(std::abs(lag) * 1000.0 / kRate, 1.0)
            << "the click at " << c << " s is heard " << lag * 1000.0 / kRate << " ms late";
    }
}

// The README's stream example, under pipefail, with a stream longer than --duration and a sound:
// the render stops reading when it has its frames, the writer upstream still ends cleanly, and
// the missing sound is said.
TEST_F(RenderSound, AStreamLongerThanTheRenderEndsCleanlyAndSaysItHasNoSound) {
    const std::string readme = readFile(std::string(SPLX_SOURCE_DIR) + "/README.md");
    const std::size_t from = readme.find("ffmpeg -i live.mkv");
    ASSERT_NE(from, std::string::npos) << "the README has no stream example";
    const std::string example = readme.substr(from, readme.find('\n', from) - from);
    ffmpeg({"-f", "lavfi", "-i", "color=lime:s=64x36:r=30:d=20", "-f", "lavfi", "-i", "sine=d=20", "-c:v",
            "libx264", "-c:a", "aac", at("live.mkv").string()});
    const Result r = readmeLines(example);
    EXPECT_EQ(r.status, 0) << example << "\n" << r.err;
    EXPECT_EQ(r.err.find("Broken pipe"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no sound"), std::string::npos) << r.err;
    EXPECT_EQ(frameCount("live.mp4"), 300);
    EXPECT_FALSE(hasSound("live.mp4"));
}

}  // namespace
}  // namespace splx::test
