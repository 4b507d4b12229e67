#pragma once
// Magnitude spectra of a sound track, one per video frame, for the plug-in's "Audio FFT" elements.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace splx {

inline constexpr int kAudioSampleRate = 44100;
// Samples per transform: 2048 bins of 10.8 Hz, so the plug-in's bass bins 1..11 span 11-118 Hz.
inline constexpr int kSpectrumWindow = 4096;
inline constexpr std::size_t kSpectrumBins = kSpectrumWindow / 2;

class SpectrumAnalyser {
public:
    SpectrumAnalyser();

    // The spectrum of a Hann window centred on `seconds` (silence outside the samples), scaled so
    // that a full-scale sine reads 1 in its bin, times gain. bins gets kSpectrumBins values.
    void analyse(const std::vector<float>& samples, double seconds, float gain, std::vector<float>& bins);
    // The same of the kSpectrumWindow samples from `window`: the window centred on a time starts
    // at windowStart(seconds).
    void analyseWindow(const float* window, float gain, std::vector<float>& bins);
    static std::int64_t windowStart(double seconds);

private:
    // The transform: the window's even and odd samples as one complex sequence of kSpectrumBins
    // points, a radix-2 FFT of it in double precision, then the real spectrum taken apart from it.
    std::vector<double> re_, im_;
    std::vector<double> cos_, sin_;          // cos and sin of 2πj/kSpectrumWindow, j < kSpectrumBins
    std::vector<double> spanCos_, spanSin_;  // cos and sin of 2πj/2h at [h + j], per butterfly span
    std::vector<std::uint16_t> reversed_;    // bit-reversed order of the kSpectrumBins points
    std::vector<float> window_;
    std::vector<float> samples_;  // analyse's window of the sound
    float windowSum_ = 0;
};

}  // namespace splx
