// A bundle whose one export throws and catches inside itself: linked the way the plug-in is, it
// shows whether the linked module keeps what a throw needs to reach its catch (unwind entries for
// every frame in between, the personality routine and the exception table).
#include <stdexcept>

namespace {

[[gnu::noinline]] int checked(int n) {
    if (n > 0) throw std::runtime_error("probe");
    return n;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int splx_unwind_probe(int n) {
    try {
        return checked(n);
    } catch (const std::exception&) {
        return -1;
    }
}
