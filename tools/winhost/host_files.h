#pragma once
// The VJ host's projection-mapping files as the host itself leaves them in the user's Documents
// folder: a preferences file that names a preset, and the preset with the slices.

#include <cstdint>
#include <string>
#include <vector>

namespace winhost {

// One rectangular slice in composition pixels (origin top left, y down).
struct SliceRect {
    std::string name;
    float left, top, right, bottom;
};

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

// A preferences file with no screens of its own that points at the preset `presetName`.
std::string preferencesPointingAt(const std::string& presetName);
// A preset with one screen holding `slices` on a composition of the given size.
std::string presetWithSlices(const std::string& presetName, int compositionWidth, int compositionHeight,
                             const std::vector<SliceRect>& slices);

}  // namespace winhost
