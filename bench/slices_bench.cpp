// Slice reader: readScreenSetup against pugixml (DOM parse plus a walk converting the same "x"/"y"
// values) on deterministic 8 MiB and 48 MiB screen-setup texts, and the allocations of the
// render-thread service calls.
//
//   slices_bench                  MB/s of both readers, side by side
//   slices_bench --once WHO MIB   one read of the MIB text by WHO (reader|pugixml), for callgrind
//   slices_bench --write DIR      writes the two texts to DIR
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "slices/decimal.h"
#include "slices/fs.h"
#include "slices/screen_setup.h"
#include "slices/slice_service.h"
#include "slices/slice_set.h"

// ---- counting allocator: proves which calls allocate ----
namespace {
// Code here reads this counter before and after a stretch of work and uses the difference. Relaxed
// ordering is enough because no other data is published through it. It covers the whole process,
// so a thread running in the background would be counted too.
std::atomic<std::uint64_t> gAllocations{0};
}

// A size of zero becomes one byte, because malloc(0) may return null and would then be mistaken
// for exhaustion. The library's default array form forwards to this one, so array allocations are
// counted as well.
void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// ---- deterministic generator in the host's own layout ----
class SetupWriter {
public:
    // The extra 64 KiB leaves room for a screen that runs past the target before build() cuts it
    // off again; a larger overshoot only makes the string grow.
    explicit SetupWriter(std::size_t target) : target_(target) { out_.reserve(target + 65536); }

    // Appends whole screens until the next one no longer fits, so the text stays well formed and
    // ends a little short of the target instead of being cut at an exact size. Good for one call
    // per object, because the buffer is moved out at the end.
    std::string build() {
        line(0, "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
        line(0, "<XmlState name=\"Generated &amp; Big\">");
        line(1,
             "<versionInfo name=\"Resolume Arena\" majorVersion=\"7\" minorVersion=\"22\" "
             "microVersion=\"9\"/>");
        line(1, "<ScreenSetup name=\"ScreenSetup\">");
        line(2, "<Params name=\"ScreenSetupParams\"/>");
        line(2, "<CurrentCompositionTextureSize width=\"1920\" height=\"1080\"/>");
        line(2, "<screens>");
        // Room for the closing lines and one more screen's worth of slack.
        const std::size_t closing = 256;
        // The three closing lines need 41 bytes with their tabs and newlines, well inside the 256
        // held back.
        for (int screen = 1; out_.size() + closing < target_; ++screen) {
            const std::size_t mark = out_.size();
            writeScreen(screen);
            // A screen's size is known only once it is written, so an oversized one is rolled back
            // to the mark. For 8 MiB (8388608 bytes) the last screen kept ends at or before byte
            // 8388352.
            if (out_.size() + closing > target_) {
                out_.resize(mark);
                break;
            }
        }
        line(2, "</screens>");
        line(1, "</ScreenSetup>");
        line(0, "</XmlState>");
        // A member is not moved implicitly on return; without the move the whole text would be
        // copied.
        return std::move(out_);
    }

private:
    // The start state is fixed, so repeated runs of one build get the same text. Every call
    // advances the state, so adding, removing or reordering a draw changes everything generated
    // after it.
    std::uint64_t next() {  // splitmix64
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Both ends are included and hi must not be below lo: range(4, 12) is 4 + next() % 9, which
    // gives 4 to 12.
    int range(int lo, int hi) { return lo + int(next() % std::uint64_t(hi - lo + 1)); }
    // Coordinates as the host writes them: the exact decimal form of a float.
    std::string coord(double lo, double hi) {
        // The top 53 bits fill a double's significand exactly and give a fraction from 0 up to but
        // not including 1. With a fraction of 0.5, coord(0, 1920) gives 960.
        const float v = float(lo + (hi - lo) * double(next() >> 11) / double(1ULL << 53));
        char buf[48];
        // Seventeen significant digits take at most 24 characters with sign, point and exponent,
        // so 48 bytes always suffice. to_chars writes no terminator, hence the string is built up
        // to r.ptr.
        const auto r = std::to_chars(buf, buf + sizeof buf, double(v), std::chars_format::general, 17);
        std::string s(buf, r.ptr);
        return s;
    }

    void line(int depth, std::string_view text) {
        out_.append(std::size_t(depth), '\t');
        out_.append(text);
        out_.push_back('\n');
    }
    void vertex(int depth, const std::string& x, const std::string& y) {
        line(depth, "<v x=\"" + x + "\" y=\"" + y + "\"/>");
    }
    void randomVertices(int depth, int count) {
        for (int i = 0; i < count; ++i) vertex(depth, coord(0, 1920), coord(0, 1080));
    }
    void paramRange(int depth, const char* name, const char* value) {
        line(depth, std::string("<ParamRange name=\"") + name + "\" T=\"DOUBLE\" default=\"0\" value=\"" +
                        value + "\">");
        line(depth + 1,
             std::string("<PhaseSourceStatic name=\"PhaseSourceStatic\" phase=\"") + value + "\"/>");
        line(depth + 1, "<BehaviourDouble name=\"BehaviourDouble\"/>");
        line(depth + 1, "<ValueRange name=\"defaultRange\" min=\"-1\" max=\"1\"/>");
        line(depth + 1, "<ValueRange name=\"minMax\" min=\"-1\" max=\"1\"/>");
        line(depth + 1, "</ParamRange>");
    }

    void writeScreen(int screen) {
        const std::string n = std::to_string(screen);
        line(3, "<Screen name=\"Screen " + n + "\" uniqueId=\"" +
                    std::to_string(1666869860000ULL + next() % 100000) + "\">");
        line(4, "<Params name=\"Params\">");
        line(5, "<Param name=\"Name\" T=\"STRING\" default=\"\" value=\"Screen " + n + "\"/>");
        line(5, "<Param name=\"Enabled\" T=\"BOOL\" default=\"1\" value=\"1\"/>");
        line(4, "</Params>");
        // The bare angle brackets and ampersand are legal inside a comment, so a reader must skip
        // the comment as a whole and not take <left> for an element.
        line(4, "<!-- screen " + n + ": outputs <left> & <right> -->");
        line(4, "<layers>");
        const int slices = range(4, 12);
        for (int s = 0; s < slices; ++s) writeSlice(s);
        line(4, "</layers>");
        line(4, "<OutputDevice>");
        line(5, "<OutputDeviceVirtual name=\"Virtual &#x2014; " + n + "\" width=\"1920\" height=\"1080\"/>");
        line(4, "</OutputDevice>");
        line(3, "</Screen>");
    }

    void writeSlice(int index) {
        // 0 to 5 give a Slice, 6 to 8 a Polygon and 9 a Mask, so about 60, 30 and 10 percent.
        const int kind = range(0, 9);  // mostly slices, some polygons, a few masks
        const char* element = kind < 6 ? "Slice" : kind < 9 ? "Polygon" : "Mask";
        line(5,
             std::string("<") + element + " uniqueId=\"" + std::to_string(next() % 10000000000ULL) + "\">");
        line(6, "<Params name=\"Common\">");
        line(7, "<Param name=\"Name\" T=\"STRING\" default=\"Layer\" value=\"Part " + std::to_string(index) +
                    " &amp; &quot;edge&quot;\"/>");
        // Kind 5 is a Slice written as disabled. runPugixml does not look at this value and still
        // counts it.
        line(7, std::string("<Param name=\"Enabled\" T=\"BOOL\" default=\"1\" value=\"") +
                    (kind == 5 ? "0" : "1") + "\"/>");
        line(6, "</Params>");
        line(6, "<Params name=\"Input\">");
        line(7, "<ParamChoice name=\"Input Source\" default=\"0:1\" value=\"0:1\" storeChoices=\"0\"/>");
        line(7, "<Param name=\"Input Bypass/Solo\" T=\"BOOL\" default=\"1\" value=\"1\"/>");
        line(6, "</Params>");
        line(6, "<Params name=\"Output\">");
        paramRange(7, "Brightness", "0.4000000000000000222");
        paramRange(7, "Contrast", "0");
        line(6, "</Params>");
        // The low and high ranges do not overlap, so x0 < x1 and y0 < y1 hold without sorting, and
        // the rectangle is at least 100 wide and 50 high.
        const std::string x0 = coord(0, 900), y0 = coord(0, 500), x1 = coord(1000, 1920),
                          y1 = coord(550, 1080);
        for (const char* rect : {"InputRect", "OutputRect"}) {
            line(6, std::string("<") + rect + " orientation=\"0\">");
            vertex(7, x0, y0);
            vertex(7, x1, y0);
            vertex(7, x1, y1);
            vertex(7, x0, y1);
            line(6, std::string("</") + rect + ">");
        }
        if (kind >= 6 && kind < 9) {
            // At least five points make ten floats, above the six that runPugixml asks of a
            // contour, so a polygon's contour wins over its rectangle there.
            const int points = range(5, 120);
            for (const char* contour : {"InputContour", "OutputContour"}) {
                line(6, std::string("<") + contour + " closed=\"1\">");
                line(7, "<points>");
                randomVertices(8, points);
                line(7, "</points>");
                line(7, "<segments>" + std::string(std::size_t(points), 'L') + "</segments>");
                line(6, std::string("</") + contour + ">");
            }
        }
        // Adds 16 to 64 warp vertices and 8 homography points per element. They use the same "v"
        // tag as the outlines but lie outside InputRect and InputContour, so they cost parsing
        // time and must not reach the sum.
        const int w = range(4, 8), h = range(4, 8);
        line(6, "<Warper>");
        line(7, "<BezierWarper controlWidth=\"" + std::to_string(w) + "\" controlHeight=\"" +
                    std::to_string(h) + "\">");
        line(8, "<vertices>");
        randomVertices(9, w * h);
        line(8, "</vertices>");
        line(7, "</BezierWarper>");
        line(7, "<Homography>");
        line(8, "<src>");
        randomVertices(9, 4);
        line(8, "</src>");
        line(8, "<dst>");
        randomVertices(9, 4);
        line(8, "</dst>");
        line(7, "</Homography>");
        line(6, "</Warper>");
        line(5, std::string("</") + element + ">");
    }

    std::size_t target_;
    std::string out_;
    std::uint64_t state_ = 0x5EED5EED;
};

// ---- the two readers, each answering the sum of the outline coordinates it keeps ----
struct Outcome {
    std::size_t slices = 0;
    // compare() tests this for exact equality, so both readers have to add the same floats in the
    // same order.
    double sum = 0;
};

// The set is built, summed and destroyed in here, so a timed call includes freeing it. Staying out
// of line keeps the function separate in a profile.
__attribute__((noinline)) Outcome runReader(const std::string& text) {
    fx::SliceSet set;
    if (!fx::readScreenSetup(text, set)) std::abort();
    Outcome o;
    o.slices = set.slices.size();
    for (const fx::SliceRecord& s : set.slices)
        for (float v : s.points) o.sum += v;
    return o;
}

// The same selection of outlines as the reader makes, on pugixml's tree.
void collectVertices(const pugi::xml_node& list, std::vector<float>& points) {
    // Recursion is needed because a rectangle holds its vertices directly while a contour wraps
    // them in <points>.
    for (pugi::xml_node v : list.children()) {
        if (std::strcmp(v.name(), "v") == 0) {
            const pugi::xml_attribute x = v.attribute("x"), y = v.attribute("y");
            // A vertex lacking either attribute is dropped whole, which keeps the x, y pairs
            // aligned. The limit is doubled because each point takes two floats.
            if (!x || !y || points.size() >= 2 * fx::kMaxOutlinePoints) continue;
            // Using the slice library's own number conversion keeps the results bit-identical and
            // leaves parsing as the difference being timed. The local fx does not hide the
            // namespace, since a lookup before :: ignores variables.
            const float fx = float(fx::readDecimal(x.value())), fy = float(fx::readDecimal(y.value()));
            // Written as a negated "less than" so that NaN, which fails every comparison, is
            // rejected along with values of a million or more.
            if (!(std::fabs(fx) < 1e6) || !(std::fabs(fy) < 1e6)) continue;
            points.push_back(fx);
            points.push_back(fy);
        } else {
            collectVertices(v, points);
        }
    }
}

__attribute__((noinline)) Outcome runPugixml(const std::string& text) {
    pugi::xml_document doc;
    // load_buffer parses a private copy, so the text stays intact for the next repeat and the copy
    // counts towards pugixml's time.
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8)) std::abort();
    Outcome o;
    // Declared outside the loops so that clear() keeps their storage from one slice to the next.
    std::vector<float> rect, contour;
    for (pugi::xml_node screen :
         doc.child("XmlState").child("ScreenSetup").child("screens").children("Screen")) {
        for (pugi::xml_node slice : screen.child("layers").children()) {
            rect.clear();
            contour.clear();
            collectVertices(slice.child("InputRect"), rect);
            collectVertices(slice.child("InputContour"), contour);
            // Six floats are three points, the least that encloses an area; a shorter contour
            // falls back to the rectangle.
            const std::vector<float>& outline = contour.size() >= 6 ? contour : rect;
            if (std::strcmp(slice.name(), "Mask") == 0 || outline.size() < 6 || o.slices >= fx::kMaxSlices)
                continue;
            ++o.slices;
            for (float v : outline) o.sum += v;
        }
    }
    return o;
}

// Takes the fastest of the repeats, the one least disturbed by other load. The caller must ask for
// at least one, or outcome stays untouched and 1e30 comes back.
template <typename Run>
double bestSeconds(Run run, const std::string& text, int repeats, Outcome& outcome) {
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        outcome = run(text);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
    }
    return best;
}

// Speeds are printed only after both readers agree on the slice count and sum for that text; a
// disagreement ends the run with exit code 1. The allocation figures that follow are reported
// without affecting the result.
int compare() {
    std::printf("%-8s %12s %12s %8s %8s\n", "text", "reader MB/s", "pugixml MB/s", "ratio", "slices");
    for (std::size_t mib : {std::size_t(8), std::size_t(48)}) {
        const std::string text = SetupWriter(mib * kMiB).build();
        Outcome ours, theirs;
        const int repeats = mib == 8 ? 15 : 5;
        const double a = bestSeconds(runReader, text, repeats, ours);
        const double b = bestSeconds(runPugixml, text, repeats, theirs);
        if (ours.slices != theirs.slices || ours.sum != theirs.sum) {
            std::fprintf(stderr, "readers disagree: %zu/%g against %zu/%g\n", ours.slices, ours.sum,
                         theirs.slices, theirs.sum);
            return 1;
        }
        // Speed is in units of 10^6 bytes while the text sizes are in MiB, so the 8 MiB text
        // counts as about 8.39 MB.
        const double mb = double(text.size()) / 1e6;
        // The ratio is pugixml's time over the reader's: 0.03 s against 0.01 s prints 3.00x, and
        // above 1 the reader is faster.
        std::printf("%3zu MiB   %12.0f %12.0f %7.2fx %8zu\n", mib, mb / a, mb / b, b / a, ours.slices);
    }

    // Allocations: a read allocates per slice, not per byte; the per-frame service calls none.
    const std::string text = SetupWriter(8 * kMiB).build();
    // An uncounted read first, so that one-time allocations do not show up in the measured one.
    runReader(text);
    std::uint64_t before = gAllocations.load();
    const Outcome o = runReader(text);
    const std::uint64_t readerAllocations = gAllocations.load() - before;

    // An instance's frame: its handle on an unchanged path, a reload press, the snapshot. No
    // worker, so nothing is loaded while the frames are counted.
    fx::SliceEnvironment manual;
    // The cycle then runs only when serveOnce() is called; a worker thread's allocations would
    // land in the same process-wide counter.
    manual.worker = false;
    fx::SliceService service(manual);
    fx::SliceHandle handle = service.acquire();
    // Longer than the usual short-string buffers, so copying it into a fresh string in a frame
    // would show up as an allocation.
    const std::string path = "/some/where/Advanced Output/a preset with a long name.xml";
    // The first use of the path and the cycle that serves it come before the counter is read, so
    // the loop sees only the steady state.
    handle.use(path, false);
    service.serveOnce();
    before = gAllocations.load();
    for (int frame = 0; frame < 1000; ++frame) {
        handle.use(path, true);
        // The snapshot is released at the end of each pass, so taking and dropping it are both
        // covered by the count.
        const fx::SliceSetPtr snapshot = handle.snapshot();
    }
    const std::uint64_t frameAllocations = gAllocations.load() - before;
    std::printf(
        "\nallocations: %llu for one 8 MiB read (%zu slices); %llu in 1000 frames of "
        "use (unchanged path, reload press) + snapshot\n",
        static_cast<unsigned long long>(readerAllocations), o.slices,
        static_cast<unsigned long long>(frameAllocations));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--once") == 0) {
        const std::string text = SetupWriter(std::size_t(std::atoi(argv[3])) * kMiB).build();
        // Any other word for WHO selects the reader.
        const bool pugixml = std::strcmp(argv[2], "pugixml") == 0;
        const Outcome o = pugixml ? runPugixml(text) : runReader(text);
        std::printf("%s %zu bytes %zu slices\n", pugixml ? "pugixml" : "reader", text.size(), o.slices);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
        for (std::size_t mib : {std::size_t(8), std::size_t(48)}) {
            const std::string text = SetupWriter(mib * kMiB).build();
            // The folder must already exist, as ofstream creates none. Binary mode keeps the
            // newlines as generated, so the file matches the text in memory byte for byte.
            std::ofstream(std::string(argv[2]) + "/screen-setup-" + std::to_string(mib) + "mib.xml",
                          std::ios::binary)
                << text;
        }
        return 0;
    }
    return compare();
}
