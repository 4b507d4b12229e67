/*
 * Turns typed or reported numbers into doubles, and doubles into text for ffmpeg. parseRate hands
 * each side of a ratio to parseDecimal, whose own grammar check decides what counts as a number
 * before strtod converts it. No state is kept between calls.
 */
#include "splinterix-render/media/numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace splx {

bool parseDecimal(std::string_view text, double& value) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
    // "-" fail.
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    if (i != text.size()) return false;
    // strtod needs a terminated string, which a string_view does not promise. "1e999" passes the
    // grammar but converts to infinity, so the result is false with `value` already overwritten.
    const std::string s(text);
    value = std::strtod(s.c_str(), nullptr);
    return std::isfinite(value);
}

bool parseRate(std::string_view text, double& value) {
    const std::size_t first = text.find_first_not_of(" \t");
    text = first == std::string_view::npos ? std::string_view{} : text.substr(first);
    text = text.substr(0, text.find_last_not_of(" \t") + 1);
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return parseDecimal(text, value);
    double num = 0, den = 0;
    if (!parseDecimal(text.substr(0, slash), num) || !parseDecimal(text.substr(slash + 1), den) || den <= 0)
        return false;
    value = num / den;
    return std::isfinite(value);
}

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

std::string rateText(double fps) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", fps);
    return text;
}

std::string rateRatio(double fps) {
    // The continued fraction's convergents, until one gives fps back (to a double's precision).
    long long p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double x = fps;
    for (int i = 0; i < 40 && std::isfinite(x); ++i) {
        const double a = std::floor(x);
        if (a > 1e9) break;
        // For 12.5 the first round gives 12/1 and leaves x = 2; the second gives (2*12+1)/(2*1+0)
        // = 25/2 and stops.
        const long long p2 = (long long)a * p1 + p0, q2 = (long long)a * q1 + q0;
        if (q2 > 1000000) break;
        p0 = p1, q0 = q1, p1 = p2, q1 = q2;
        if (std::fabs(double(p1) / double(q1) - fps) <= fps * 1e-12 || x == a) break;
        x = 1.0 / (x - a);
    }
    // q1 is still 0 when fps is not finite or its first term exceeds 1e9.
    if (q1 <= 0) return rateText(fps);
    return q1 == 1 ? std::to_string(p1) : std::to_string(p1) + "/" + std::to_string(q1);
}

}  // namespace splx
