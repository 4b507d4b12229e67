#include "host_files.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <sstream>

namespace winhost {

std::wstring toWide(const std::string& utf8) {
    if (utf8.empty()) return {};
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
    CoTaskMemFree(path);
    return result;
}

bool makeFolders(const std::wstring& folder) {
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
    return std::int64_t((std::uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) |
                        data.ftLastWriteTime.dwLowDateTime);
}

bool writeWholeFile(const std::wstring& path, const std::string& bytes) {
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

std::string preferencesPointingAt(const std::string& presetName) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
           "<ScreenSetup name=\"ScreenSetup\" presetFile=\"" +
           presetName +
           "\">\r\n"
           "\t<versionInfo name=\"Resolume Arena\" majorVersion=\"7\" minorVersion=\"22\" microVersion=\"0\" "
           "revision=\"0\"/>\r\n"
           "</ScreenSetup>\r\n";
}

std::string presetWithSlices(const std::string& presetName, int compositionWidth, int compositionHeight,
                             const std::vector<SliceRect>& slices) {
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      << "<XmlState name=\"" << presetName << "\">\r\n"
      << "\t<versionInfo name=\"Resolume Arena\" majorVersion=\"7\" minorVersion=\"22\" microVersion=\"0\" "
         "revision=\"0\"/>\r\n"
      << "\t<ScreenSetup name=\"ScreenSetup\">\r\n"
      << "\t\t<Params name=\"ScreenSetupParams\"/>\r\n"
      << "\t\t<CurrentCompositionTextureSize width=\"" << compositionWidth << "\" height=\""
      << compositionHeight << "\"/>\r\n"
      << "\t\t<screens>\r\n"
      << "\t\t\t<Screen name=\"Screen 1\" uniqueId=\"1\">\r\n"
      << "\t\t\t\t<Params name=\"Params\">\r\n"
      << "\t\t\t\t\t<Param name=\"Name\" T=\"STRING\" default=\"\" value=\"Screen 1\"/>\r\n"
      << "\t\t\t\t\t<Param name=\"Enabled\" T=\"BOOL\" default=\"1\" value=\"1\"/>\r\n"
      << "\t\t\t\t</Params>\r\n"
      << "\t\t\t\t<layers>\r\n";
    int id = 2;
    for (const SliceRect& s : slices) {
        x << "\t\t\t\t\t<Slice uniqueId=\"" << id++ << "\">\r\n"
          << "\t\t\t\t\t\t<Params name=\"Common\">\r\n"
          << "\t\t\t\t\t\t\t<Param name=\"Name\" T=\"STRING\" default=\"Layer\" value=\"" << s.name
          << "\"/>\r\n"
          << "\t\t\t\t\t\t\t<Param name=\"Enabled\" T=\"BOOL\" default=\"1\" value=\"1\"/>\r\n"
          << "\t\t\t\t\t\t</Params>\r\n"
          << "\t\t\t\t\t\t<InputRect orientation=\"0\">\r\n"
          << "\t\t\t\t\t\t\t<v x=\"" << s.left << "\" y=\"" << s.top << "\"/>\r\n"
          << "\t\t\t\t\t\t\t<v x=\"" << s.right << "\" y=\"" << s.top << "\"/>\r\n"
          << "\t\t\t\t\t\t\t<v x=\"" << s.right << "\" y=\"" << s.bottom << "\"/>\r\n"
          << "\t\t\t\t\t\t\t<v x=\"" << s.left << "\" y=\"" << s.bottom << "\"/>\r\n"
          << "\t\t\t\t\t\t</InputRect>\r\n"
          << "\t\t\t\t\t</Slice>\r\n";
    }
    x << "\t\t\t\t</layers>\r\n"
      << "\t\t\t</Screen>\r\n"
      << "\t\t</screens>\r\n"
      << "\t</ScreenSetup>\r\n"
      << "</XmlState>\r\n";
    return x.str();
}

}  // namespace winhost
