#include "splinterix-render/drive/audio_bins.h"

#include <cmath>
#include <cstring>

namespace splx {

namespace {

// The complex transform's length, a power of two.
constexpr std::size_t kPoints = kSpectrumBins;
static_assert((kPoints & (kPoints - 1)) == 0 && kPoints >= 4 && kPoints <= 65536);

// Two doubles that arithmetic treats together (GCC and Clang vector extension; one SSE2 register
// on x86-64): the butterflies take half the instructions.
typedef double Pair __attribute__((vector_size(16)));

}  // namespace

SpectrumAnalyser::SpectrumAnalyser()
    : re_(kPoints),
      im_(kPoints),
      cos_(kPoints),
      sin_(kPoints),
      spanCos_(kPoints),
      spanSin_(kPoints),
      reversed_(kPoints),
      window_(kSpectrumWindow),
      samples_(kSpectrumWindow) {
    const double pi = std::acos(-1.0);
    for (std::size_t j = 0; j < kPoints; ++j) {
        cos_[j] = std::cos(2.0 * pi * double(j) / kSpectrumWindow);
        sin_[j] = std::sin(2.0 * pi * double(j) / kSpectrumWindow);
    }
    // The turns of a span of 2h points sit at [h, 2h): the inner loop reads them in order.
    for (std::size_t half = 1; half < kPoints; half *= 2) {
        for (std::size_t j = 0; j < half; ++j) {
            spanCos_[half + j] = cos_[j * (kPoints / half)];
            spanSin_[half + j] = sin_[j * (kPoints / half)];
        }
    }
    int bits = 0;
    while ((std::size_t(1) << bits) < kPoints) ++bits;
    for (std::size_t i = 0; i < kPoints; ++i) {
        std::size_t r = 0;
        for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
        reversed_[i] = std::uint16_t(r);
    }
    double sum = 0;
    for (int i = 0; i < kSpectrumWindow; ++i) {
        window_[i] = float(0.5 - 0.5 * std::cos(2.0 * pi * i / kSpectrumWindow));
        sum += window_[i];
    }
    windowSum_ = float(sum);
}

std::int64_t SpectrumAnalyser::windowStart(double seconds) {
    return std::llround(seconds * kAudioSampleRate) - kSpectrumWindow / 2;
}

void SpectrumAnalyser::analyse(const std::vector<float>& samples, double seconds, float gain,
                               std::vector<float>& bins) {
    const std::int64_t first = windowStart(seconds);
    for (std::size_t i = 0; i < std::size_t(kSpectrumWindow); ++i) {
        const std::int64_t at = first + std::int64_t(i);
        samples_[i] = at >= 0 && at < std::int64_t(samples.size()) ? samples[std::size_t(at)] : 0.0f;
    }
    analyseWindow(samples_.data(), gain, bins);
}

void SpectrumAnalyser::analyseWindow(const float* samples, float gain, std::vector<float>& bins) {
    auto windowed = [&](std::size_t i) { return double(samples[i] * window_[i]); };
    for (std::size_t m = 0; m < kPoints; ++m) {
        re_[reversed_[m]] = windowed(2 * m);
        im_[reversed_[m]] = windowed(2 * m + 1);
    }

    // Radix-2 butterflies; a span of 2h points turns its second half by e^(-2πij/2h). Spans of two
    // points turn by 1 and need no product; longer ones go two points at a time, as Pairs.
    double* re = re_.data();
    double* im = im_.data();
    for (std::size_t a = 0; a < kPoints; a += 2) {
        const double br = re[a + 1], bi = im[a + 1];
        re[a + 1] = re[a] - br;
        im[a + 1] = im[a] - bi;
        re[a] += br;
        im[a] += bi;
    }
    for (std::size_t half = 2; half < kPoints; half *= 2) {
        const double* turnCos = spanCos_.data() + half;
        const double* turnSin = spanSin_.data() + half;
        for (std::size_t start = 0; start < kPoints; start += 2 * half) {
            double* are = re + start;
            double* aim = im + start;
            double* bre = are + half;
            double* bim = aim + half;
            for (std::size_t j = 0; j < half; j += 2) {
                Pair c, s, xr, xi, yr, yi;
                std::memcpy(&c, turnCos + j, sizeof c);
                std::memcpy(&s, turnSin + j, sizeof s);
                std::memcpy(&xr, are + j, sizeof xr);
                std::memcpy(&xi, aim + j, sizeof xi);
                std::memcpy(&yr, bre + j, sizeof yr);
                std::memcpy(&yi, bim + j, sizeof yi);
                const Pair br = yr * c + yi * s, bi = yi * c - yr * s;
                const Pair nr = xr - br, ni = xi - bi, pr = xr + br, pi = xi + bi;
                std::memcpy(bre + j, &nr, sizeof nr);
                std::memcpy(bim + j, &ni, sizeof ni);
                std::memcpy(are + j, &pr, sizeof pr);
                std::memcpy(aim + j, &pi, sizeof pi);
            }
        }
    }

    // Z = E + iO, E and O the transforms of the even and odd samples; X[k] = E[k] + e^(-2πik/N) O[k]
    // with E[k] = (Z[k] + conj Z[-k]) / 2 and O[k] = (Z[k] - conj Z[-k]) / 2i.
    const double scale = 2.0 * double(gain) / double(windowSum_);
    bins.resize(kSpectrumBins);
    for (std::size_t k = 0; k < kSpectrumBins; ++k) {
        const std::size_t mirror = (kPoints - k) & (kPoints - 1);
        const double er = 0.5 * (re[k] + re[mirror]), ei = 0.5 * (im[k] - im[mirror]);
        const double orr = 0.5 * (im[k] + im[mirror]), oi = -0.5 * (re[k] - re[mirror]);
        const double xr = er + cos_[k] * orr + sin_[k] * oi;
        const double xi = ei + cos_[k] * oi - sin_[k] * orr;
        bins[k] = float(std::sqrt(xr * xr + xi * xi) * scale);
    }
}

}  // namespace splx
