#pragma once
// Everything the slice service reaches outside the process: the file system and the clock. Tests
// and benchmarks put counting, blocking or failing ones in.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "slices/fs.h"

namespace fx {

// A source nobody drew from for this long is dropped, with its set and its discovery state.
inline constexpr std::chrono::seconds kSourceDropAge{10};

struct SliceEnvironment {
    std::string (*documents)() = &documentsFolder;
    std::int64_t (*stamp)(const std::string& path) = &fileStamp;
    ReadResult (*read)(const std::string& path, std::string& out, std::size_t limit) = &readWholeFile;
    std::vector<std::string> (*list)(const std::string& folder,
                                     std::string_view suffix) = &listFilesWithSuffix;
    // The clock behind source ages and behind how long a load has been waiting (not behind the
    // threads' own waits).
    std::chrono::steady_clock::time_point (*now)() = [] { return std::chrono::steady_clock::now(); };
    std::chrono::steady_clock::duration dropAge = kSourceDropAge;
    // False: no threads; loads run on the caller's thread when serveOnce is called (tests,
    // benchmarks).
    bool worker = true;
};

}  // namespace fx
