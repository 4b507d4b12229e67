// splinterix-render: the effect over pictures and videos, driven through plugMain like a VJ host.
// The program's entry is the platform's (entry_posix.cpp: main, entry_win32.cpp: wmain); both
// hand UTF-8 arguments to toolMain.
#include "splinterix-render/commands/main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "splinterix-render/commands/jobs.h"
#include "splinterix-render/commands/render.h"
#include "splinterix-render/platform/streams.h"
#include "splinterix-render/request/options.h"

namespace {

// A command whose answer could not be written (a full disk) has failed. A reader that went away
// (`| head -1`) took what it wanted: that ends quietly, with the command's own status.
int flushed(int status) {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    if (errno == EPIPE || splx::standardOutputReaderGone()) return status;
    std::fprintf(stderr, "splinterix-render: cannot write the standard output: %s\n",
                 errno ? std::strerror(errno) : "write error");
    return status == 0 ? splx::kExitFailure : status;
}

// --jobs: the other options of the command line go to every job.
int jobs(const splx::RenderOptions& options) {
    if (!options.input.empty() || !options.output.empty()) {
        std::fprintf(stderr, "splinterix-render: --jobs: each job names its input and output in the file\n");
        return splx::kExitUsage;
    }
    return splx::jobsCommand(options);
}

int run(int argc, char** argv) {
    splx::RenderOptions options;
    std::string error;
    if (!splx::parseCommandLine(argc, argv, options, error)) {
        std::fprintf(stderr, "splinterix-render: %s\n", error.c_str());
        return splx::kExitUsage;
    }
    using splx::Command;
    if (options.command == Command::Help) {
        std::fputs(splx::usageText().c_str(), stdout);
        return 0;
    }
    if (options.command == Command::Version) {
        std::printf("splinterix-render %s\n", SPLX_VERSION);
        return 0;
    }
    splx::installInterruptHandlers();
    switch (options.command) {
    case Command::Jobs: return jobs(options);
    case Command::ListParams: return splx::listParamsCommand(options);
    case Command::ListSlices: return splx::listSlicesCommand(options);
    case Command::ListGpus: return splx::listGpusCommand();
    case Command::Check: return splx::checkCommand(options);
    case Command::Help:
    case Command::Version:
    case Command::Render: break;
    }
    return splx::renderCommand(options);
}

}  // namespace

int splx::toolMain(int argc, char** argv) { return flushed(run(argc, argv)); }
