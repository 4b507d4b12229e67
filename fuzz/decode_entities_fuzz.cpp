// Arbitrary attribute values through the character-reference decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "slices/tag_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string out = fx::decodeEntities(text);
    // Every reference is at least as long as what replaces it, and text without '&' is untouched.
    if (out.size() > text.size()) std::abort();
    if (text.find('&') == std::string_view::npos && out != text) std::abort();
    // The storage-reusing form used by the scanner answers the same.
    std::string reused = "stale";
    fx::decodeEntitiesInto(text, reused);
    if (reused != out) std::abort();
    return 0;
}
