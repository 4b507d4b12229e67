#pragma once
// The Windows side of the VJ host's files: where its Documents folder is, and writing files there
// (their text comes from host_core/host_checks.h).

#include <cstdint>
#include <string>

#include "host_core/each_slice.h"

namespace winhost {

std::wstring toWide(const std::string& utf8);
std::string toUtf8(const std::wstring& wide);

// The Documents folder as the shell reports it (FOLDERID_Documents); empty when it has none.
std::wstring documentsFolder();

// Creates every missing folder of `folder`; false when one cannot be made.
bool makeFolders(const std::wstring& folder);
// The file's last-write time as the file system keeps it; 0 when it cannot be read.
std::int64_t lastWriteTime(const std::wstring& path);
// Replaces the file with `bytes` in a single write.
bool writeWholeFile(const std::wstring& path, const std::string& bytes);

// The same calls on UTF-8 paths, for the scenarios every test host plays.
class WindowsFiles : public splx::HostFiles {
public:
    std::string documents() override { return toUtf8(documentsFolder()); }
    std::string join(const std::string& folder, const std::string& name) override {
        return folder + "\\" + name;
    }
    bool makeFolders(const std::string& folder) override { return winhost::makeFolders(toWide(folder)); }
    bool writeWholeFile(const std::string& path, const std::string& bytes) override {
        return winhost::writeWholeFile(toWide(path), bytes);
    }
};

}  // namespace winhost
