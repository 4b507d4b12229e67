#pragma once
// Magnitude spectra of a sound track, one per video frame, for the plug-in's "Audio FFT" elements.

#include <cstddef>
#include <vector>

namespace splx {

inline constexpr int kAudioSampleRate = 44100;
// Samples per transform: 2048 bins of 10.8 Hz, so the plug-in's bass bins 1..11 span 11-118 Hz.
inline constexpr int kSpectrumWindow = 4096;
inline constexpr std::size_t kSpectrumBins = kSpectrumWindow / 2;

class SpectrumAnalyser {
public:
    SpectrumAnalyser();
    ~SpectrumAnalyser();
    SpectrumAnalyser(const SpectrumAnalyser&) = delete;
    SpectrumAnalyser& operator=(const SpectrumAnalyser&) = delete;

    // The spectrum of a Hann window centred on `seconds` (silence outside the samples), scaled so
    // that a full-scale sine reads 1 in its bin, times gain. bins gets kSpectrumBins values.
    void analyse(const std::vector<float>& samples, double seconds, float gain, std::vector<float>& bins);

private:
    float* input_ = nullptr;
    void* output_ = nullptr;  // fftwf_complex[kSpectrumBins + 1]
    void* plan_ = nullptr;
    std::vector<float> window_;
    float windowSum_ = 0;
};

}  // namespace splx
