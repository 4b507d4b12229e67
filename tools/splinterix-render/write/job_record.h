#pragma once
// The record a job of a queue leaves beside its output (".NAME.splinterix-job"): what the job
// asked for (the tool's version and its words) and which file it wrote, so that --skip-done skips
// only a file this very job made.

#include <string>
#include <vector>

namespace splx {

// What a job asks for: the words of its command line (the --jobs command line's, then its
// line's), less those that change nothing in the file (--progress, --verbose).
std::string jobRequest(const std::vector<std::string>& words);

// The record beside the file an output writes first.
std::string jobRecordPath(const std::string& outputFile);

// Writes the record of `request` for the output file just written, whole or not at all.
bool writeJobRecord(const std::string& outputFile, const std::string& request, std::string& error);

// Whether the record beside `outputFile` says it was written for `request` and is still that file.
enum class JobRecord { Same, Missing, Other };
JobRecord compareJobRecord(const std::string& outputFile, const std::string& request);

}  // namespace splx
