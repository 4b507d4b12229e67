/*
 * Converts between UTF-8 text and the wide strings Windows calls take, and does the folder and
 * file work on wide paths. Failures come back as an empty string, 0 or false, with no message.
 */
#include "host_files.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>

namespace winhost {

std::wstring toWide(const std::string& utf8) {
    if (utf8.empty()) return {};
    // The first call only measures. With an explicit length no terminator is counted, so n is the
    // exact size of the result.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(std::size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
    return wide;
}

std::string toUtf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

std::wstring documentsFolder() {
    PWSTR path = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path);
    std::wstring result;
    if (SUCCEEDED(hr) && path) result = path;
    // Runs after failure too; CoTaskMemFree accepts null.
    CoTaskMemFree(path);
    return result;
}

bool makeFolders(const std::wstring& folder) {
    // Counting up to size() itself includes the last folder: "C:\a\b" makes "C:\a", then "C:\a\b".
    for (std::size_t i = 0; i <= folder.size(); ++i) {
        if (i != folder.size() && folder[i] != L'\\' && folder[i] != L'/') continue;
        const std::wstring prefix = folder.substr(0, i);
        // Skip the drive ("C:") and the empty piece before a leading separator.
        if (prefix.empty() || prefix.back() == L':') continue;
        if (!CreateDirectoryW(prefix.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return true;
}

std::int64_t lastWriteTime(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    // The two halves join into one count of 100 ns steps, so two write times can be compared
    // directly.
    return std::int64_t((std::uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) |
                        data.ftLastWriteTime.dwLowDateTime);
}

bool writeWholeFile(const std::wstring& path, const std::string& bytes) {
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write, and a failed final
    // flush also counts as failure.
    return std::fclose(f) == 0 && written;
}

}  // namespace winhost
