#include "plugin/unload.h"

#include <mutex>

namespace fx {
namespace {

// Constant-initialised, so a hook added during another file's static start-up finds them ready.
std::mutex gHookLock;
void (*gHooks[kMaxUnloadHooks])() = {};
int gHookCount = 0;

}  // namespace

bool runAtUnload(void (*hook)()) {
    std::lock_guard<std::mutex> lock(gHookLock);
    for (int i = 0; i < gHookCount; ++i)
        if (gHooks[i] == hook) return true;
    if (!hook || gHookCount == kMaxUnloadHooks) return false;
    gHooks[gHookCount++] = hook;
    return true;
}

void runUnloadHooks() {
    void (*hooks[kMaxUnloadHooks])() = {};
    int count = 0;
    {
        // Copied out: a hook may wait seconds (a worker's stop) and must not hold this lock.
        std::lock_guard<std::mutex> lock(gHookLock);
        count = gHookCount;
        for (int i = 0; i < count; ++i) hooks[i] = gHooks[i];
    }
    for (int i = 0; i < count; ++i) hooks[i]();
}

}  // namespace fx
