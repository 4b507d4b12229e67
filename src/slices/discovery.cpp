// One source's step within a slice-service cycle: find the host file in use, load it when it
// changed, publish the result. Worker thread only.
#include <string_view>

#include "slices/fs.h"
#include "slices/slice_service.h"
#include "slices/screen_setup.h"
#include "slices/slice_source.h"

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

void SliceService::discover(SliceSource& source, std::string& target, std::int64_t& stamp) {
    target.clear();
    stamp = 0;
    const std::string docs = env_.documents();
    std::string index;
    std::string hostDir;
    std::int64_t indexStamp = 0;
    for (std::string_view host : kHostFolders) {
        std::string dir = joinPath(docs, host);
        for (std::string_view preferences : kPreferencesFolders) {
            std::string candidate = joinPath(joinPath(dir, preferences), kPreferencesFile);
            indexStamp = env_.stamp(candidate);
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
    if (index == source.indexPath && indexStamp == source.indexStamp) {
        choice = source.indexChoice;
    } else {
        // The preferences file may be only a pointer to a named preset.
        choice = index;
        std::string text;
        SliceSet pointer;
        if (env_.read(index, text, kMaxPresetBytes) && readScreenSetup(text, pointer)) {
            const std::string& name = pointer.presetFile;
            if (pointer.screenCount == 0 && !name.empty() && name.find_first_of("/\\:") == std::string::npos) {
                std::string candidate = joinPath(presets, name);
                candidate.append(kPresetSuffix);
                if (env_.stamp(candidate) != 0) choice = std::move(candidate);
            }
            source.indexPath = index;
            source.indexStamp = indexStamp;
            source.indexChoice = choice;
        }
        // A failed read or parse caches nothing, so the next cycle examines the file again.
    }

    target = choice;
    stamp = env_.stamp(target);
    if (target != index) return;
    // No preset named: the newest of the preferences file and the presets wins; a tie keeps the
    // earlier candidate.
    for (const std::string& name : env_.list(presets, kPresetSuffix)) {
        std::string path = joinPath(presets, name);
        const std::int64_t presetStamp = env_.stamp(path);
        if (presetStamp > stamp) {
            target = std::move(path);
            stamp = presetStamp;
        }
    }
}

void SliceService::reloadOnce(SliceSource& source) {
    bool forced = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        forced = source.reloadRequested;
        source.reloadRequested = false;
    }

    std::string target;
    std::int64_t stamp = 0;
    if (!source.path.empty()) {
        target = source.path;
        stamp = env_.stamp(target);
    } else {
        discover(source, target, stamp);
    }

    if (!forced && target == source.loadedPath && stamp == source.loadedStamp) return;

    auto set = std::make_shared<SliceSet>();
    if (!target.empty() && stamp != 0) {
        const char* problem = nullptr;
        {
            std::string text;
            if (!env_.read(target, text, kMaxPresetBytes))
                problem = "cannot be read";
            else if (!readScreenSetup(text, *set))
                problem = "not a screen setup";
        }
        if (problem) {
            // Unreadable, too large or half-written: keep the current set and try again next cycle.
            noteProblem(source, target, stamp, problem, false);
            return;
        }
        set->sourcePath = target;
    } else if (!source.path.empty()) {
        noteProblem(source, target, stamp, "cannot be read (no such file)", true);
    }
    if (stamp != 0) source.failedStamp = -1;  // loaded: a later failure of this version is new
    publish(source, std::move(set), target, stamp);
}

}  // namespace fx
