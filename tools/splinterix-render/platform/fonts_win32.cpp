#include "splinterix-render/platform/fonts.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "slices/fs.h"

namespace splx {

namespace {

// The fonts folder as the shell reports it (C:\Windows\Fonts on most machines).
std::string fontsFolder() {
    PWSTR path = nullptr;
    std::string folder;
    if (SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &path) == S_OK) folder = fx::toUtf8(path);
    CoTaskMemFree(path);
    return folder;
}

bool isFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(fx::toWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> present(std::initializer_list<const char*> names) {
    std::vector<std::string> found;
    const std::string folder = fontsFolder();
    if (folder.empty()) return found;
    for (const char* name : names) {
        const std::string path = fx::joinPath(folder, name);
        if (isFile(path)) found.push_back(path);
    }
    return found;
}

}  // namespace

// Segoe UI (every Windows since Vista), then Arial and Tahoma (older systems, and Wine's own).
std::string defaultLabelFont() {
    const std::vector<std::string> found = present({"segoeui.ttf", "arial.ttf", "tahoma.ttf"});
    return found.empty() ? std::string() : found.front();
}

// Microsoft YaHei (Chinese), Yu Gothic and MS Gothic (Japanese), Malgun Gothic (Korean), SimSun.
std::vector<std::string> fallbackLabelFonts() {
    return present({"msyh.ttc", "YuGothR.ttc", "msgothic.ttc", "malgun.ttf", "simsun.ttc"});
}

}  // namespace splx
