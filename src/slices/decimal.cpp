#include "slices/decimal.h"

#include <fast_float/fast_float.h>

namespace fx {

double readDecimal(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    // fast_float, like from_chars, takes no '+', and after one a '-' would wrongly be read as a
    // sign.
    if (p < end && *p == '+') {
        ++p;
        if (p < end && *p == '-') return 0;
    }
    // fast_float rounds to nearest whatever the locale and the rounding mode, and gives an
    // infinity or a signed zero for a value out of range.
    double value = 0;
    const auto result = fast_float::from_chars(p, end, value, fast_float::chars_format::general);
    return result.ec == std::errc() ? value : 0;
}

}  // namespace fx
