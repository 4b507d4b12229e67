#pragma once
// The Windows side of the VJ host's files: where its Documents folder is, and writing files there
// (their text comes from host_core/host_checks.h).

#include <cstdint>
#include <string>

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

}  // namespace winhost
