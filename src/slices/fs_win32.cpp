// File-system layer for Windows: UTF-16 platform calls behind UTF-8 paths.
#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <io.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <memory>

#include "slices/fs.h"

namespace fx {

const char kPathSeparator = '\\';

namespace {

constexpr std::size_t kReadBlockBytes = 65536;
// Longer values of USERPROFILE are treated as absent.
constexpr DWORD kEnvironmentBufferUnits = 1024;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Size and last-write time of an open file, to notice a save that lands while we read it.
bool openFileVersion(std::FILE* file, BY_HANDLE_FILE_INFORMATION& info) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle, &info);
}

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
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(toWide(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    const std::uint64_t time = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                               data.ftLastWriteTime.dwLowDateTime;
    return time == 0 ? 1 : static_cast<std::int64_t>(time);
}

bool readWholeFile(const std::string& path, std::string& out, std::size_t limit) {
    out.clear();
    std::unique_ptr<std::FILE, FileCloser> file(::_wfopen(toWide(path).c_str(), L"rb"));
    if (!file) return false;
    BY_HANDLE_FILE_INFORMATION before;
    const bool known = openFileVersion(file.get(), before);
    struct _stat64 st;
    if (::_fstat64(::_fileno(file.get()), &st) == 0 && st.st_size > 0 &&
        static_cast<std::uint64_t>(st.st_size) <= limit)
        out.reserve(static_cast<std::size_t>(st.st_size));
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
    // A file rewritten while we read it can give the start of one save and the end of another,
    // which may even form a complete setup that was never written.
    BY_HANDLE_FILE_INFORMATION after;
    if (known && (!openFileVersion(file.get(), after) || !sameVersion(before, after))) {
        out.clear();
        return false;
    }
    return true;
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
