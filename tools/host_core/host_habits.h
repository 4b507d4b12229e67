#pragma once
// Habits of hosts that exist, as cases that every test host runs on the plug-in it loaded: our
// own hosts share our habits, and the hosts users run do not. Each case is one host's way of
// calling (its order of initialise, instances and deinitialise; the textures it hands over; the
// values it sends; the GL state it leaves) and checks the return codes, the pixels read back, the
// GL errors and state after each call, and that no thread or GL object of the plug-in is left
// after the release.

#include <functional>
#include <set>
#include <vector>

#include "host_core/ffgl_host.h"
#include "host_core/host_checks.h"

namespace splx {

// What only the platform can say.
struct HabitPlatform {
    // The ids of this process's threads now.
    std::function<std::set<unsigned long>()> threads;
};

#if !defined(_WIN32)
// The ids of this process's threads, from /proc/self/task (Linux, and the Mach-O host on Linux).
std::set<unsigned long> processThreadIds();
#endif

// Runs every case on `plugin`, which must not be in a host session (call it before the first code
// 34 or after the last code 2), with a GL context current.
void runHostHabits(Checks& c, const PluginEntry& plugin, const HabitPlatform& platform);

// The settings under which a picture depends on nothing but the input and the parameters: no grain
// or shake (they move with the clock), the same pattern on every hit.
void steadySettings(FfglHost& host, void* fx, const std::vector<ParamInfo>& params);

}  // namespace splx
