#pragma once
// The queue of renders (--jobs FILE): its lines split into words as a shell splits them ('...',
// "...", a backslash, # for a comment), and whether a job's output is already newer than its inputs.

#include <string>
#include <vector>

#include "splinterix-render/request/options.h"

namespace splx {

// False with a message for an unclosed quote.
bool splitJobLine(const std::string& line, std::vector<std::string>& words, std::string& error);

// True when the job's output (a sequence's first frame) is newer than every file it reads and the
// record beside it says this job made it: the same request (jobRequest) and the same version.
bool jobIsDone(const RenderOptions& options, const std::string& request);

// Renders every job of options.jobs; each takes the options of the command line (jobWords) before
// its own line's. 0 when every job was written or skipped, else 1 (2 for a malformed jobs file).
int jobsCommand(const RenderOptions& options);

}  // namespace splx
