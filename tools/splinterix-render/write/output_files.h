#pragma once
// Which files an output would replace, to be compared with the files a render (or a queue of
// them) reads: by identity (device and inode: links and other spellings of a path), and by name
// for the files not there yet.

#include <cstdint>

#include <map>
#include <string>
#include <utility>

#include "splinterix-render/write/output.h"

namespace splx {

// Two names of one file (links, "./" or another spelling of the path), or of one file to be.
bool sameTarget(const std::string& a, const std::string& b);

// The number `path` has as a name of the sequence (its file name exactly pattern.name(number),
// in any folder); -1 when it is none of the sequence's names.
int sequenceNumber(const SequencePattern& pattern, const std::string& path);

// Every file an output writes: one file, or the numbers `first` to `last` of a sequence.
class OutputFiles {
public:
    explicit OutputFiles(std::string path);
    OutputFiles(SequencePattern pattern, int first, int last);

    // The output's name of `path` when writing the output replaces it (under any of its names),
    // or writes it when it is not there yet; empty when it does not.
    std::string writes(const std::string& path) const;
    // Whether two outputs write a file in common: one name, or numbers of one sequence.
    bool overlaps(const OutputFiles& other) const;
    // The first of its files: for a message.
    std::string firstName() const { return sequence_ ? pattern_.name(first_) : path_; }

private:
    bool sequence_ = false;
    std::string path_;
    SequencePattern pattern_;
    int first_ = 0, last_ = 0;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string>
        existing_;  // the sequence's files in its range there now
};

// Says which parts of renders that were killed lie beside the output (`sequence`: the output is
// that sequence), for the user to remove.
void noteLeftoverParts(const std::string& output, const SequencePattern* sequence);

// "f0001.png .. f0090.png", the files of a sequence's frames first to last.
std::string sequenceNames(const SequencePattern& pattern, int first, int last);

}  // namespace splx
