// splinterix-render: the effect over pictures and videos, driven through plugMain like a VJ host.
#include <cstdio>
#include <string>

#include "splinterix-render/options.h"
#include "splinterix-render/render.h"

// Parses the command line into one RenderOptions and hands it to a single command, whose result is
// the exit code.
int main(int argc, char** argv) {
    splx::RenderOptions options;
    std::string error;
    if (!splx::parseCommandLine(argc, argv, options, error)) {
        std::fprintf(stderr, "splinterix-render: %s\n", error.c_str());
        return splx::kExitUsage;
    }
    if (options.help) {
        std::fputs(splx::kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("splinterix-render %s\n", SPLX_VERSION);
        return 0;
    }
    // VideoWriter::finish asks interrupted() before it commits a file, so the handlers go in ahead
    // of every command.
    splx::installInterruptHandlers();
    // The first match wins: with listParams and check both set, check is ignored.
    if (options.listParams) return splx::listParamsCommand(options);
    if (!options.listSlices.empty()) return splx::listSlicesCommand(options);
    if (options.check) return splx::checkCommand(options);
    return splx::renderCommand(options);
}
