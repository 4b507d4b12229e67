#pragma once
// Work the plug-in must do before the host unloads it, registered by the parts that need it
// (for example stopping a background thread), so the entry point names none of them.

namespace fx {

// Adds hook to the unload list (kept for the life of the module; at most kMaxUnloadHooks, each
// added once). Any thread. True when the hook is on the list.
inline constexpr int kMaxUnloadHooks = 8;
bool runAtUnload(void (*hook)());

// Runs every hook in the order added. Called by the host's deinitialise request.
void runUnloadHooks();

}  // namespace fx
