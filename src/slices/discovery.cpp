// One discovery-and-load cycle of the slice service: find the host file in use, load it when it
// changed, publish the result. Worker thread only.
#include <string_view>

#include "slices/fs.h"
#include "slices/slice_service.h"

namespace fx {
namespace {

// Plain arrays of literals: a worker detached at unload must find nothing here torn down.
constexpr std::string_view kHostFolders[] = {"Resolume Arena", "Resolume Arena 7", "Resolume Avenue"};
constexpr std::string_view kPreferencesFolders[] = {"Preferences", "preferences"};
constexpr std::string_view kPreferencesFile = "AdvancedOutput.xml";
// The host keeps its screen-setup presets in <host folder>/Presets/Advanced Output.
constexpr std::string_view kPresetsFolder = "Presets";
constexpr std::string_view kAdvancedOutputFolder = "Advanced Output";
constexpr std::string_view kPresetSuffix = ".xml";

}  // namespace

void SliceService::discover(std::string& target, std::int64_t& stamp) {
    target.clear();
    stamp = 0;
    const std::string docs = documentsFolder();
    std::string index;
    std::string hostDir;
    std::int64_t indexStamp = 0;
    for (std::string_view host : kHostFolders) {
        std::string dir = joinPath(docs, host);
        for (std::string_view preferences : kPreferencesFolders) {
            std::string candidate = joinPath(joinPath(dir, preferences), kPreferencesFile);
            indexStamp = fileStamp(candidate);
            if (indexStamp != 0) {
                index = std::move(candidate);
                break;
            }
        }
        if (!index.empty()) {
            hostDir = std::move(dir);
            break;
        }
    }
    if (index.empty()) return;

    const std::string presets = joinPath(joinPath(hostDir, kPresetsFolder), kAdvancedOutputFolder);
    std::string choice;
    if (index == indexPath_ && indexStamp == indexStamp_) {
        choice = indexChoice_;
    } else {
        // The preferences file may be only a pointer to a named preset.
        choice = index;
        std::string text;
        SliceSet pointer;
        if (readWholeFile(index, text, kMaxPresetBytes) && readScreenSetup(text, pointer)) {
            const std::string& name = pointer.presetFile;
            if (pointer.screenCount == 0 && !name.empty() && name.find_first_of("/\\:") == std::string::npos) {
                std::string candidate = joinPath(presets, name);
                candidate.append(kPresetSuffix);
                if (fileStamp(candidate) != 0) choice = std::move(candidate);
            }
            indexPath_ = index;
            indexStamp_ = indexStamp;
            indexChoice_ = choice;
        }
        // A failed read or parse caches nothing, so the next cycle examines the file again.
    }

    target = choice;
    stamp = fileStamp(target);
    if (target != index) return;
    // No preset named: the newest of the preferences file and the presets wins; a tie keeps the
    // earlier candidate.
    for (const std::string& name : listFilesWithSuffix(presets, kPresetSuffix)) {
        std::string path = joinPath(presets, name);
        const std::int64_t presetStamp = fileStamp(path);
        if (presetStamp > stamp) {
            target = std::move(path);
            stamp = presetStamp;
        }
    }
}

void SliceService::reloadOnce() {
    std::string override;
    bool forced = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        override = presetOverride_;
        forced = reloadRequested_;
        reloadRequested_ = false;
    }

    std::string target;
    std::int64_t stamp = 0;
    if (!override.empty()) {
        target = std::move(override);
        stamp = fileStamp(target);
    } else {
        discover(target, stamp);
    }

    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!forced && target == loadedPath_ && stamp == loadedStamp_) {
            wake_.notify_all();
            return;
        }
    }

    auto set = std::make_shared<SliceSet>();
    if (!target.empty() && stamp != 0) {
        bool ok = false;
        {
            std::string text;
            ok = readWholeFile(target, text, kMaxPresetBytes) && readScreenSetup(text, *set);
        }
        if (!ok) {
            // Unreadable, too large or half-written: keep the current set and try again next cycle.
            std::lock_guard<std::mutex> lock(mutex_);
            wake_.notify_all();
            return;
        }
        set->sourcePath = target;
    }
    publish(std::move(set), target, stamp);
}

}  // namespace fx
