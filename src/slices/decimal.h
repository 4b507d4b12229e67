#pragma once
// Numbers in the host's files, read the same way whatever the process locale is.

#include <string_view>

namespace fx {

// The longest prefix of text that forms a decimal floating-point number (after leading white
// space, with an optional sign; "inf" and "nan" included), or 0 when there is none. Values out of
// range give an infinity or a zero of the right sign. A decimal point is always '.'.
double readDecimal(std::string_view text);

}  // namespace fx
