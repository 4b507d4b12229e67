#include "headless/part_file.h"
#include "headless/part_file_platform.h"

#include <windows.h>
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <utility>

#include "slices/fs.h"

// On Windows the descriptors are the C runtime's over file handles (_open_osfhandle); paths are
// UTF-8 and become UTF-16 at each call.

namespace splx {

namespace {

constexpr int kCreateTries = 16;

HANDLE handleOf(int fd) {
    return fd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(fd)) : INVALID_HANDLE_VALUE;
}

// The part's handle lets others read and write it (ffmpeg writes a part by name while the tool
// holds it) and lets it be renamed and removed.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

std::string systemMessage(unsigned long code) {
    wchar_t* text = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string said = text ? fx::toUtf8(text) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == '.'))
        said.pop_back();
    return said;
}

std::uint32_t randomBits() {
    std::uint32_t value = 0;
    if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        value = std::uint32_t(GetCurrentProcessId()) * 2654435761u ^ std::uint32_t(clock());
    return value;
}

long currentProcess() { return long(GetCurrentProcessId()); }

bool processGone(long pid) {
    if (pid <= 0) return false;
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

PartFolder::~PartFolder() {
    if (fd_ >= 0) ::_close(fd_);
}

// The folder is held open without letting it be renamed or removed, so on Windows it cannot
// vanish or move under a render at all; stillThere notices the rest (a share that went away).
std::shared_ptr<PartFolder> PartFolder::open(const std::string& folder, std::string& error) {
    std::shared_ptr<PartFolder> opened(new PartFolder);
    opened->path_ = folder;
    HANDLE h =
        CreateFileW(fx::toWide(folder).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = "cannot write in the folder " + folder + ": " + systemMessage(GetLastError());
        return nullptr;
    }
    opened->fd_ = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_RDONLY);
    if (opened->fd_ < 0) {
        CloseHandle(h);
        error = "cannot write in the folder " + folder;
        return nullptr;
    }
    return opened;
}

bool PartFolder::stillThere(std::string& error) const {
    BY_HANDLE_FILE_INFORMATION info{};
    const DWORD attributes = GetFileAttributesW(fx::toWide(path_).c_str());
    if (GetFileInformationByHandle(handleOf(fd_), &info) && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    error = "the output folder " + (path_ == "." ? std::string("(the current folder)") : path_) +
            " vanished or moved during the render; nothing written";
    return false;
}

namespace {

// The renames of one folder by all renders on this machine are held back by a named mutex of the
// folder's identity (a folder handle takes no file lock); the mutexes this process holds, by folder.
std::mutex heldMutex;
std::map<const PartFolder*, HANDLE> held;

// What a handle needs to wait on the mutex and release it.
constexpr DWORD kMutexUse = SYNCHRONIZE | MUTEX_MODIFY_STATE;
// Every user may wait on the mutex and release it, and do nothing else to it.
constexpr const wchar_t* kMutexRights = L"D:(A;;0x00100001;;;WD)";

// The mutex of `name` in the machine's namespace, which every logon session shares (a farm's
// service, another user, an SSH session), as the folder's flock is shared on Linux; else in this
// session's own, where the process may not make global objects.
HANDLE renamesMutex(const std::wstring& name) {
    PSECURITY_DESCRIPTOR rights = nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(kMutexRights, SDDL_REVISION_1, &rights, nullptr))
        attributes.lpSecurityDescriptor = rights;
    HANDLE mutex = CreateMutexExW(&attributes, (L"Global\\" + name).c_str(), 0, kMutexUse);
    if (rights) LocalFree(rights);
    return mutex ? mutex : CreateMutexExW(nullptr, (L"Local\\" + name).c_str(), 0, kMutexUse);
}

}  // namespace

void PartFolder::lockRenames() {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handleOf(fd_), &info)) return;
    const std::wstring name = L"splinterix-render-renames-" + std::to_wstring(info.dwVolumeSerialNumber) +
                              L"-" + std::to_wstring(info.nFileIndexHigh) + L"-" +
                              std::to_wstring(info.nFileIndexLow);
    HANDLE mutex = renamesMutex(name);
    if (!mutex) return;
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return;
    }
    std::lock_guard<std::mutex> lock(heldMutex);
    held[this] = mutex;
}

void PartFolder::unlockRenames() {
    HANDLE mutex = nullptr;
    {
        std::lock_guard<std::mutex> lock(heldMutex);
        const auto it = held.find(this);
        if (it == held.end()) return;
        mutex = it->second;
        held.erase(it);
    }
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

// Each rename is written through (MOVEFILE_WRITE_THROUGH): the folder holds its names already.
void PartFolder::flush() {}

bool PartFile::createIn(const std::string& path, std::string& error) {
    DWORD failure = ERROR_FILE_EXISTS;
    for (int tries = 0; tries < kCreateTries && failure == ERROR_FILE_EXISTS; ++tries) {
        const std::string name = partName(path);
        HANDLE h = CreateFileW(fx::toWide(name).c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            failure = GetLastError();
            continue;
        }
        fd_ = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_WRONLY | _O_BINARY);
        part_ = name;
        partName_ = fileNameOf(name);
        if (fd_ < 0) {
            CloseHandle(h);
            break;
        }
        return true;
    }
    if (folder_->stillThere(error)) error = "cannot write " + path + ": " + systemMessage(failure);
    if (!part_.empty()) DeleteFileW(fx::toWide(part_).c_str());
    part_.clear();
    return false;
}

// Windows files have no permission bits to keep; a read-only file stays read-only.
bool PartFile::keepModeOf(const std::string& file, std::string& error) {
    const DWORD attributes = GetFileAttributesW(fx::toWide(file).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return true;
    if (SetFileAttributesW(fx::toWide(part_).c_str(), FILE_ATTRIBUTE_READONLY)) return true;
    error = "cannot write " + target_ + ": " + systemMessage(GetLastError());
    return false;
}

bool PartFile::write(const void* data, std::size_t bytes, std::string& error) {
    const char* p = static_cast<const char*>(data);
    HANDLE h = handleOf(fd_);
    while (bytes > 0) {
        constexpr std::size_t kMaxWrite = 1u << 30;
        DWORD written = 0;
        if (!WriteFile(h, p, DWORD(bytes < kMaxWrite ? bytes : kMaxWrite), &written, nullptr) ||
            written == 0) {
            error = "cannot write " + target_ + ": " + systemMessage(GetLastError());
            return false;
        }
        p += written;
        bytes -= written;
    }
    return true;
}

bool PartFile::sync(std::string& error) {
    // A child may have written the part by name: it is flushed through a handle of our own.
    if (fd_ < 0) {
        HANDLE h = CreateFileW(fx::toWide(part_).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) fd_ = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_WRONLY);
    }
    const bool ok = fd_ >= 0 && FlushFileBuffers(handleOf(fd_));
    const DWORD saved = GetLastError();
    if (fd_ >= 0) ::_close(std::exchange(fd_, -1));
    if (!ok) {
        error = "cannot write " + target_ + ": " + systemMessage(saved);
        return false;
    }
    synced_ = true;
    return true;
}

bool PartFile::moveOverTarget(std::string& error,
                              bool /*flushFolder: write-through moves flush the folder*/) {
    const std::wstring from = fx::toWide(part_), to = fx::toWide(target_);
    // A player showing the old clip can hold it for a moment after it is told to let go.
    constexpr int kBusyTries = 10;
    constexpr DWORD kBusyWaitMs = 200;
    DWORD failure = 0;
    for (int tries = 0; tries < kBusyTries; ++tries) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            part_.clear();
            folder_.reset();
            return true;
        }
        failure = GetLastError();
        if (failure != ERROR_SHARING_VIOLATION && failure != ERROR_ACCESS_DENIED &&
            failure != ERROR_LOCK_VIOLATION)
            break;
        const DWORD attributes = GetFileAttributesW(to.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
            break;
        Sleep(kBusyWaitMs);
    }
    if (failure == ERROR_SHARING_VIOLATION || failure == ERROR_ACCESS_DENIED ||
        failure == ERROR_LOCK_VIOLATION) {
        const DWORD attributes = GetFileAttributesW(to.c_str());
        const bool held = attributes != INVALID_FILE_ATTRIBUTES &&
                          !(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
        if (held) {
            // The finished render is kept under its private name rather than lost.
            error = "cannot replace " + target_ + ": another program has it open (a player showing it?); " +
                    "the new file is whole in " + part_ +
                    ": close that program and rename it, or render again";
            part_.clear();
            folder_.reset();
            return false;
        }
    }
    error = "cannot write " + target_ + ": " + systemMessage(failure);
    discard();
    return false;
}

void PartFile::discard() {
    if (fd_ >= 0) ::_close(std::exchange(fd_, -1));
    if (!part_.empty()) DeleteFileW(fx::toWide(part_).c_str());
    part_.clear();
    folder_.reset();
}

}  // namespace splx
