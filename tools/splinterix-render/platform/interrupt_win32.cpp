#include "splinterix-render/platform/interrupt.h"

#include <windows.h>

#include <atomic>

namespace splx {

namespace {

// Set on the console's own thread, which Windows starts for each event: a lone lock-free flag.
std::atomic<bool> interruptFlag{false};

// Ctrl-C, Ctrl-Break, the console window closed, the user logging off or the machine shutting
// down: each is the render's SIGINT. For a closed window Windows ends the process once this
// returns, so the main thread is given a moment to stop and remove its parts first.
BOOL WINAPI onConsoleEvent(DWORD event) {
    interruptFlag.store(true);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        constexpr DWORD kCleanupMs = 4000;  // Windows allows about 5 s before it ends the process
        Sleep(kCleanupMs);
    }
    return TRUE;
}

}  // namespace

bool interrupted() { return interruptFlag.load(); }

void installInterruptHandlers() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

}  // namespace splx
