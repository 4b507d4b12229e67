// Reading one screen-setup file of the host into a SliceSet.
#include <cmath>
#include <string>

#include "slices/decimal.h"
#include "slices/screen_setup.h"
#include "slices/tag_scanner.h"

namespace fx {
namespace {

// Shorter texts cannot hold a screen setup.
constexpr std::size_t kMinSetupBytes = 16;
// Coordinates this large are damage, not a slice: the geometry would overflow its boxes.
constexpr double kMaxCoordinate = 1000000.0;
// A closing point this close to the first repeats it.
constexpr double kRepeatTolerance = 0.001;

enum class VertexList { None, Rectangle, Contour };

// An empty value counts as false too; a spelling not listed here, such as "FALSE", counts as true.
bool isFalse(const std::string& v) { return v.empty() || v == "0" || v == "false" || v == "False"; }

// Expects four corners in order around the outline, at any rotation. For a 100 by 50 slice l0 is
// 100 and l1 is 50, so opposite sides may differ by 2 on each axis, and the dot product of
// adjacent sides may be up to 50.5 from zero.
bool isRectangle(const std::vector<float>& pts) {
    if (pts.size() != 8) return false;
    const double x0 = pts[0], y0 = pts[1], x1 = pts[2], y1 = pts[3];
    const double x2 = pts[4], y2 = pts[5], x3 = pts[6], y3 = pts[7];
    const double e0x = x1 - x0, e0y = y1 - y0;
    const double e1x = x2 - x1, e1y = y2 - y1;
    const double l0 = std::hypot(e0x, e0y);
    const double l1 = std::hypot(e1x, e1y);
    // With sides this short, the half-pixel allowance below would pass almost any shape.
    if (l0 < 0.5 || l1 < 0.5) return false;
    // Opposite sides equal and parallel, within 1 % of the size plus half a pixel.
    const double tol = (l0 + l1) * 0.01 + 0.5;
    // Opposite sides run in opposite directions around the outline, so matching ones sum to nearly
    // zero.
    if (std::fabs((x3 - x2) + e0x) > tol || std::fabs((y3 - y2) + e0y) > tol) return false;
    if (std::fabs((x0 - x3) + e1x) > tol || std::fabs((y0 - y3) + e1y) > tol) return false;
    // Perpendicular sides: a cosine of at most 0.01, plus half a pixel.
    return std::fabs(e0x * e1x + e0y * e1y) <= l0 * 0.01 * l1 + 0.5;
}

// Builds the set in one pass: the depths kept here tell which element is open, with -1 for none. A
// slice gathers in slice_, rectangle_ and contour_ while its element is open and reaches the set
// only at its end tag, in finishSlice.
class ScreenSetupReader final : public TagHandler {
public:
    explicit ScreenSetupReader(SliceSet& set) : set_(set) {}

    // A setup counts only once its element has closed: a file caught half-written by the host
    // must not replace a complete set with the slices it happens to hold so far.
    bool sawSetup() const { return setupClosed_; }
    int screenCount() const { return screens_; }

    void onStartTag(const StartTag& tag) override {
        if (tag.name == "ScreenSetup") {
            if (const std::string* preset = tag.find("presetFile")) set_.presetFile = *preset;
            // The outermost open element keeps its depth, so the end of a nested one does not
            // count as the end of the setup.
            if (setupDepth_ < 0) setupDepth_ = tag.depth;
        } else if (tag.name == "CurrentCompositionTextureSize") {
            if (const std::string* w = tag.find("width"))
                set_.compositionWidth = static_cast<float>(readDecimal(*w));
            if (const std::string* h = tag.find("height"))
                set_.compositionHeight = static_cast<float>(readDecimal(*h));
        } else if (tag.name == "Screen" && tag.parent == "screens") {
            ++screens_;
        } else if (sliceDepth_ < 0) {
            // The tag name does not matter here. While a slice is open this branch is not reached,
            // so layers nested inside it start no second slice.
            if (tag.parent == "layers" && screens_ > 0) beginSlice(tag);
        } else if (tag.name == "Param" && tag.parent == "Params" && tag.depth == sliceDepth_ + 2) {
            // A slice at depth 5 takes each Param at depth 7, inside its own Params at 6; deeper
            // ones are not its own.
            takeParam(tag);
        } else if (vertexDepth_ >= 0) {
            if (tag.name == "v") addVertex(tag);
        } else if (tag.depth == sliceDepth_ + 1) {
            if (tag.name == "InputRect" && !rectangleSeen_) {
                rectangleSeen_ = true;
                beginVertices(tag, VertexList::Rectangle);
            } else if (tag.name == "InputContour" && !contourSeen_) {
                contourSeen_ = true;
                beginVertices(tag, VertexList::Contour);
            }
        }
    }

    void onEndTag(const EndTag& tag) override {
        if (setupDepth_ == tag.depth) {
            setupClosed_ = true;
            setupDepth_ = -1;
        }
        if (vertexDepth_ == tag.depth) vertexDepth_ = -1;
        if (sliceDepth_ == tag.depth) {
            finishSlice();
            sliceDepth_ = -1;
        }
    }

private:
    void beginSlice(const StartTag& tag) {
        kind_.assign(tag.name);
        slice_ = SliceRecord{};
        // Counts from 1, because a slice can begin only after the first Screen; a request keeps 0
        // for all screens.
        slice_.screen = screens_;
        rectangle_.clear();
        contour_.clear();
        sliceDepth_ = tag.depth;
        vertexDepth_ = -1;
        list_ = VertexList::None;
        nameTaken_ = enabledTaken_ = rectangleSeen_ = contourSeen_ = false;
    }

    void takeParam(const StartTag& tag) {
        const std::string* name = tag.find("name");
        const std::string* value = tag.find("value");
        if (!value) value = tag.find("default");
        if (!name || !value) return;
        if (*name == "Name" && !nameTaken_) {
            slice_.name = *value;
            // Set even for an empty value: a later Name is then ignored and finishSlice makes up
            // the name.
            nameTaken_ = true;
        } else if (*name == "Enabled" && !enabledTaken_) {
            slice_.enabled = !isFalse(*value);
            enabledTaken_ = true;
        }
    }

    void beginVertices(const StartTag& tag, VertexList list) {
        list_ = list;
        // Without an open list vertexDepth_ stays -1, so no later v is added to this one.
        if (!tag.empty) vertexDepth_ = tag.depth;
    }

    void addVertex(const StartTag& tag) {
        const std::string* xs = tag.find("x");
        const std::string* ys = tag.find("y");
        if (!xs || !ys) return;
        std::vector<float>& points = list_ == VertexList::Contour ? contour_ : rectangle_;
        // Coordinates go in as pairs, so the size stays even and the list stops at exactly
        // kMaxOutlinePoints points.
        if (points.size() >= kMaxOutlinePoints * 2) return;
        const float x = static_cast<float>(readDecimal(*xs));
        const float y = static_cast<float>(readDecimal(*ys));
        // The negated comparison also drops NaN, which would pass a plain "too large" test.
        if (!(std::fabs(x) < kMaxCoordinate) || !(std::fabs(y) < kMaxCoordinate)) return;
        points.push_back(x);
        points.push_back(y);
    }

    void finishSlice() {
        // A contour wins over the rectangle only with at least three points.
        std::vector<float>& source = contour_.size() >= 3 * 2 ? contour_ : rectangle_;
        std::size_t count = source.size() / 2;
        // Five points that end on the first become four, which lets isRectangle recognise them; a
        // triangle is never cut to two points.
        if (count >= 4 && std::fabs(double(source[0]) - source[2 * count - 2]) < kRepeatTolerance &&
            std::fabs(double(source[1]) - source[2 * count - 1]) < kRepeatTolerance)
            --count;
        if (kind_ == "Mask" || count < 3 || set_.slices.size() >= kMaxSlices) return;
        slice_.points.assign(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(2 * count));
        slice_.rectangular = isRectangle(slice_.points);
        // The number is the place in the whole set, not on the screen: a third stored slice of
        // kind "Slice" becomes "Slice 3". Skipped slices use up no number.
        if (slice_.name.empty()) slice_.name = kind_ + " " + std::to_string(set_.slices.size() + 1);
        set_.slices.push_back(std::move(slice_));
        slice_ = SliceRecord{};
    }

    SliceSet& set_;
    int setupDepth_ = -1;  // depth of the open "ScreenSetup" element
    bool setupClosed_ = false;
    int screens_ = 0;
    int sliceDepth_ = -1;
    int vertexDepth_ = -1;
    VertexList list_ = VertexList::None;
    bool nameTaken_ = false, enabledTaken_ = false, rectangleSeen_ = false, contourSeen_ = false;
    std::string kind_;
    SliceRecord slice_;
    // Both outlines are kept until the slice ends, since a contour may turn out too short.
    std::vector<float> rectangle_;
    std::vector<float> contour_;
};

}  // namespace

// The reader writes straight into set, so after false it may hold part of a setup and must not be
// used; load publishes only after true.
bool readScreenSetup(std::string_view text, SliceSet& set) {
    set = SliceSet{};
    if (text.size() < kMinSetupBytes) return false;
    ScreenSetupReader reader(set);
    if (TagScanner(text).run(reader) == ScanResult::Failed) return false;
    set.screenCount = reader.screenCount();
    return reader.sawSetup();
}

}  // namespace fx
