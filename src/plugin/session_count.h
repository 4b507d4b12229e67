#pragma once
// Who still uses a library in the host's session. Hosts say it in different orders, and every one
// of them occurs:
//   - initialise once, instances made and released, deinitialise after the last instance;
//   - initialise and deinitialise once per instance, the deinitialise of one instance sent while
//     others still draw;
//   - instances made before the first initialise.
// A deinitialise asks for the session to end; it ends when no initialise is left unanswered and no
// instance lives, which may be at that deinitialise or at a later release. A library that never
// hears a deinitialise keeps its session however often its instances come and go. Any thread.

#include <mutex>

namespace fx {

class SessionCount {
public:
    void initialised();
    void instanceMade();
    // Each answers true when the session ends with this call: the caller then ends it, once.
    bool deinitialised();
    bool instanceReleased();

private:
    bool endsNow();  // with lock_ held

    std::mutex lock_;
    int initialised_ = 0;
    int instances_ = 0;
    bool endAsked_ = false;
};

}  // namespace fx
