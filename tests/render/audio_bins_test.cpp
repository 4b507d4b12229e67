// The render tool's spectra: the values the plug-in receives for a fixed sound stay those the tool
// has always sent, and the scale holds (a full-scale sine reads 1 in its bin).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "splinterix-render/drive/audio_bins.h"

namespace splx::test {
namespace {

struct ReferenceBin {
    int bin;
    float value;
};
#include "render/audio_bins_reference.inc"

const double kPi = std::acos(-1.0);

// One second of three tones and a little noise from a fixed generator.
std::vector<float> fixedSound() {
    std::vector<float> sound(kAudioSampleRate);
    std::uint32_t state = 12345;
    for (std::size_t n = 0; n < sound.size(); ++n) {
        state = state * 1664525u + 1013904223u;
        const double noise = double(state >> 8) / double(1u << 24) * 2.0 - 1.0;
        const double t = double(n) / kAudioSampleRate;
        sound[n] = float(0.5 * std::sin(2 * kPi * 55 * t) + 0.25 * std::sin(2 * kPi * 440 * t + 0.3) +
                         0.125 * std::sin(2 * kPi * 5000 * t) + 0.05 * noise);
    }
    return sound;
}

TEST(SpectrumAnalyser, FixedSoundGivesTheReferenceSpectra) {
    struct Case {
        double seconds;
        const ReferenceBin* reference;
        std::size_t count;
    };
    const Case cases[] = {
        {0.0, kStart, std::size(kStart)}, {0.5, kMiddle, std::size(kMiddle)}, {0.99, kEnd, std::size(kEnd)}};
    const std::vector<float> sound = fixedSound();
    SpectrumAnalyser analyser;
    std::vector<float> bins;
    for (const Case& c : cases) {
        analyser.analyse(sound, c.seconds, 1.5f, bins);
        ASSERT_EQ(bins.size(), kSpectrumBins);
        float peak = 0;
        for (std::size_t i = 0; i < c.count; ++i) peak = std::max(peak, c.reference[i].value);
        // A single-precision transform rounds each bin to a few units in the last place of the
        // largest one; a wrong bin, window or scale is off by far more.
        const float tolerance = 8 * FLT_EPSILON * peak;
        for (std::size_t i = 0; i < c.count; ++i) {
            const ReferenceBin& r = c.reference[i];
            EXPECT_NEAR(bins[std::size_t(r.bin)], r.value, tolerance)
                << "bin " << r.bin << " at " << c.seconds << " s";
        }
    }
}

TEST(SpectrumAnalyser, FullScaleSineReadsOneInItsBin) {
    SpectrumAnalyser analyser;
    std::vector<float> bins;
    for (const int bin : {2, 11, 100, 1000, 2000}) {
        std::vector<float> sound(kSpectrumWindow);
        for (std::size_t n = 0; n < sound.size(); ++n)
            sound[n] = float(std::cos(2 * kPi * bin * double(n) / kSpectrumWindow));
        // Centred on the middle sample, the window covers the sound exactly.
        analyser.analyse(sound, double(kSpectrumWindow / 2) / kAudioSampleRate, 2.0f, bins);
        EXPECT_NEAR(bins[std::size_t(bin)], 2.0f, 1e-5f) << "bin " << bin;
        EXPECT_NEAR(bins[std::size_t(bin) - 1], 1.0f, 1e-5f)
            << "bin " << bin;  // Hann: half in each neighbour
        EXPECT_NEAR(bins[std::size_t(bin) + 1], 1.0f, 1e-5f) << "bin " << bin;
        const std::size_t far = std::size_t(bin < 1000 ? bin + 20 : bin - 20);
        EXPECT_LT(bins[far], 1e-5f) << "bin " << bin;
    }
}

}  // namespace
}  // namespace splx::test
