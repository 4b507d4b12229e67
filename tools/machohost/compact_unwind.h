#pragma once
// The image's compact unwind table (__TEXT,__unwind_info) rewritten as DWARF call-frame records and
// registered with the system unwinder, so that a C++ exception thrown in the image unwinds through
// its frames as Apple's unwinder would unwind it. The image's own __eh_frame is read only where a
// compact entry defers to it, as a Mac reads it, and only a record that starts at that very
// function is used: the linker we build with writes x86_64 __eh_frame records mis-relocated.

#include <cstdint>
#include <string>
#include <vector>

#include "machohost/macho_image.h"

namespace machohost {

struct UnwindTranslation {
    std::size_t functions = 0;    // entries with a compact encoding, translated
    std::size_t withoutInfo = 0;  // functions whose encoding says "no unwind info"
    std::size_t withLsda = 0;     // entries with a language-specific data area (C++ catch or cleanup)
    std::size_t fromEhFrame = 0;  // entries whose compact encoding defers to a checked __eh_frame record
    std::vector<std::string> problems;  // entries that could not be translated, one line each
};

// A function start of the image and the end of its range, for reports.
struct FunctionRange {
    std::uint64_t start = 0, end = 0;
    std::uint32_t encoding = 0;
};

class CompactUnwind {
public:
    ~CompactUnwind();
    // Builds the records for `image` (x86_64 or arm64 encodings, by `cpu`) and registers them.
    // False with a message when the table is missing or malformed.
    bool registerImage(const MachOImage& image, std::uint32_t cpu, UnwindTranslation& out,
                       std::string* error);
    void deregister();
    // The compact entry covering `pc`, if the table has one.
    bool lookup(std::uint64_t pc, FunctionRange& out) const;

private:
    std::vector<std::uint8_t> frames_;  // CIEs and FDEs, ended by a zero word
    std::vector<FunctionRange> ranges_;
    bool registered_ = false;
};

}  // namespace machohost
