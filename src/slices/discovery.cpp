// Which host file is in use, found in the user's Documents folder as the host lays it out.
#include "slices/discovery.h"

#include <string_view>

#include "slices/screen_setup.h"

namespace fx {
namespace {

// Plain arrays of literals: a reader detached at unload must find nothing here torn down.
constexpr std::string_view kHostFolders[] = {"Resolume Arena", "Resolume Arena 7", "Resolume Avenue"};
constexpr std::string_view kPreferencesFolders[] = {"Preferences", "preferences"};
constexpr std::string_view kPreferencesFile = "AdvancedOutput.xml";
// The host keeps its screen-setup presets in <host folder>/Presets/Advanced Output.
constexpr std::string_view kPresetsFolder = "Presets";
constexpr std::string_view kAdvancedOutputFolder = "Advanced Output";
constexpr std::string_view kPresetSuffix = ".xml";

std::string presetsFolder(const std::string& hostFolder) {
    return joinPath(joinPath(hostFolder, kPresetsFolder), kAdvancedOutputFolder);
}

}  // namespace

bool namesPreset(const SliceSet& preferences) {
    return preferences.screenCount == 0 && !preferences.presetFile.empty();
}

std::string namedPresetPath(const SliceSet& preferences, const std::string& hostFolder) {
    const std::string& name = preferences.presetFile;
    if (!namesPreset(preferences) || name.find_first_of("/\\:") != std::string::npos) return {};
    std::string path = joinPath(presetsFolder(hostFolder), name);
    path.append(kPresetSuffix);
    return path;
}

void findHostFile(const SliceEnvironment& env, DiscoveryMemo& memo, std::string& target,
                  std::int64_t& stamp) {
    target.clear();
    stamp = 0;
    const std::string docs = env.documents();
    std::string index;
    std::string hostDir;
    std::int64_t indexStamp = 0;
    for (std::string_view host : kHostFolders) {
        std::string dir = joinPath(docs, host);
        for (std::string_view preferences : kPreferencesFolders) {
            std::string candidate = joinPath(joinPath(dir, preferences), kPreferencesFile);
            indexStamp = env.stamp(candidate);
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

    const std::string presets = presetsFolder(hostDir);
    std::string choice;
    if (index == memo.indexPath && indexStamp == memo.indexStamp) {
        choice = memo.choice;
    } else {
        // The preferences file may be only a pointer to a named preset.
        choice = index;
        std::string text;
        SliceSet pointer;
        if (env.read(index, text, kMaxPresetBytes) == ReadResult::ok && readScreenSetup(text, pointer)) {
            std::string candidate = namedPresetPath(pointer, hostDir);
            if (!candidate.empty() && env.stamp(candidate) != 0) choice = std::move(candidate);
            memo.indexPath = index;
            memo.indexStamp = indexStamp;
            memo.choice = choice;
        }
        // A failed read or parse caches nothing, so the next cycle examines the file again.
    }

    target = choice;
    stamp = env.stamp(target);
    if (target != index) return;
    // No preset named: the newest of the preferences file and the presets wins; a tie keeps the
    // earlier candidate.
    for (const std::string& name : env.list(presets, kPresetSuffix)) {
        std::string path = joinPath(presets, name);
        const std::int64_t presetStamp = env.stamp(path);
        if (presetStamp > stamp) {
            target = std::move(path);
            stamp = presetStamp;
        }
    }
}

}  // namespace fx
