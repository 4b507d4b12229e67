#pragma once
// Screen-setup files as the tool reads them: bounded like the plug-in's own read, a host
// preference that names a preset followed to it, and a private copy for the plug-in to read.

#include <string>

#include "headless/core_library.h"
#include "splinterix-render/platform/files.h"

namespace splx {

// The plug-in's own bounded read, so the tool accepts exactly the files the plug-in does.
bool readSetupFile(const std::string& path, fx::SliceSet& set, std::string& error,
                   std::string* textOut = nullptr);

// The host's Preferences/AdvancedOutput.xml may only name a preset, kept in the host's folder
// under Presets/Advanced Output: the setup a render uses is then that preset's, as in the host.
// `path` becomes the preset's.
bool followPreset(std::string& path, fx::SliceSet& set, std::string& text, std::string& error);

// The screen setup as it was read at the start, in a private folder: the plug-in reads this copy,
// so editing the file during a render changes nothing.
class SetupSnapshot {
public:
    ~SetupSnapshot();
    bool write(const std::string& text, std::string& error);
    const std::string& path() const { return path_; }

private:
    std::string folder_, path_;
};

}  // namespace splx
