// Arbitrary bytes through the tag scanner and the screen-setup reader, as the slice worker reads a
// preset file. Checks the event order the reader relies on and the limits of what it keeps.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "slices/screen_setup.h"
#include "slices/slice_set.h"
#include "slices/tag_scanner.h"

namespace {

class NestingCheck final : public fx::TagHandler {
public:
    void onStartTag(const fx::StartTag& tag) override {
        if (tag.depth != open_ || tag.attributeCount > fx::TagScanner::kMaxAttributes) std::abort();
        pendingEmpty_ = tag.empty;
        if (!tag.empty) ++open_;
    }
    void onEndTag(const fx::EndTag& tag) override {
        if (pendingEmpty_) {
            // An empty-element tag: its EndTag has its own depth and leaves the stack alone.
            if (tag.depth != open_) std::abort();
            pendingEmpty_ = false;
            return;
        }
        if (open_ == 0 || tag.depth != --open_) std::abort();
    }
    int open_ = 0;
    bool pendingEmpty_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    NestingCheck check;
    if (fx::TagScanner(text).run(check) == fx::ScanResult::Completed &&
        check.open_ > static_cast<int>(fx::TagScanner::kMaxOpenElements))
        std::abort();

    fx::SliceSet set;
    if (!fx::readScreenSetup(text, set)) return 0;
    if (set.slices.size() > fx::kMaxSlices) std::abort();
    for (const fx::SliceRecord& slice : set.slices) {
        const std::size_t points = slice.points.size() / 2;
        if (slice.points.size() % 2 || points < 3 || points > fx::kMaxOutlinePoints || slice.name.empty())
            std::abort();
        for (float v : slice.points)
            if (!(std::fabs(v) < 1e6f)) std::abort();
    }
    return 0;
}
