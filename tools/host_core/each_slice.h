#pragma once
// "Each Slice" as every test host plays it, with the same slices, preset names and file names:
// the host's preferences file under Documents names the preset "Bühne Ä", whose two slices the
// plug-in's discovery must find on its worker; then a preset chosen by hand through "Preset File"
// ("Eigene Presets Ö/Wand ß.xml") replaces them, and clearing the path brings them back. The files
// go through the host's own file layer, so each platform's path handling is what is tested.

#include <string>
#include <vector>

#include "host_core/host_checks.h"
#include "host_core/host_script.h"

namespace splx {

// The preset the host's preferences file names ("Bühne Ä"), as its file name and inside it.
inline constexpr char kEachSlicePresetName[] = "B\xC3\xBChne \xC3\x84";

// The platform's file calls, on UTF-8 paths.
class HostFiles {
public:
    virtual ~HostFiles() = default;
    // The user's Documents folder; empty when there is none.
    virtual std::string documents() = 0;
    // `name` inside `folder`, with the platform's separator.
    virtual std::string join(const std::string& folder, const std::string& name) = 0;
    // Creates every missing folder of `folder`; false when one cannot be made.
    virtual bool makeFolders(const std::string& folder) = 0;
    // Replaces the file with `bytes` in a single write.
    virtual bool writeWholeFile(const std::string& path, const std::string& bytes) = 0;
};

class EachSlice {
public:
    EachSlice(Checks& c, HostFiles& files, FfglHost& host, void* fx, SlicePoll& poll,
              const SequenceParams& params)
        : c_(c),
          files_(files),
          host_(host),
          fx_(fx),
          poll_(poll),
          params_(params) {}

    // The host's files written under Documents, Target set to Each Slice, and the preset's slices
    // found by the plug-in's discovery.
    void discovered();
    // The preset chosen through "Preset File" replaces the discovered slices until it is cleared.
    void chosen();

    std::string documents;          // the Documents folder the files went to
    std::string presetPath;         // the preset the preferences file names
    std::string chosenFolder;       // the folder of the preset chosen by hand
    std::vector<SliceRect> slices;  // the slices the output should show now
    BoxMatch match;                 // the last comparison

private:
    Checks& c_;
    HostFiles& files_;
    FfglHost& host_;
    void* fx_;
    SlicePoll& poll_;
    const SequenceParams& params_;
};

}  // namespace splx
