// The slice worker with a full table of sources and nothing changed: what one cycle costs in
// time and in file-system calls, per source. Sixteen instances on files of their own; then
// fifteen and one on the host's own setup (a Documents tree with a preferences file and 10 presets).
// Usage: slice_sources_bench [--cycles N]
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "slices/slice_service.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<long> gStamps{0}, gReads{0}, gListings{0}, gDocuments{0};

fx::SliceEnvironment countingEnvironment() {
    fx::SliceEnvironment env;
    env.worker = false;  // the cycles run here, one at a time
    env.documents = [] {
        ++gDocuments;
        return fx::documentsFolder();
    };
    env.stamp = [](const std::string& path) {
        ++gStamps;
        return fx::fileStamp(path);
    };
    env.read = [](const std::string& path, std::string& out, std::size_t limit) {
        ++gReads;
        return fx::readWholeFile(path, out, limit);
    };
    env.list = [](const std::string& folder, std::string_view suffix) {
        ++gListings;
        return fx::listFilesWithSuffix(folder, suffix);
    };
    return env;
}

void write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string setupText(int n) {
    return "<ScreenSetup name=\"ScreenSetup\"><screens><Screen name=\"S\"><layers><Slice><Params "
           "name=\"Common\">"
           "<Param name=\"Name\" value=\"s" +
           std::to_string(n) +
           "\"/></Params><InputRect><v x=\"0\" y=\"0\"/>"
           "<v x=\"10\" y=\"0\"/><v x=\"10\" y=\"10\"/><v x=\"0\" "
           "y=\"10\"/></InputRect></Slice></layers></Screen>"
           "</screens></ScreenSetup>";
}

// Sixteen handles, on files of their own and, with discovery, the last on the host's own setup;
// loads them, then times `cycles` unchanged cycles. False when an unchanged cycle read a file.
bool measure(const std::string& root, bool discovery, int cycles) {
    fx::SliceService service(countingEnvironment());
    std::vector<std::unique_ptr<fx::SliceHandle>> handles;
    for (std::size_t i = 0; i < fx::kMaxSliceSources; ++i) {
        std::string path;
        if (!discovery || i + 1 < fx::kMaxSliceSources) {
            path = root + "/layer " + std::to_string(i) + ".xml";
            write(path, setupText(int(i)));
        }
        handles.push_back(std::make_unique<fx::SliceHandle>(service.acquire()));
        handles.back()->use(path, false);
    }
    gStamps = gReads = gListings = gDocuments = 0;
    service.serveOnce();  // loads all sixteen
    const long loaded = gReads.load();

    gStamps = gReads = gListings = gDocuments = 0;
    const auto start = Clock::now();
    for (int c = 0; c < cycles; ++c) service.serveOnce();
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / cycles;
    const double stamps = double(gStamps.load()) / cycles;

    std::printf("%zu sources (%s), nothing changed, %d cycles; the first cycle read %ld files\n",
                service.sourceCount(), discovery ? "15 files, 1 discovery with 10 presets" : "16 files",
                cycles, loaded);
    std::printf("  one cycle: %.1f us, %.2f us per source\n", us, us / double(fx::kMaxSliceSources));
    std::printf(
        "  attribute queries per cycle: %.1f (%.2f per source); folder listings %.1f, Documents "
        "lookups %.1f, files read %ld\n",
        stamps, stamps / double(fx::kMaxSliceSources), double(gListings.load()) / cycles,
        double(gDocuments.load()) / cycles, gReads.load());
    return gReads.load() == 0 && service.sourceCount() == fx::kMaxSliceSources;
}

}  // namespace

int main(int argc, char** argv) {
    int cycles = 2000;
    if (argc == 3 && std::strcmp(argv[1], "--cycles") == 0) cycles = std::atoi(argv[2]);

    char pattern[] = "/tmp/splx-sources-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::string root = pattern;
    const std::string arena = root + "/Documents/Resolume Arena";
    write(arena + "/Preferences/AdvancedOutput.xml", setupText(100));
    for (int i = 0; i < 10; ++i)
        write(arena + "/Presets/Advanced Output/preset " + std::to_string(i) + ".xml", setupText(i));
    ::setenv("HOME", root.c_str(), 1);
    ::unsetenv("XDG_DOCUMENTS_DIR");

    std::printf("slice worker cycles with a full table of sources\n");
    bool ok = measure(root, false, cycles);
    ok = measure(root, true, cycles) && ok;
    std::filesystem::remove_all(root);
    std::printf("%s\n", ok ? "within targets (an unchanged cycle reads no file)" : "TARGET MISSED");
    return ok ? 0 : 1;
}
