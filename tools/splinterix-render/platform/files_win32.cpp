/*
 * Answers the same questions through Win32 calls. Identity and stamp come from a handle opened on
 * the file, its kind and read-only flag from the attributes of its path. The two functions that
 * make something try up to 16 names built from the process id and the tick count, and move on to
 * the next only when a name was taken. Handles opened along the way are closed before the function
 * returns.
 */
#include "splinterix-render/platform/files.h"

#include <windows.h>

#include "slices/fs.h"

namespace splx {

namespace {

// 100 ns units from 1601 to 1970.
constexpr std::int64_t kEpochDifference = 116444736000000000LL;

// The file a name leads to, opened only to ask about it (links followed, as stat follows them).
bool describe(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    if (path.empty()) return false;
    // Asking for attributes alone and sharing everything lets this open succeed while another
    // program has the file in use. Without FILE_FLAG_BACKUP_SEMANTICS CreateFileW would not open a
    // folder.
    HANDLE h = CreateFileW(fx::toWide(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
}

// An index tells files apart only within one volume, so the volume's serial number goes with it.
// The halves are joined as high and low 32 bits: high 1 and low 5 give 0x100000005.
FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return {std::uint64_t(info.dwVolumeSerialNumber),
            (std::uint64_t(info.nFileIndexHigh) << 32) | std::uint64_t(info.nFileIndexLow)};
}

}  // namespace

bool fileIdentity(const std::string& path, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!describe(path, info)) return false;
    identity = identityOf(info);
    return true;
}

bool fileStamp(const std::string& path, FileStamp& stamp) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!describe(path, info)) return false;
    stamp.identity = identityOf(info);
    stamp.size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // A write time of 116444736015000000 leaves 15000000 ticks: 1 second, and 5000000 * 100 =
    // 500000000 nanoseconds. Before 1970 both parts are zero or negative, which FileStamp::before
    // still puts in the right order.
    const std::int64_t ticks = std::int64_t((std::uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                            info.ftLastWriteTime.dwLowDateTime) -
                               kEpochDifference;
    stamp.seconds = ticks / 10000000;
    stamp.nanoseconds = long(ticks % 10000000) * 100;
    // Windows keeps one read-only flag in place of permission bits.
    stamp.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0644u;
    return true;
}

std::string notAFile(const std::string& path) {
    // Asked first, so that a device's name gets this answer whatever the attributes call says
    // about it.
    if (fx::namesWindowsDevice(path)) return "a device";
    const DWORD attributes =
        path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(fx::toWide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::string();
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "a folder";
    if (attributes & FILE_ATTRIBUTE_DEVICE) return "a device";
    return std::string();
}

bool isReadOnly(const std::string& path, unsigned& mode) {
    const DWORD attributes =
        path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(fx::toWide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0644u;
    if (attributes & FILE_ATTRIBUTE_READONLY) return true;
    // The open below would fail on a folder with ERROR_ACCESS_DENIED, having no
    // FILE_FLAG_BACKUP_SEMANTICS, and a writable folder would pass for read-only.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    // A file the folder's rights keep from this user: opening it to write is the only true answer.
    HANDLE h = CreateFileW(fx::toWide(path).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // Other failures, such as a sharing violation while another program holds the file, do not
    // count as read-only.
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_ACCESS_DENIED;
    CloseHandle(h);
    return false;
}

bool folderTakesNewFiles(const std::string& folder, std::string& error) {
    for (int tries = 0; tries < 16; ++tries) {
        // Adding `tries` gives a new name each time even when the clock has not moved: 5000, then
        // 5001.
        const std::string probe =
            fx::joinPath(folder, ".splinterix-render-" + std::to_string(GetCurrentProcessId()) + "-" +
                                     std::to_string(GetTickCount64() + tries));
        const std::wstring wide = fx::toWide(probe);
        // CREATE_NEW fails on a name that exists, so no existing file is opened or overwritten.
        // Closing the handle deletes the probe.
        HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    wchar_t* text = nullptr;
    // The system allocates the message and stores its address in `text`, hence the cast here and
    // the LocalFree below; `text` stays null when there is no message.
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        GetLastError(), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    error = text ? fx::toUtf8(text) : "cannot make a file there";
    if (text) LocalFree(text);
    // System messages end in a full stop and a line break: "Access is denied.\r\n" is cut to
    // "Access is denied".
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r' || error.back() == '.'))
        error.pop_back();
    return false;
}

bool makePrivateFolder(std::string& folder, std::string& error) {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    const std::string base = length ? fx::toUtf8(std::wstring(temp, length)) : std::string();
    for (int tries = 0; tries < 16 && !base.empty(); ++tries) {
        const std::string made =
            fx::joinPath(base, "splinterix-render-" + std::to_string(GetCurrentProcessId()) + "-" +
                                   std::to_string(GetTickCount64() + tries));
        // This fails when the name exists, so success means that the folder is new. With no
        // security attributes given, it takes its rights from the parent folder.
        if (CreateDirectoryW(fx::toWide(made).c_str(), nullptr)) {
            folder = made;
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    error = "cannot make a folder in " + (base.empty() ? std::string("the temporary folder") : base);
    return false;
}

}  // namespace splx
