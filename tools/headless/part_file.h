#pragma once
// The private temporary files every output is written under until it is whole.
//
// A render writes NAME to "NAME.<pid>-<random>.part" beside it, created exclusively, so two
// renders of one name never share a file; the part takes the name only once it is complete and
// flushed to the disk. A part whose process is gone is the leftover of a render that was killed.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace splx {

// The folder an output is written in, held open while its parts exist: the parts are made,
// renamed and removed through it, so a folder moved or removed during a render is noticed and
// leaves nothing behind wherever it went. One may be shared by the parts of a sequence.
class PartFolder {
public:
    ~PartFolder();
    PartFolder(const PartFolder&) = delete;
    PartFolder& operator=(const PartFolder&) = delete;
    // Opens `folder` ("." for the current one); null with a message when it cannot be opened.
    static std::shared_ptr<PartFolder> open(const std::string& folder, std::string& error);
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // False with a message once the folder's name no longer leads to the folder opened: it was
    // moved, removed or replaced. A stat of its name, cheap enough to ask at every frame.
    bool stillThere(std::string& error) const;
    // While held, no other render renames into the folder: two renders of one sequence would
    // otherwise mix their frames. Blocks until the other lets go.
    void lockRenames();
    void unlockRenames();
    // Flushes the folder's entries (the names given) to the disk.
    void flush();

private:
    PartFolder() = default;
    std::string path_;
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// A temporary file of this process for one output; removed again unless committed.
class PartFile {
public:
    PartFile() = default;
    ~PartFile() { discard(); }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    PartFile(PartFile&& other) noexcept;
    PartFile& operator=(PartFile&& other) noexcept;

    // Creates the part of `path` (exclusively; its name is private to this process) in `folder`,
    // the folder of `path` opened (by default opened here). The file stays open: fd() writes to
    // it, or a child process opens path() by name.
    bool create(const std::string& path, std::string& error, std::shared_ptr<PartFolder> folder = nullptr);
    int fd() const { return fd_; }
    const std::string& path() const { return part_; }
    const std::string& target() const { return target_; }

    // Writes all bytes to the part; false with a message on any error or short write.
    bool write(const void* data, std::size_t bytes, std::string& error);
    // Flushes the part to the disk and closes it: done for each frame of a sequence as it is
    // written, so a sequence holds no descriptor per frame.
    bool sync(std::string& error);
    // Flushes the part to the disk (unless synced) and renames it over the target, then flushes
    // the folder (unless the caller does that once for many).
    bool commit(std::string& error, bool flushFolder = true);
    // Removes the part (nothing when it was committed or never made), through its folder: a part
    // whose folder was moved is removed where it now is.
    void discard();
    // Gives the part the permission bits of `file` (when there is one): a file replaced keeps its mode.
    bool keepModeOf(const std::string& file, std::string& error);
    // See PartFolder::stillThere.
    bool folderStillThere(std::string& error) const { return !folder_ || folder_->stillThere(error); }

private:
    // create's own step, each platform's: the part of `path` made exclusively in folder_, under a
    // fresh name each try; false with the message when none could be made.
    bool createIn(const std::string& path, std::string& error);
    // commit's last step, each platform's own: the synced part takes the target's name (else it is
    // discarded, or kept whole where the target is held), and the folder is flushed if asked.
    bool moveOverTarget(std::string& error, bool flushFolder);

    std::string target_, part_;
    std::shared_ptr<PartFolder> folder_;
    std::string targetName_, partName_;  // file names in folder_
    int fd_ = -1;
    bool synced_ = false;
};

// Whether `name` (a file name, no folder) is a part of this tool for the output file name
// `*target`: "<target>.<pid>-<6 hex>.part". The pid of the writer is stored in *pid.
bool parsePartName(const std::string& name, std::string* target, long* pid);

// The parts in `folder` whose writer is gone and whose target `wanted` accepts (a file name);
// the leftovers of renders that were killed. Also the plain "<target>.part" earlier versions left.
std::vector<std::string> leftoverParts(const std::string& folder,
                                       const std::function<bool(const std::string&)>& wanted);

// A UTF-8 path as std::filesystem takes it, and back: its narrow strings are the ANSI code page
// on Windows, so the tool's paths pass through char8_t.
std::filesystem::path utf8Path(const std::string& utf8);
std::string utf8Of(const std::filesystem::path& path);

#if defined(_WIN32)
// Windows' text for an error code (GetLastError), without its closing full stop.
std::string systemMessage(unsigned long code);
#endif

// The folder `path` is in: "." for a bare file name.
std::string folderOf(const std::string& path);
// The file name of `path`, without its folder (on Windows after a '\' or a '/').
std::string fileNameOf(const std::string& path);

// The file a write to `path` replaces: `path` itself, or the file a symbolic link (or a chain of
// them) at `path` names, so that replacing it keeps the link.
std::string linkTarget(const std::string& path);

}  // namespace splx
