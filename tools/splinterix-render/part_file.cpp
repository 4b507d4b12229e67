#include "splinterix-render/part_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

namespace splx {

namespace {

// Links followed from a --save-settings name before it is taken as it is (as the kernel's limit).
constexpr int kMaxLinkHops = 40;
// NAME_MAX on the usual file systems.
constexpr std::size_t kNameMax = 255;
constexpr const char* kPartEnding = ".part";
// Hex digits of the random part of a name: with the pid, names no two live renders share.
constexpr int kRandomDigits = 6;
// Names tried before creating a part gives up (each one taken means a clash of random digits).
constexpr int kCreateTries = 16;

// A path without a slash has an empty parent, which open() would refuse, so it becomes ".".
std::string folderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

std::string randomDigits() {
    std::uint32_t value = 0;
    if (getrandom(&value, sizeof value, 0) != sizeof value)
        value = std::uint32_t(getpid()) * 2654435761u ^ std::uint32_t(clock());
    char text[16];
    // The mask keeps 24 bits and the zero padding makes them exactly six digits, so 0xAB gives
    // "0000ab". parsePartName finds the fields by that fixed width.
    std::snprintf(text, sizeof text, "%0*x", kRandomDigits, value & 0xFFFFFFu);
    return text;
}

// "<path>.<pid>-<random>.part"; a name too long for the file system keeps its start and gets a
// hash of the whole instead (such a part is not named as a leftover later).
std::string partName(const std::string& path) {
    const std::string tail = "." + std::to_string(getpid()) + "-" + randomDigits() + kPartEnding;
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // The limit applies to the file name alone, so the folder's length is left out of the sum.
    if (path.size() - nameStart + tail.size() <= kNameMax) return path + tail;
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : path) hash = (hash ^ c) * 1099511628211ull;
    char mark[24];
    std::snprintf(mark, sizeof mark, "~%016llx", static_cast<unsigned long long>(hash));
    // The 17 is the '~' and 16 hash digits, which brings the name to exactly 255 bytes. With pid
    // 1234 the tail is 17 bytes too, so 221 bytes of the original name stay.
    return path.substr(0, nameStart) + path.substr(nameStart, kNameMax - tail.size() - 17) + mark + tail;
}

// Signal 0 only asks whether the process exists. EPERM means that it does but belongs to someone
// else, so ESRCH alone counts as gone. Zero and negative pids would address process groups and are
// ruled out first.
bool processGone(long pid) { return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }

std::string fileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

PartFolder::~PartFolder() {
    if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<PartFolder> PartFolder::open(const std::string& folder, std::string& error) {
    std::shared_ptr<PartFolder> opened(new PartFolder);
    opened->path_ = folder;
    opened->fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (opened->fd_ < 0 || ::fstat(opened->fd_, &st) != 0) {
        error = "cannot write in the folder " + folder + ": " + std::strerror(errno);
        return nullptr;
    }
    opened->device_ = st.st_dev;
    opened->inode_ = st.st_ino;
    return opened;
}

bool PartFolder::stillThere(std::string& error) const {
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) return true;
    error = "the output folder " + (path_ == "." ? std::string("(the current folder)") : path_) +
            " vanished or moved during the render; nothing written";
    return false;
}

PartFile::PartFile(PartFile&& other) noexcept
    : target_(std::move(other.target_)),
      part_(std::exchange(other.part_, std::string())),
      folder_(std::move(other.folder_)),
      targetName_(std::move(other.targetName_)),
      partName_(std::move(other.partName_)),
      fd_(std::exchange(other.fd_, -1)),
      synced_(other.synced_) {}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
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

bool PartFile::create(const std::string& path, std::string& error, std::shared_ptr<PartFolder> folder) {
    discard();
    target_ = path;
    targetName_ = fileNameOf(path);
    synced_ = false;
    if (!folder && !(folder = PartFolder::open(folderOf(path), error))) return false;
    folder_ = std::move(folder);
    for (int tries = 0; tries < kCreateTries; ++tries) {
        const std::string name = partName(path);
        // 0666 less the umask: the output gets the permissions any new file would.
        const int fd =
            ::openat(folder_->fd(), fileNameOf(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            part_ = name;
            partName_ = fileNameOf(name);
            fd_ = fd;
            return true;
        }
        if (errno != EEXIST) break;
    }
    const int saved = errno;
    // A folder removed under a render says so, not that one file could not be made.
    if (folder_->stillThere(error)) error = "cannot write " + path + ": " + std::strerror(saved);
    folder_.reset();
    return false;
}

bool PartFile::keepModeOf(const std::string& file, std::string& error) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return true;  // a new file: the mode any new file gets
    if (::fchmod(fd_, st.st_mode & 07777) == 0) return true;
    error = "cannot write " + target_ + ": " + std::strerror(errno);
    return false;
}

bool PartFile::write(const void* data, std::size_t bytes, std::string& error) {
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        // write() may accept fewer bytes than asked, so the loop goes on from where it stopped. A
        // result of 0 counts as an error, since retrying it could spin forever.
        const ssize_t n = ::write(fd_, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot write " + target_ + ": " + (n < 0 ? std::strerror(errno) : "nothing was written");
            return false;
        }
        p += n;
        bytes -= std::size_t(n);
    }
    return true;
}

bool PartFile::sync(std::string& error) {
    // A child may have written the part by name: its data is flushed through our descriptor.
    if (fd_ < 0) fd_ = ::openat(folder_->fd(), partName_.c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd_ >= 0 && ::fsync(fd_) == 0;
    const int saved = errno;
    if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0 && ok) {
        error = "cannot write " + target_ + ": " + std::strerror(errno);
        return false;
    }
    if (!ok) {
        error = "cannot write " + target_ + ": " + std::strerror(saved);
        return false;
    }
    synced_ = true;
    return true;
}

bool PartFile::commit(std::string& error, bool flushFolder) {
    if (!synced_ && !sync(error)) {
        discard();
        return false;
    }
    // A folder that moved would take the file somewhere the user no longer looks for it.
    if (!folder_->stillThere(error)) {
        discard();
        return false;
    }
    if (::renameat(folder_->fd(), partName_.c_str(), folder_->fd(), targetName_.c_str()) != 0) {
        error = "cannot write " + target_ + ": " + std::strerror(errno);
        discard();
        return false;
    }
    part_.clear();
    // The rename is done; a folder that cannot be flushed still holds the whole file.
    if (flushFolder) ::fsync(folder_->fd());
    folder_.reset();
    return true;
}

void PartFile::discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!part_.empty() && folder_) ::unlinkat(folder_->fd(), partName_.c_str(), 0);
    part_.clear();
    folder_.reset();
}

std::string linkTarget(const std::string& path) {
    std::filesystem::path at = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, ec))) break;
        const std::filesystem::path to = std::filesystem::read_symlink(at, ec);
        if (ec) break;
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    return at.string();
}

bool parsePartName(const std::string& name, std::string* target, long* pid) {
    // <target>.<pid>-<hex>.part
    const std::size_t ending = std::strlen(kPartEnding);
    // The shortest name accepted has 15 characters, such as "a.1-0123ab.part".
    if (name.size() <= ending + kRandomDigits + 3 || !name.ends_with(kPartEnding)) return false;
    const std::size_t hexStart = name.size() - ending - kRandomDigits;
    if (name[hexStart - 1] != '-') return false;
    for (std::size_t i = hexStart; i < hexStart + kRandomDigits; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    // The search runs back from just before the '-', so dots in the target do no harm:
    // "out.png.1234-00ab3f.part" gives "out.png" and 1234. An empty target or pid is refused next.
    const std::size_t dot = name.rfind('.', hexStart - 2);
    if (dot == std::string::npos || dot == 0 || dot + 1 == hexStart - 1) return false;
    const std::string digits = name.substr(dot + 1, hexStart - 1 - dot - 1);
    // Nine digits always fit a 32-bit long, so stol below cannot throw for range.
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    if (target) *target = name.substr(0, dot);
    if (pid) *pid = std::stol(digits);
    return true;
}

std::vector<std::string> leftoverParts(const std::string& folder,
                                       const std::function<bool(const std::string&)>& wanted) {
    std::vector<std::string> found;
    std::error_code ec;
    // With ec passed, a folder that cannot be opened gives an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        std::string target;
        long pid = 0;
        // Parts of a process that still runs, this one included, are left out.
        const bool ours = parsePartName(name, &target, &pid) ? processGone(pid) : false;
        // Earlier versions wrote "<target>.part", whoever ran them.
        const bool plain = !ours && name.size() > std::strlen(kPartEnding) && name.ends_with(kPartEnding) &&
                           !parsePartName(name, nullptr, nullptr);
        if (plain) target = name.substr(0, name.size() - std::strlen(kPartEnding));
        if ((ours || plain) && wanted(target)) found.push_back(folder == "." ? name : entry.path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace splx
