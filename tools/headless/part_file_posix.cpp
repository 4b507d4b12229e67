/*
 * Writes an output file on POSIX under a private name and renames it over the target once it is
 * whole. PartFolder holds the folder open, and parts are created, renamed and removed relative to
 * its descriptor, so those calls reach the same folder even if its path changes. A part goes
 * through createIn, write and sync, then ends in moveOverTarget or discard, which let go of the
 * folder.
 */
#include "headless/part_file.h"
#include "headless/part_file_platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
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

std::uint32_t randomBits() {
    std::uint32_t value = 0;
    // A failed call returns -1, which compares as a huge unsigned number and so takes the fallback
    // too.
    if (getrandom(&value, sizeof value, 0) != sizeof value)
        value = std::uint32_t(getpid()) * 2654435761u ^ std::uint32_t(clock());
    return value;
}

long currentProcess() { return long(getpid()); }

// Signal 0 delivers nothing and only tests existence. EPERM means the process runs under another
// user, so only ESRCH counts as gone; zero and negative ids would address process groups.
bool processGone(long pid) { return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }

namespace {

// Names tried before creating a part gives up (each one taken means a clash of random digits).
constexpr int kCreateTries = 16;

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
    // Device and inode identify the folder itself; stillThere compares them with whatever the path
    // names later.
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

// Waits for other holders, even one in this process that opened the folder separately: flock
// belongs to the open file description.
void PartFolder::lockRenames() { ::flock(fd_, LOCK_EX); }

void PartFolder::unlockRenames() { ::flock(fd_, LOCK_UN); }

void PartFolder::flush() { ::fsync(fd_); }

bool PartFile::createIn(const std::string& path, std::string& error) {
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
        // Only a name clash earns another random name; other errors end the loop at once.
        if (errno != EEXIST) break;
    }
    // stillThere calls stat, which can overwrite errno.
    const int saved = errno;
    // A folder removed under a render says so, not that one file could not be made.
    if (folder_->stillThere(error)) error = "cannot write " + path + ": " + std::strerror(saved);
    return false;
}

bool PartFile::keepModeOf(const std::string& file, std::string& error) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return true;  // a new file: the mode any new file gets
    // The mask drops the file type bits: 0100640 becomes 0640. It needs the open descriptor, so it
    // comes before sync.
    if (::fchmod(fd_, st.st_mode & 07777) == 0) return true;
    error = "cannot write " + target_ + ": " + std::strerror(errno);
    return false;
}

bool PartFile::write(const void* data, std::size_t bytes, std::string& error) {
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::write(fd_, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno and could repeat forever, so it counts as a failure.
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
    // A close error is reported only when fsync succeeded, so the first failure wins. The exchange
    // leaves -1, which keeps discard from closing the number again.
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

bool PartFile::moveOverTarget(std::string& error, bool flushFolder) {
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

// Harmless when repeated, as the members it tests are reset. The folder goes last because unlinkat
// needs its descriptor.
void PartFile::discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!part_.empty() && folder_) ::unlinkat(folder_->fd(), partName_.c_str(), 0);
    part_.clear();
    folder_.reset();
}

}  // namespace splx
