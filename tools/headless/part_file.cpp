/*
 * Names the temporary parts that outputs are written under, recognises those names again, and
 * moves a PartFile through creation, commit and transfer of ownership. partName() and
 * parsePartName() must agree on the layout, since leftoverParts() reads the writer's pid back from
 * it to tell a dead render's part from one in use. A part is created in a folder held open, then
 * synced, and takes its target's name only after that folder is found still in place.
 */
#include "headless/part_file.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "headless/part_file_platform.h"

namespace splx {

namespace {

// Links followed from a --save-settings name before it is taken as it is (as the kernel's limit).
constexpr int kMaxLinkHops = 40;
// NAME_MAX on the usual file systems.
constexpr std::size_t kNameMax = 255;
constexpr const char* kPartEnding = ".part";
// Hex digits of the random part of a name: with the pid, names no two live renders share.
constexpr int kRandomDigits = 6;

// Keeps 24 bits and pads with zeros, so 0x2b gives "00002b": parsePartName() accepts exactly six
// digits.
std::string randomDigits() {
    const std::uint32_t value = randomBits();
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", kRandomDigits, value & 0xFFFFFFu);
    return text;
}

}  // namespace

std::filesystem::path utf8Path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string fileNameOf(const std::string& path) { return utf8Of(utf8Path(path).filename()); }

std::string folderOf(const std::string& path) {
    const std::string folder = utf8Of(utf8Path(path).parent_path());
    return folder.empty() ? "." : folder;
}

// "<path>.<pid>-<random>.part"; a name too long for the file system keeps its start and gets a
// hash of the whole instead (such a part is not named as a leftover later).
std::string partName(const std::string& path) {
    const std::string tail = "." + std::to_string(currentProcess()) + "-" + randomDigits() + kPartEnding;
    // Windows names may part their folders with '\' as well as '/'.
    const std::size_t nameStart = path.size() - fileNameOf(path).size();
    if (path.size() - nameStart + tail.size() <= kNameMax) return path + tail;
    // The hash covers the whole path, so long names that share their start still differ.
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : path) hash = (hash ^ c) * 1099511628211ull;
    char mark[24];
    std::snprintf(mark, sizeof mark, "~%016llx", static_cast<unsigned long long>(hash));
    // The 17 is the mark's length, '~' and 16 hex digits. With pid 1234 the tail is also 17 bytes,
    // so 221 bytes of the name stay and 221 + 17 + 17 makes 255.
    return path.substr(0, nameStart) + path.substr(nameStart, kNameMax - tail.size() - 17) + mark + tail;
}

// A path with nothing at it comes back as given, and a dangling link gives the missing file it
// names.
std::string linkTarget(const std::string& path) {
    std::filesystem::path at = utf8Path(path);
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, ec))) break;
        const std::filesystem::path to = std::filesystem::read_symlink(at, ec);
        if (ec) break;
        // A relative link counts from the folder of the link, not the current one: "out/a.png"
        // linking to "b.png" gives "out/b.png".
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    return utf8Of(at);
}

// Reads from the end, as the target may itself hold dots and dashes. In "out.png.1234-0a1b2c.part"
// (24 characters) hexStart is 13, the dash is at 12 and the last dot before it at 7, which leaves
// "1234" and "out.png".
bool parsePartName(const std::string& name, std::string* target, long* pid) {
    // <target>.<pid>-<hex>.part
    const std::size_t ending = std::strlen(kPartEnding);
    // The 3 stands for the dot, one pid digit and the dash; being longer than that leaves at least
    // one character for the target.
    if (name.size() <= ending + kRandomDigits + 3 || !name.ends_with(kPartEnding)) return false;
    const std::size_t hexStart = name.size() - ending - kRandomDigits;
    if (name[hexStart - 1] != '-') return false;
    for (std::size_t i = hexStart; i < hexStart + kRandomDigits; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    const std::size_t dot = name.rfind('.', hexStart - 2);
    if (dot == std::string::npos || dot == 0 || dot + 1 == hexStart - 1) return false;
    const std::string digits = name.substr(dot + 1, hexStart - 1 - dot - 1);
    // Nine digits fit a 32-bit long, so std::stol below cannot overflow.
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    if (target) *target = name.substr(0, dot);
    if (pid) *pid = std::stol(digits);
    return true;
}

std::vector<std::string> leftoverParts(const std::string& folder,
                                       const std::function<bool(const std::string&)>& wanted) {
    std::vector<std::string> found;
    std::error_code ec;
    // A folder that cannot be opened sets ec and gives no entries, so the result is empty.
    for (const auto& entry : std::filesystem::directory_iterator(utf8Path(folder), ec)) {
        const std::string name = utf8Of(entry.path().filename());
        std::string target;
        long pid = 0;
        // A part whose writer still runs is not ours, and the plain test below refuses it too
        // because its name parses.
        const bool ours = parsePartName(name, &target, &pid) ? processGone(pid) : false;
        // Earlier versions wrote "<target>.part", whoever ran them.
        const bool plain = !ours && name.size() > std::strlen(kPartEnding) && name.ends_with(kPartEnding) &&
                           !parsePartName(name, nullptr, nullptr);
        if (plain) target = name.substr(0, name.size() - std::strlen(kPartEnding));
        if ((ours || plain) && wanted(target)) found.push_back(folder == "." ? name : utf8Of(entry.path()));
    }
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

bool PartFile::create(const std::string& path, std::string& error, std::shared_ptr<PartFolder> folder) {
    // A part still held from an earlier create goes first, before its names are overwritten.
    discard();
    target_ = path;
    targetName_ = fileNameOf(path);
    synced_ = false;
    if (!folder && !(folder = PartFolder::open(folderOf(path), error))) return false;
    folder_ = std::move(folder);
    if (createIn(path, error)) return true;
    // Lets go of the folder, so a failed create does not hold it open.
    folder_.reset();
    return false;
}

// Needs a create that succeeded, since folder_ is used unchecked. A failed sync skips the folder
// check, so its message stays in error.
bool PartFile::commit(std::string& error, bool flushFolder) {
    // A folder that moved would take the file somewhere the user no longer looks for it.
    if ((!synced_ && !sync(error)) || !folder_->stillThere(error)) {
        discard();
        return false;
    }
    return moveOverTarget(error, flushFolder);
}

// The source is left with an empty part name and no descriptor, so the discard() in its destructor
// does not touch the file that now belongs here.
PartFile::PartFile(PartFile&& other) noexcept
    : target_(std::move(other.target_)),
      part_(std::exchange(other.part_, std::string())),
      folder_(std::move(other.folder_)),
      targetName_(std::move(other.targetName_)),
      partName_(std::move(other.partName_)),
      fd_(std::exchange(other.fd_, -1)),
      synced_(other.synced_) {}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
    // Without this test, assigning a part to itself would discard it.
    if (this != &other) {
        discard();
        target_ = std::move(other.target_);
        part_ = std::exchange(other.part_, std::string());
        folder_ = std::move(other.folder_);
        targetName_ = std::move(other.targetName_);
        partName_ = std::move(other.partName_);
        fd_ = std::exchange(other.fd_, -1);
        synced_ = other.synced_;
    }
    return *this;
}

}  // namespace splx
