#include "splinterix-render/write/output_files.h"

#include <algorithm>
#include <filesystem>

#include "headless/part_file.h"
#include "splinterix-render/platform/files.h"
#include "splinterix-render/request/messages.h"

namespace splx {

namespace {

// The identity of `path` as a key of the files a sequence holds.
bool identityOf(const std::string& path, std::pair<std::uint64_t, std::uint64_t>& id) {
    FileIdentity identity;
    if (!fileIdentity(path, identity)) return false;
    id = {identity.device, identity.file};
    return true;
}

// The sequence numbers whose names are all one string long in both patterns' numbering: a name
// "f1000.png" is number 1000 of "f%d.png" and of "f%04d.png" alike, "f0007.png" only of the second.
bool numbersShareNames(const SequencePattern& a, const SequencePattern& b, int first, int last) {
    if (first > last) return false;
    const int wider = std::max(std::max(a.digits, 1), std::max(b.digits, 1));
    if (std::max(a.digits, 1) == std::max(b.digits, 1)) return true;
    // Below 10^(wider-1) the narrower pattern writes fewer digits than the wider pads to.
    long long smallest = 1;
    for (int d = 1; d < wider; ++d) smallest *= 10;
    return last >= smallest;
}

// One spelling of a path that may not exist: absolute first (a relative name none of whose parts
// exists would stay as written), links resolved, "." and a trailing "/" dropped.
std::filesystem::path spelledOnce(const std::string& path, std::error_code& ec) {
    std::filesystem::path p =
        std::filesystem::weakly_canonical(std::filesystem::absolute(utf8Path(path), ec), ec);
    p = p.lexically_normal();
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

}  // namespace

bool sameTarget(const std::string& a, const std::string& b) {
    FileIdentity ia, ib;
    if (fileIdentity(a, ia) && fileIdentity(b, ib)) return ia == ib;
    std::error_code ea, eb;
    const std::filesystem::path ca = spelledOnce(a, ea), cb = spelledOnce(b, eb);
    return !ea && !eb && ca == cb;
}

int sequenceNumber(const SequencePattern& pattern, const std::string& path) {
    const std::string name = fileNameOf(path);
    const std::string prefix = fileNameOf(pattern.prefix);
    if (name.size() <= prefix.size() + pattern.suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        !name.ends_with(pattern.suffix))
        return -1;
    const std::string digits =
        name.substr(prefix.size(), name.size() - prefix.size() - pattern.suffix.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    const int number = std::stoi(digits);
    return fileNameOf(pattern.name(number)) == name ? number : -1;
}

OutputFiles::OutputFiles(std::string path) : path_(std::move(path)) {}

OutputFiles::OutputFiles(SequencePattern pattern, int first, int last)
    : sequence_(true),
      pattern_(std::move(pattern)),
      first_(first),
      last_(last) {
    // One look at the folder finds the files of the range there now, however long the range.
    const std::string folder = folderOf(pattern_.name(first_));
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(utf8Path(folder), ec)) {
        const std::string name = utf8Of(entry.path().filename());
        const int number = sequenceNumber(pattern_, name);
        std::pair<std::uint64_t, std::uint64_t> id;
        if (number >= first_ && number <= last_ && identityOf(utf8Of(entry.path()), id))
            existing_.emplace(id, pattern_.name(number));
    }
}

std::string OutputFiles::writes(const std::string& path) const {
    if (path.empty()) return {};
    if (!sequence_) return sameTarget(path, path_) ? path_ : std::string();
    std::pair<std::uint64_t, std::uint64_t> id;
    if (identityOf(path, id))
        if (const auto found = existing_.find(id); found != existing_.end()) return found->second;
    // A name the sequence writes that is not there yet.
    const int number = sequenceNumber(pattern_, path);
    if (number >= first_ && number <= last_ && sameTarget(path, pattern_.name(number)))
        return pattern_.name(number);
    return {};
}

bool OutputFiles::overlaps(const OutputFiles& other) const {
    if (!sequence_) return !other.writes(path_).empty();
    if (!other.sequence_) return !writes(other.path_).empty();
    for (const auto& entry : existing_)
        if (other.existing_.count(entry.first)) return true;
    const SequencePattern& a = pattern_;
    const SequencePattern& b = other.pattern_;
    if (fileNameOf(a.prefix) != fileNameOf(b.prefix) || a.suffix != b.suffix ||
        !sameTarget(folderOf(a.name(first_)), folderOf(b.name(other.first_))))
        return false;
    return numbersShareNames(a, b, std::max(first_, other.first_), std::min(last_, other.last_));
}

void noteLeftoverParts(const std::string& output, const SequencePattern* sequence) {
    const std::string outputName = fileNameOf(output);
    const std::vector<std::string> left =
        leftoverParts(folderOf(sequence ? sequence->name(1) : output), [&](const std::string& name) {
            return sequence ? sequenceNumber(*sequence, name) >= 0 : name == outputName;
        });
    if (!left.empty())
        note(left.front() + " is left from a render that was killed" +
             (left.size() > 1 ? " (and " + std::to_string(left.size() - 1) + " more like it)" : "") +
             "; remove " + (left.size() > 1 ? "them" : "it"));
}

std::string sequenceNames(const SequencePattern& pattern, int first, int last) {
    return pattern.name(first) + (last > first ? " .. " + pattern.name(last) : "");
}

}  // namespace splx
