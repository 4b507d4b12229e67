// The platform-independent part of the file-system helpers.
#include "slices/fs.h"

namespace fx {

std::string joinPath(std::string_view base, std::string_view part) {
    std::string out;
    if (base.empty()) {
        out.assign(part);
        return out;
    }
    out.reserve(base.size() + part.size() + 1);
    out.assign(base);
    if (base.back() != '/' && base.back() != '\\') out.push_back(kPathSeparator);
    out.append(part);
    return out;
}

std::string_view trimmedView(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
    return text.substr(begin, end - begin);
}

std::string trimmed(std::string_view text) { return std::string(trimmedView(text)); }

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool endsWithAsciiNoCase(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char a = tail[i], b = suffix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

namespace {

bool asciiAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool slash(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool namesWindowsDevice(std::string_view path) {
    // \\.\name and \\?\name reach the device namespace; \\?\ is also the long-path prefix of
    // ordinary files, which then go on with a drive letter or UNC.
    if (path.size() >= 4 && slash(path[0]) && slash(path[1]) && (path[2] == '.' || path[2] == '?') &&
        slash(path[3])) {
        if (path[2] == '.') return true;
        const std::string_view rest = path.substr(4);
        const bool drive = rest.size() >= 3 && asciiAlpha(rest[0]) && rest[1] == ':' && slash(rest[2]);
        const bool unc = rest.size() >= 4 && lowerAscii(rest.substr(0, 3)) == "unc" && slash(rest[3]);
        if (!drive && !unc) return true;
    }
    // The reserved names are devices in every folder, whatever follows a dot or a colon, and
    // Windows drops trailing spaces from a name: "C:\x\nul.xml", "NUL:", "C:con " are all devices.
    std::size_t start = path.size();
    while (start > 0 && !slash(path[start - 1])) --start;
    std::string_view name = path.substr(start);
    if (start == 0 && name.size() >= 2 && asciiAlpha(name[0]) && name[1] == ':') name.remove_prefix(2);
    name = name.substr(0, name.find_first_of(".:"));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    const std::string lower = lowerAscii(name);
    if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul" || lower == "conin$" ||
        lower == "conout$")
        return true;
    return lower.size() == 4 && (lower.compare(0, 3, "com") == 0 || lower.compare(0, 3, "lpt") == 0) &&
           lower[3] >= '0' && lower[3] <= '9';
}

}  // namespace fx
