/*
 * Turns the sound around a moment into one magnitude per frequency bin with FFTW. The constructor
 * allocates the buffers, plans the transform over them and fills the window once. Each analysis
 * overwrites the same buffers, so calls on one object must not overlap.
 */
#include "splinterix-render/audio_bins.h"

#include <fftw3.h>

#include <cmath>
#include <cstdint>

namespace splx {

SpectrumAnalyser::SpectrumAnalyser() : window_(kSpectrumWindow) {
    input_ = fftwf_alloc_real(kSpectrumWindow);
    auto* output = fftwf_alloc_complex(kSpectrumBins + 1);
    output_ = output;
    // FFTW_ESTIMATE picks the algorithm without timing runs, so every run computes the same
    // floats: the renders stay byte-identical.
    plan_ = fftwf_plan_dft_r2c_1d(kSpectrumWindow, input_, output, FFTW_ESTIMATE);
    const double pi = std::acos(-1.0);
    double sum = 0;
    for (int i = 0; i < kSpectrumWindow; ++i) {
        window_[i] = float(0.5 - 0.5 * std::cos(2.0 * pi * i / kSpectrumWindow));
        sum += window_[i];
    }
    windowSum_ = float(sum);
}

SpectrumAnalyser::~SpectrumAnalyser() {
    fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
    fftwf_free(output_);
    fftwf_free(input_);
}

void SpectrumAnalyser::analyse(const std::vector<float>& samples, double seconds, float gain,
                               std::vector<float>& bins) {
    // At 0 seconds the window starts at sample -2048, so its first half is read as zeros.
    const std::int64_t first = std::llround(seconds * kAudioSampleRate) - kSpectrumWindow / 2;
    for (int i = 0; i < kSpectrumWindow; ++i) {
        const std::int64_t at = first + i;
        const float s = at >= 0 && at < std::int64_t(samples.size()) ? samples[std::size_t(at)] : 0.0f;
        input_[i] = s * window_[i];
    }
    fftwf_execute(static_cast<fftwf_plan>(plan_));
    const auto* out = static_cast<const fftwf_complex*>(output_);
    // A sine of amplitude 1 centred on a bin has magnitude windowSum_ / 2 there, hence the 2.
    const float scale = 2.0f * gain / windowSum_;
    bins.resize(kSpectrumBins);
    // The transform gives 2049 values; the last, at half the sample rate, is left out.
    for (std::size_t k = 0; k < kSpectrumBins; ++k) bins[k] = std::hypot(out[k][0], out[k][1]) * scale;
}

}  // namespace splx
