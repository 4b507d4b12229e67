// One load of a slice source: find the host file in use, read it when it changed, publish the
// result. Runs on a reader (or the caller of serveOnce), without the service lock; the file calls
// may wait for long, which holds up this source only.
#include "slices/discovery.h"
#include "slices/screen_setup.h"
#include "slices/slice_service.h"
#include "slices/slice_source.h"

namespace fx {
namespace {

// What a failed read says, and whether it is said at once (a path that is no regular file stays
// so) or only when it repeats with the same stamp (a file caught mid-save has a new one by then).
struct ReadProblem {
    const char* text;
    bool atOnce;
};

ReadProblem problemOf(ReadResult result) {
    switch (result) {
    case ReadResult::notRegular:
        return {"not a regular file (a folder, pipe or device); this layer breaks the whole view", true};
    case ReadResult::tooLarge:
        static_assert(kMaxPresetBytes == 48u << 20, "the text below names the limit");
        return {"cannot be read (larger than 48 MiB)", false};
    default: return {"cannot be read", false};
    }
}

}  // namespace

void SliceService::load(SliceSource& source) {
    SourceLoadState& state = source.load;
    bool forced = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        forced = source.shared.reloadRequested;
        source.shared.reloadRequested = false;
    }

    std::string target;
    std::int64_t stamp = 0;
    if (!source.path.empty()) {
        target = source.path;
        stamp = env_.stamp(target);
    } else {
        findHostFile(env_, state.discovery, target, stamp);
    }

    if (!forced && target == state.loadedPath && stamp == state.loadedStamp) return;

    auto set = std::make_shared<SliceSet>();
    if (!target.empty() && stamp != 0) {
        std::string text;
        const ReadResult read = env_.read(target, text, kMaxPresetBytes);
        if (read != ReadResult::ok) {
            // Keep the current set and try again next cycle.
            const ReadProblem problem = problemOf(read);
            noteProblem(source, target, stamp, problem.text, problem.atOnce);
            return;
        }
        if (!readScreenSetup(text, *set)) {
            noteProblem(source, target, stamp, "not a screen setup", false);
            return;
        }
        set->sourcePath = target;
    } else if (!source.path.empty()) {
        noteProblem(source, target, stamp, "cannot be read (no such file)", true);
    }
    if (stamp != 0) state.failedStamp = -1;  // loaded: a later failure of this version is new
    publish(source, std::move(set), target, stamp);
}

}  // namespace fx
