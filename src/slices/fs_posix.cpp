// File-system layer for Linux, macOS and other POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "slices/fs.h"

namespace fx {

const char kPathSeparator = '/';

namespace {

constexpr std::size_t kReadBlockBytes = 65536;

struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};
struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// Last-write time of a stat record: Darwin names the POSIX field st_mtimespec.
const struct timespec& modified(const struct stat& st) {
#if defined(__APPLE__)
    return st.st_mtimespec;
#else
    return st.st_mtim;
#endif
}

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

}  // namespace

// $XDG_DOCUMENTS_DIR when it is an absolute path, otherwise $HOME/Documents.
std::string documentsFolder() {
    std::string xdg = environment("XDG_DOCUMENTS_DIR");
    if (!xdg.empty() && xdg[0] == '/') return xdg;
    const std::string home = environment("HOME");
    if (home.empty()) return std::string();
    return joinPath(home, "Documents");
}

std::int64_t fileStamp(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;
    const std::int64_t ns = static_cast<std::int64_t>(modified(st).tv_sec) * 1000000000 +
                            static_cast<std::int64_t>(modified(st).tv_nsec);
    return ns == 0 ? 1 : ns;
}

ReadResult readWholeFile(const std::string& path, std::string& out, std::size_t limit) {
    out.clear();
    // Checked before the open, so that a device is never opened (an open can act on some), and
    // again on the open file, which closes the window between the two. O_NONBLOCK keeps the open
    // of a FIFO from waiting for a writer should one be put at the path in between.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return ReadResult::cannotOpen;
    if (!S_ISREG(st.st_mode)) return ReadResult::notRegular;
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) return errno == ENXIO ? ReadResult::notRegular : ReadResult::cannotOpen;
    if (::fstat(file.fd, &st) != 0) return ReadResult::cannotOpen;
    if (!S_ISREG(st.st_mode)) return ReadResult::notRegular;
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) return ReadResult::tooLarge;
    out.reserve(static_cast<std::size_t>(st.st_size));
    std::unique_ptr<char[]> block(new char[kReadBlockBytes]);
    for (;;) {
        const ssize_t n = ::read(file.fd, block.get(), kReadBlockBytes);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.clear();
            return ReadResult::changedWhileRead;
        }
        if (n == 0) break;
        if (out.size() + static_cast<std::size_t>(n) > limit) {
            out.clear();
            return ReadResult::tooLarge;
        }
        out.append(block.get(), static_cast<std::size_t>(n));
    }
    // A file rewritten while we read it can give the start of one version and the end of
    // another, which may even form a complete setup that was never written.
    struct stat after;
    if (::fstat(file.fd, &after) != 0 || after.st_size != st.st_size ||
        modified(after).tv_sec != modified(st).tv_sec || modified(after).tv_nsec != modified(st).tv_nsec) {
        out.clear();
        return ReadResult::changedWhileRead;
    }
    return ReadResult::ok;
}

std::vector<std::string> listFilesWithSuffix(const std::string& folder, std::string_view suffix) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) return names;
    while (names.size() < kMaxListedFiles) {
        const dirent* entry = ::readdir(dir.get());
        if (!entry) break;
        const std::string_view name(entry->d_name);
        if (entry->d_type == DT_DIR) continue;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st;
            if (::stat(joinPath(folder, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        }
        if (!endsWithAsciiNoCase(name, suffix)) continue;
        names.emplace_back(name);
    }
    return names;
}

}  // namespace fx
