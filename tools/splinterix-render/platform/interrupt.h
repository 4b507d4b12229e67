#pragma once
// How a render learns that it should stop: SIGINT, SIGTERM, SIGHUP (the terminal went away) and
// SIGPIPE (its output's reader went away) set one flag; the render stops after the frame in hand
// and removes what it wrote.

namespace splx {

void installInterruptHandlers();
// True once one of those signals arrived. Any thread may ask.
bool interrupted();

}  // namespace splx
