/*
 * Answers questions about a path from a fresh stat, so an answer holds for the moment of the call
 * and nothing is kept between calls. Links are followed: a symbolic link is reported as the file
 * it leads to. The functions that make a folder or a probe file let the system fill in the XXXXXX
 * of a template.
 */
#include "splinterix-render/platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace splx {

namespace {

bool statOf(const std::string& path, struct stat& st) {
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

bool fileIdentity(const std::string& path, FileIdentity& identity) {
    struct stat st {};
    if (!statOf(path, st)) return false;
    identity = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    return true;
}

bool fileStamp(const std::string& path, FileStamp& stamp) {
    struct stat st {};
    if (!statOf(path, st)) return false;
    stamp.identity = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    stamp.size = std::uint64_t(st.st_size);
    stamp.seconds = std::int64_t(st.st_mtim.tv_sec);
    stamp.nanoseconds = long(st.st_mtim.tv_nsec);
    // The mask drops the file type and the set-id and sticky bits: 0100644 becomes 0644.
    stamp.mode = unsigned(st.st_mode & 0777);
    return true;
}

std::string notAFile(const std::string& path) {
    struct stat st {};
    if (!statOf(path, st) || S_ISREG(st.st_mode)) return std::string();
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISFIFO(st.st_mode)) return "a named pipe";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    return "not a regular file";
}

bool makePrivateFolder(std::string& folder, std::string& error) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp writes the name it made into this string and gives
    // the folder mode 0700.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/splinterix-render-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        error = "in " + pattern.substr(0, pattern.rfind('/')) + ": " + std::strerror(errno);
        return false;
    }
    folder = pattern;
    return true;
}

bool isReadOnly(const std::string& path, unsigned& mode) {
    struct stat st {};
    if (!statOf(path, st)) return false;
    mode = unsigned(st.st_mode & 0777);
    // With no write bit set the answer is true even for root, whom access would let through;
    // access covers the rest, such as another user's 0644 file.
    return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

bool folderTakesNewFiles(const std::string& folder, std::string& error) {
    std::string probe = folder + "/.splinterix-render-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

}  // namespace splx
