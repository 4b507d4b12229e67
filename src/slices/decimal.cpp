#include "slices/decimal.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace fx {
namespace {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// For a number that from_chars found out of range: true when it is too large (an infinity),
// false when too small (a zero). Compares the position of the first significant digit, shifted
// by the exponent, with the decimal point.
bool overflows(const char* p, const char* end) {
    long magnitude = 0;
    bool significant = false;
    for (; p < end && isDigit(*p); ++p) {
        if (*p != '0') significant = true;
        if (significant) ++magnitude;
    }
    if (p < end && *p == '.') {
        for (++p; p < end && isDigit(*p); ++p) {
            if (significant) continue;
            --magnitude;
            if (*p != '0') significant = true;
        }
    }
    long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) ++p;
        for (; p < end && isDigit(*p); ++p)
            if (exponent < 1000000) exponent = exponent * 10 + (*p - '0');
        if (negative) exponent = -exponent;
    }
    return magnitude + exponent > 0;
}

}  // namespace

double readDecimal(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    // from_chars takes no '+', and after one a '-' would wrongly be read as a sign.
    if (p < end && *p == '+') {
        ++p;
        if (p < end && *p == '-') return 0;
    }
    double value = 0;
    const auto result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ec == std::errc()) return value;
    if (result.ec != std::errc::result_out_of_range) return 0;
    const bool negative = *p == '-';
    const char* digits = negative ? p + 1 : p;
    const double magnitude =
        overflows(digits, result.ptr) ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

}  // namespace fx
