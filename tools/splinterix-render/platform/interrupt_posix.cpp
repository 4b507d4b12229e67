#include "splinterix-render/platform/interrupt.h"

#include <signal.h>

#include <atomic>

namespace splx {

namespace {

// Written by the signal handler, so it is a lone lock-free flag.
std::atomic<bool> interruptFlag{false};

void onInterrupt(int) { interruptFlag.store(true); }

}  // namespace

bool interrupted() { return interruptFlag.load(); }

void installInterruptHandlers() {
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    // A pipe to ffmpeg that breaks is no interruption: Subprocess::write holds that SIGPIPE back.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(sig, &sa, nullptr);
}

}  // namespace splx
