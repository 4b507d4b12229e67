// What a slice set holds, compared.
#include "slices/slice_set.h"

namespace fx {

// Returns true when composition size, source path and each slice's name, screen, enabled flag and
// points match, position by position, so the same slices in another order differ. The rectangular
// flag, screen count, preset file and generation play no part.
bool sameSlices(const SliceSet& a, const SliceSet& b) {
    if (a.slices.size() != b.slices.size() || !(a.compositionWidth == b.compositionWidth) ||
        !(a.compositionHeight == b.compositionHeight) || a.sourcePath != b.sourcePath)
        return false;
    for (std::size_t i = 0; i < a.slices.size(); ++i) {
        const SliceRecord& s = a.slices[i];
        const SliceRecord& t = b.slices[i];
        if (s.name != t.name || s.screen != t.screen || s.enabled != t.enabled ||
            s.points.size() != t.points.size())
            return false;
        for (std::size_t k = 0; k < s.points.size(); ++k)
            if (!(s.points[k] == t.points[k])) return false;
    }
    return true;
}

}  // namespace fx
