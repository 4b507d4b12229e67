/*
 * Finds fonts by trying fixed paths on the disk at each call, in the order they are listed.
 */
#include "splinterix-render/platform/fonts.h"

#include <filesystem>
#include <system_error>

namespace splx {

std::string defaultLabelFont() {
    // The first file present wins, so the order of the list is the order of preference.
    for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",    // Debian, Ubuntu
                             "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",  // Fedora
                             "/usr/share/fonts/TTF/DejaVuSans.ttf",                // Arch
                             "/usr/share/fonts/dejavu/DejaVuSans.ttf"}) {
        // With an error_code the check does not throw: a path that cannot be examined counts as
        // absent.
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) return path;
    }
    return "";
}

// Goes through the whole list instead of stopping at the first hit, so the result keeps the list's
// order and is empty when no font is there.
std::vector<std::string> fallbackLabelFonts() {
    std::vector<std::string> found;
    for (const char* path : {"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",              // Debian, Ubuntu
                             "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",    // Debian, Ubuntu
                             "/usr/share/fonts/wqy-zenhei/wqy-zenhei.ttc",                // Fedora
                             "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",  // Fedora
                             "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc"}) {      // Arch
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) found.emplace_back(path);
    }
    return found;
}

}  // namespace splx
