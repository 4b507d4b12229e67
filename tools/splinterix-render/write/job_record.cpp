#include "splinterix-render/write/job_record.h"

#include <filesystem>

#include "headless/core_library.h"
#include "headless/part_file.h"
#include "splinterix-render/platform/files.h"

namespace splx {

namespace {

constexpr const char* kRecordEnding = ".splinterix-job";
// A record is a few lines; anything longer is not one.
constexpr std::size_t kMaxRecordBytes = 1 << 16;
// The options that change how a render speaks, not what it writes.
constexpr const char* kNeutralFlags[] = {"--verbose"};
constexpr const char* kNeutralValues[] = {"--progress"};

// A word on a line of its own: backslashes and line breaks escaped.
std::string escaped(const std::string& word) {
    std::string out;
    for (char c : word) {
        if (c == '\\' || c == '\n') out += '\\';
        out += c == '\n' ? 'n' : c;
    }
    return out;
}

// The record's text for `request` and the output file as it is now; empty when it is not there.
std::string recordText(const std::string& outputFile, const std::string& request) {
    FileStamp st;
    if (!fileStamp(outputFile, st)) return {};
    return "# splinterix-render job record: how the file beside it was made, for --skip-done\n" + request +
           "file " + std::to_string(st.identity.device) + " " + std::to_string(st.identity.file) + " " +
           std::to_string(st.size) + " " + std::to_string(st.seconds) + "." + std::to_string(st.nanoseconds) +
           "\n";
}

}  // namespace

std::string jobRequest(const std::vector<std::string>& words) {
    std::string text = "version " SPLX_VERSION "\n";
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        bool neutral = false;
        for (const char* flag : kNeutralFlags) neutral = neutral || w == flag;
        for (const char* option : kNeutralValues) {
            if (w == option) {
                neutral = true;
                ++i;  // and its value
            }
            neutral = neutral || w.starts_with(std::string(option) + "=");
        }
        if (w == "--") {
            for (; i < words.size(); ++i) text += "word " + escaped(words[i]) + "\n";
            break;
        }
        if (!neutral) text += "word " + escaped(w) + "\n";
    }
    return text;
}

std::string jobRecordPath(const std::string& outputFile) {
    const std::filesystem::path path = utf8Path(outputFile);
    return utf8Of(path.parent_path() / utf8Path("." + utf8Of(path.filename()) + kRecordEnding));
}

bool writeJobRecord(const std::string& outputFile, const std::string& request, std::string& error) {
    const std::string text = recordText(outputFile, request);
    if (text.empty()) {
        error = "cannot read " + outputFile + " back";
        return false;
    }
    PartFile part;
    return part.create(jobRecordPath(outputFile), error) && part.write(text.data(), text.size(), error) &&
           part.commit(error);
}

JobRecord compareJobRecord(const std::string& outputFile, const std::string& request) {
    std::string text;
    if (fx::readWholeFile(jobRecordPath(outputFile), text, kMaxRecordBytes) != fx::ReadResult::ok)
        return JobRecord::Missing;
    return text == recordText(outputFile, request) ? JobRecord::Same : JobRecord::Other;
}

}  // namespace splx
