/*
 * Turns a screen-setup file into a parsed slice set and keeps a private copy of its text.
 * followPreset works on a set that has already been read: if it names a preset, readSetupFile
 * reads that preset in its place. SetupSnapshot then puts a text on disk for as long as the object
 * lives. Each step answers false with a message in `error`.
 */
#include "splinterix-render/drive/setup_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "headless/core_library.h"
#include "headless/part_file.h"
#include "splinterix-render/request/messages.h"

namespace splx {

bool readSetupFile(const std::string& path, fx::SliceSet& set, std::string& error, std::string* textOut) {
    if (const std::string what = notAFile(path); !what.empty()) {
        error = path + " is " + what + ", not a screen-setup file";
        return false;
    }
    std::string text;
    switch (fx::readWholeFile(path, text, fx::kMaxPresetBytes)) {
    case fx::ReadResult::ok: break;
    case fx::ReadResult::tooLarge:
        error = "cannot read " + path + " (a screen setup is at most " +
                std::to_string(fx::kMaxPresetBytes >> 20) + " MiB)";
        return false;
    case fx::ReadResult::notRegular:
        error = path + " is not a regular file, not a screen-setup file";
        return false;
    case fx::ReadResult::changedWhileRead:
        error = "cannot read " + path + ": it changed while it was read";
        return false;
    case fx::ReadResult::cannotOpen:
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!CoreLibrary::readScreenSetup(text, set)) {
        error = path + " is not a screen setup of the host (no ScreenSetup element)";
        return false;
    }
    // Handed over only once the text has parsed, so a failed read leaves the caller's text as it
    // was.
    if (textOut) *textOut = std::move(text);
    return true;
}

// A set that names no preset is a success that leaves `path` and `text` alone. Only one step is
// followed: a preset naming another is not looked into.
bool followPreset(std::string& path, fx::SliceSet& set, std::string& text, std::string& error) {
    const std::string name = set.presetFile;
    if (!CoreLibrary::namesPreset(set)) return true;
    std::error_code ec;
    // Two levels up from the file: /h/Preferences/AdvancedOutput.xml gives /h. Made absolute
    // first, as a bare file name has no parent to climb to.
    const std::filesystem::path hostFolder =
        std::filesystem::absolute(utf8Path(path), ec).parent_path().parent_path();
    const std::string preset = CoreLibrary::namedPresetPath(set, utf8Of(hostFolder));
    if (preset.empty()) {
        error = path + " names the preset \"" + name + "\", which is no preset name";
        return false;
    }
    if (!std::filesystem::exists(utf8Path(preset))) {
        error = path + " only names the preset \"" + name + "\", and " + preset + " is not there";
        return false;
    }
    if (!readSetupFile(preset, set, error, &text)) return false;
    note(path + " names the preset \"" + name + "\": its slices come from " + preset);
    path = preset;
    return true;
}

SetupSnapshot::~SetupSnapshot() {
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(utf8Path(folder_), ignored);
}

bool SetupSnapshot::write(const std::string& text, std::string& error) {
    std::string reason;
    if (!makePrivateFolder(folder_, reason)) {
        error = "cannot make a folder for the slices " + reason;
        return false;
    }
    path_ = folder_ + "/slices.xml";
    // A step runs only if the one before it succeeded, so `reason` tells of the first failure.
    PartFile part;
    if (part.create(path_, reason) && part.write(text.data(), text.size(), reason) && part.commit(reason))
        return true;
    error = "cannot write the slices: " + reason;
    return false;
}

}  // namespace splx
