// Which files two outputs share, by name alone (nothing here is on the disk): the numbers of two
// sequences in one folder meet only where both patterns spell a number alike.
#include <gtest/gtest.h>

#include <climits>

#include "splinterix-render/write/output_files.h"

namespace splx {
namespace {

OutputFiles sequence(const std::string& name, int first, int last) {
    SequencePattern pattern;
    std::string error;
    EXPECT_TRUE(parseSequencePattern(name, pattern, error)) << error;
    return OutputFiles(pattern, first, last);
}

TEST(OutputFiles, SequencesShareOnlyTheNamesBothWrite) {
    const std::string folder = "/nonexistent-splx-folder/";
    struct Case {
        const char *a, *b;
        int firstA, lastA, firstB, lastB;
        bool shared;
    };
    const Case cases[] = {
        {"f%04d.png", "f%04d.png", 1, 10, 11, 20, false},  // a farm's parts
        {"f%04d.png", "f%04d.png", 1, 10, 10, 20, true},     {"f%04d.png", "./f%04d.png", 1, 10, 5, 5, true},
        {"f%04d.png", "f%d.png", 1, 999, 1, INT_MAX, false},  // f0007.png is not f7.png
        {"f%04d.png", "f%d.png", 1, 1000, 1, INT_MAX, true},  // f1000.png is both
        {"f%d.png", "f%01d.png", 1, 3, 1, 3, true},          {"f%04d.png", "g%04d.png", 1, 10, 1, 10, false},
        {"f%04d.png", "sub/f%04d.png", 1, 10, 1, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        const OutputFiles a = sequence(folder + c.a, c.firstA, c.lastA);
        const OutputFiles b = sequence(folder + c.b, c.firstB, c.lastB);
        EXPECT_EQ(a.overlaps(b), c.shared);
        EXPECT_EQ(b.overlaps(a), c.shared);
    }
    // A single file is one name of a sequence when the sequence writes its number.
    EXPECT_EQ(sequence(folder + "f%02d.png", 1, 3).writes(folder + "./f02.png"), folder + "f02.png");
    EXPECT_EQ(sequence(folder + "f%02d.png", 1, 3).writes(folder + "f04.png"), "");
    EXPECT_EQ(sequence(folder + "f%02d.png", 1, 3).writes(folder + "f2.png"), "");
    EXPECT_TRUE(OutputFiles(folder + "dup.mp4").overlaps(OutputFiles(folder + "./dup.mp4")));
}

}  // namespace
}  // namespace splx
