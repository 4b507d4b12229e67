#pragma once
// Which host file is in use: the policy over the user's Documents folder that finds the screen
// setup the host itself shows. Touches only what the environment gives it.

#include <cstdint>
#include <string>

#include "slices/slice_environment.h"

namespace fx {

struct SliceSet;

// The host's preferences file may hold no screen and only name a preset: true when `preferences`
// (the file as read) does.
bool namesPreset(const SliceSet& preferences);
// The preset such a file names, in the host's folder `hostFolder` (the one holding Preferences):
// <hostFolder>/Presets/Advanced Output/<name>.xml. Empty when it names none, or a name with a
// path separator or drive colon, which could lead out of that folder.
std::string namedPresetPath(const SliceSet& preferences, const std::string& hostFolder);

// What a discovery remembers between calls, so that an unchanged preferences file is not read
// again. One per caller; never shared between threads at once.
struct DiscoveryMemo {
    std::string indexPath;
    std::int64_t indexStamp = -1;
    std::string choice;
};

// Sets target to the host file now in use and stamp to its stamp (empty and 0 when there is none):
// the preset the host's preferences name, or else the newest of the preferences file and the
// presets. May wait on the file system.
void findHostFile(const SliceEnvironment& env, DiscoveryMemo& memo, std::string& target, std::int64_t& stamp);

}  // namespace fx
