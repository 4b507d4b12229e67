// File-system layer for Linux, macOS and other POSIX systems.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "slices/fs.h"

namespace fx {

const char kPathSeparator = '/';

namespace {

constexpr std::size_t kReadBlockBytes = 65536;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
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

bool readWholeFile(const std::string& path, std::string& out, std::size_t limit) {
    out.clear();
    // Blocks on a FIFO until a writer opens it: only the worker thread may call this.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    // fopen accepts a folder here; Windows refuses it, and so do we.
    struct stat st;
    const bool known = ::fstat(fileno(file.get()), &st) == 0;
    if (known) {
        if (S_ISDIR(st.st_mode)) return false;
        if (S_ISREG(st.st_mode) && st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) <= limit)
            out.reserve(static_cast<std::size_t>(st.st_size));
    }
    std::unique_ptr<char[]> block(new char[kReadBlockBytes]);
    for (;;) {
        const std::size_t n = std::fread(block.get(), 1, kReadBlockBytes, file.get());
        if (n == 0) break;  // end of file, or a read error: keep what was read
        if (out.size() + n > limit) {
            out.clear();
            return false;
        }
        out.append(block.get(), n);
    }
    // A file rewritten while we read it can give the start of one version and the end of
    // another, which may even form a complete setup that was never written.
    if (known && S_ISREG(st.st_mode)) {
        struct stat after;
        if (::fstat(fileno(file.get()), &after) != 0 || after.st_size != st.st_size ||
            modified(after).tv_sec != modified(st).tv_sec ||
            modified(after).tv_nsec != modified(st).tv_nsec) {
            out.clear();
            return false;
        }
    }
    return true;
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
