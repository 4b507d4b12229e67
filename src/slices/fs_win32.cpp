// File-system layer for Windows: UTF-16 platform calls behind UTF-8 paths.
#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <climits>
#include <memory>

#include "slices/fs.h"

namespace fx {

const char kPathSeparator = '\\';

namespace {

constexpr std::size_t kReadBlockBytes = 65536;
// Longer values of USERPROFILE are treated as absent.
constexpr DWORD kEnvironmentBufferUnits = 1024;

struct Handle {
    HANDLE handle;
    ~Handle() {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};

bool sameVersion(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.nFileSizeHigh == b.nFileSizeHigh && a.nFileSizeLow == b.nFileSizeLow &&
           a.ftLastWriteTime.dwHighDateTime == b.ftLastWriteTime.dwHighDateTime &&
           a.ftLastWriteTime.dwLowDateTime == b.ftLastWriteTime.dwLowDateTime;
}

}  // namespace

std::wstring toWide(std::string_view utf8) {
    std::wstring out;
    if (utf8.empty() || utf8.size() > INT_MAX) return out;
    const int size = static_cast<int>(utf8.size());
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (units <= 0) return out;
    out.resize(static_cast<std::size_t>(units));
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), units);
    return out;
}

std::string toUtf8(std::wstring_view wide) {
    std::string out;
    if (wide.empty() || wide.size() > INT_MAX) return out;
    const int size = static_cast<int>(wide.size());
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return out;
    out.resize(static_cast<std::size_t>(bytes));
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::string documentsFolder() {
    std::string folder;
    PWSTR known = nullptr;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &known)) && known)
        folder = toUtf8(known);
    ::CoTaskMemFree(known);  // released whether or not the call succeeded
    if (!folder.empty()) return folder;

    wchar_t profile[kEnvironmentBufferUnits];
    const DWORD units = ::GetEnvironmentVariableW(L"USERPROFILE", profile, kEnvironmentBufferUnits);
    if (units == 0 || units >= kEnvironmentBufferUnits) return std::string();
    return joinPath(toUtf8(std::wstring_view(profile, units)), "Documents");
}

std::int64_t fileStamp(const std::string& path) {
    // A device is there whether or not the platform gives it attributes; it has no time of its
    // own. The read then says what it is.
    if (namesWindowsDevice(path)) return 1;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(toWide(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    const std::uint64_t time = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                               data.ftLastWriteTime.dwLowDateTime;
    return time == 0 ? 1 : static_cast<std::int64_t>(time);
}

ReadResult readWholeFile(const std::string& path, std::string& out, std::size_t limit) {
    out.clear();
    // A device name opens the device (a console, a serial port, a pipe that may never answer).
    if (namesWindowsDevice(path)) return ReadResult::notRegular;
    const DWORD attributes = ::GetFileAttributesW(toWide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return ReadResult::cannotOpen;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ReadResult::notRegular;
    // The share modes of a plain fopen: the host may rewrite the file while we read it.
    const Handle file{::CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) return ReadResult::cannotOpen;
    if (::GetFileType(file.handle) != FILE_TYPE_DISK) return ReadResult::notRegular;
    BY_HANDLE_FILE_INFORMATION before;
    if (!::GetFileInformationByHandle(file.handle, &before)) return ReadResult::cannotOpen;
    if (before.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return ReadResult::notRegular;
    const std::uint64_t size = (static_cast<std::uint64_t>(before.nFileSizeHigh) << 32) | before.nFileSizeLow;
    if (size > limit) return ReadResult::tooLarge;
    out.reserve(static_cast<std::size_t>(size));
    std::unique_ptr<char[]> block(new char[kReadBlockBytes]);
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file.handle, block.get(), static_cast<DWORD>(kReadBlockBytes), &n, nullptr)) {
            out.clear();
            return ReadResult::changedWhileRead;
        }
        if (n == 0) break;
        if (out.size() + n > limit) {
            out.clear();
            return ReadResult::tooLarge;
        }
        out.append(block.get(), n);
    }
    // A file rewritten while we read it can give the start of one save and the end of another,
    // which may even form a complete setup that was never written.
    BY_HANDLE_FILE_INFORMATION after;
    if (!::GetFileInformationByHandle(file.handle, &after) || !sameVersion(before, after)) {
        out.clear();
        return ReadResult::changedWhileRead;
    }
    return ReadResult::ok;
}

std::vector<std::string> listFilesWithSuffix(const std::string& folder, std::string_view suffix) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    const HANDLE find = ::FindFirstFileW(toWide(joinPath(folder, "*")).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::string name = toUtf8(entry.cFileName);
        if (!endsWithAsciiNoCase(name, suffix)) continue;
        names.push_back(std::move(name));
    } while (names.size() < kMaxListedFiles && ::FindNextFileW(find, &entry));
    ::FindClose(find);
    return names;
}

}  // namespace fx
