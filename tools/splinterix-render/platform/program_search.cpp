/*
 * Works out which file a program name stands for from text alone, leaving the disk to the caller's
 * `exists`. A name with a folder or a set variable settles the search, hit or miss; otherwise the
 * tool's folder and those of PATH are tried in turn. Success is told by `found` alone, since
 * `looked` is filled in on some hits too.
 */
#include "splinterix-render/platform/program_search.h"

#include <cctype>

namespace splx {

namespace {

// Only `text` is lowered, so `suffix` must be in lower case: "FFMPEG.EXE" matches ".exe". The size
// check keeps the subtraction below from wrapping.
bool endsWithNoCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + i])) != suffix[i])
            return false;
    return true;
}

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    return last == '\\' || last == '/' ? folder + name : folder + "\\" + name;
}

}  // namespace

// "my-tool2" gives SPLX_MY_TOOL2. The casts keep bytes above 127 within the range the cctype
// functions accept.
std::string programVariable(const std::string& name) {
    std::string variable = "SPLX_";
    for (const char c : name)
        variable += std::isalnum(static_cast<unsigned char>(c))
                        ? char(std::toupper(static_cast<unsigned char>(c)))
                        : '_';
    return variable;
}

std::vector<std::string> windowsPathFolders(const std::string& path) {
    std::vector<std::string> folders;
    std::size_t from = 0;
    // With `<=` an empty value still gets one turn, whose empty entry is dropped; after the last
    // entry `from` is size + 1 and the loop ends.
    while (from <= path.size()) {
        std::size_t end = path.find(';', from);
        if (end == std::string::npos) end = path.size();
        std::string folder;
        for (std::size_t i = from; i < end; ++i)
            if (path[i] != '"') folder += path[i];
        if (!folder.empty()) folders.push_back(folder);
        from = end + 1;
    }
    return folders;
}

// Goes by the ending alone, in any case; a bare "ffmpeg" gives false, so pass the file that was
// found.
bool runsWithoutShell(const std::string& program) {
    return endsWithNoCase(program, ".exe") || endsWithNoCase(program, ".com");
}

ProgramSearch searchProgram(const std::string& name, const std::string& variableValue,
                            const std::string& toolFolder, const std::string& pathValue,
                            const std::function<bool(const std::string&)>& exists) {
    ProgramSearch search;
    // Used only in the folder walk; a name with a folder is checked as written, with no .exe
    // added.
    const std::string file = endsWithNoCase(name, ".exe") ? name : name + ".exe";
    if (name.find_first_of("\\/:") != std::string::npos) {
        if (exists(name)) search.found = name;
        search.looked = name;
        return search;
    }
    const std::string variable = programVariable(name);
    if (!variableValue.empty()) {
        // A variable set names the program: a wrong one is said, not passed over for another.
        if (exists(variableValue)) search.found = variableValue;
        search.looked = variable + " (" + variableValue + ")";
        return search;
    }
    std::vector<std::string> places;
    if (!toolFolder.empty()) places.push_back(toolFolder);
    const std::vector<std::string> path = windowsPathFolders(pathValue);
    places.insert(places.end(), path.begin(), path.end());
    for (const std::string& place : places) {
        const std::string candidate = joined(place, file);
        if (exists(candidate)) {
            search.found = candidate;
            return search;
        }
    }
    search.looked = variable + " (not set), the tool's folder (" + toolFolder + ") and the " +
                    std::to_string(path.size()) + " folders of PATH";
    return search;
}

}  // namespace splx
