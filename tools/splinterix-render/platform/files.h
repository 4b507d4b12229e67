#pragma once
// What the tool asks of the file system beyond the standard library: which file a name leads to,
// when and how it was last written, and what kind of file it is.

#include <cstdint>
#include <string>

namespace splx {

// The file a name leads to, whatever the name: two names of one file have one identity.
struct FileIdentity {
    std::uint64_t device = 0, file = 0;
    bool operator==(const FileIdentity&) const = default;
};

// A file as it is now: its identity, size, the time it was last written (seconds and nanoseconds
// since the epoch) and its permission bits.
struct FileStamp {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    unsigned mode = 0;  // the owner, group and others' rwx bits (0644)

    // Last written before `other`.
    bool before(const FileStamp& other) const {
        return seconds < other.seconds || (seconds == other.seconds && nanoseconds < other.nanoseconds);
    }
};

// False when `path` leads to no file (or to none this process may look at).
bool fileIdentity(const std::string& path, FileIdentity& identity);
bool fileStamp(const std::string& path, FileStamp& stamp);

// Why `path` is no regular file ("a folder", "a named pipe", "a socket", "a device"); empty for a
// regular file, or a name that leads to nothing.
std::string notAFile(const std::string& path);

// Makes a folder of this process's own for files no one else should see (in $TMPDIR, else /tmp;
// Windows: the user's temporary folder);
// its path goes into `folder`. False with the system's reason.
bool makePrivateFolder(std::string& folder, std::string& error);

// True when no one may write `path` (no write bits) or this process may not; `mode` gets its
// permission bits. False for a writable file or a name that leads to nothing.
bool isReadOnly(const std::string& path, unsigned& mode);

// Proves that a new file can be made in `folder` (as root, a permission check says yes to
// read-only mounts): one is made and removed. False with the system's reason.
bool folderTakesNewFiles(const std::string& folder, std::string& error);

}  // namespace splx
