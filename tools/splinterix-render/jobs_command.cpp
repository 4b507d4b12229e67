// A queue of renders: one a line of a jobs file, each with the options of a command line, run one
// after another in this process, and one summary at the end.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "headless/core_library.h"
#include "splinterix-render/jobs.h"
#include "splinterix-render/messages.h"
#include "splinterix-render/output.h"
#include "splinterix-render/render.h"
#include "splinterix-render/session.h"

namespace splx {

namespace {

// A jobs file is a page of text, like a settings file.
constexpr std::size_t kMaxJobsBytes = 1 << 20;

// False for an empty path as well as for a file that cannot be looked up, so `when` counts only
// after true.
bool modifiedAt(const std::string& path, timespec& when) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0) return false;
    when = st.st_mtim;
    return true;
}

// Strictly earlier: two equal times are not before one another, whichever way round they are
// given.
bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The output a job writes first (a sequence's first frame), to compare with its inputs.
std::string firstOutputFile(const RenderOptions& o) {
    OutputKind kind{};
    std::string ignored;
    if (!outputKindOf(o.output, kind, ignored) || kind != OutputKind::PngSequence) return o.output;
    SequencePattern pattern;
    if (!parseSequencePattern(o.output, pattern, ignored)) return o.output;
    // rangeFirst counts from 0 and file names from 1: a range starting at frame 9 begins with file
    // 10. Negative means no range, so file 1.
    return pattern.name(o.rangeFirst >= 0 ? o.rangeFirst + 1 : 1);
}

}  // namespace

// Splits roughly as a shell does, but expands nothing. Quotes join what they touch: a"b c"d is the
// one word ab cd. On false, `words` may hold the words before the open quote.
bool splitJobLine(const std::string& line, std::vector<std::string>& words, std::string& error) {
    words.clear();
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // The carriage return counts as a blank, so a file with Windows line ends leaves none on
        // the last word.
        if (c == ' ' || c == '\t' || c == '\r') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else if (c == '#' && !inWord) {
            break;  // a comment to the end of the line
        } else if (c == '\'' || c == '"') {
            const std::size_t close = line.find(c, i + 1);
            if (close == std::string::npos) {
                error = std::string("a ") + (c == '"' ? "double" : "single") + " quote is not closed";
                return false;
            }
            // Taken as it stands, backslashes too. Setting inWord even for "" lets an empty pair
            // of quotes give an empty word, which is how an option gets an empty value.
            word += line.substr(i + 1, close - i - 1);
            inWord = true;
            i = close;
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return true;
}

// Holds when the first output file is there and strictly newer than every input named. An input
// that is missing or has the same time makes the answer false, so the job is run and not skipped.
bool jobIsDone(const RenderOptions& o) {
    timespec output{}, input{};
    if (!modifiedAt(firstOutputFile(o), output)) return false;
    std::vector<std::string> inputs = {o.input, o.audio, o.slices, o.font};
    inputs.insert(inputs.end(), o.settingsFiles.begin(), o.settingsFiles.end());
    for (const std::string& path : inputs)
        if (!path.empty() && (!modifiedAt(path, input) || !before(input, output))) return false;
    return true;
}

int jobsCommand(const RenderOptions& o, const std::vector<std::string>& common) {
    std::string text;
    if (fx::readWholeFile(o.jobs, text, kMaxJobsBytes) != fx::ReadResult::ok)
        return fail("--jobs: cannot read " + o.jobs + " (a jobs file is at most 1 MiB)");
    struct Job {
        int line;
        std::vector<std::string> words;
    };
    // The whole file is split before the first job runs, so an open quote on the last line stops
    // the queue before anything is rendered. Options are parsed later, job by job, and a wrong one
    // fails only its own job.
    std::vector<Job> jobs;
    std::size_t from = 0;
    // Blank and comment lines give no job but still count, so messages name the line an editor
    // shows.
    for (int line = 1; from < text.size(); ++line) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        Job job{line, {}};
        std::string error;
        if (!splitJobLine(text.substr(from, end - from), job.words, error))
            return usage(o.jobs + " line " + std::to_string(line) + ": " + error);
        from = end + 1;
        if (!job.words.empty()) jobs.push_back(std::move(job));
    }
    if (jobs.empty()) return usage(o.jobs + " holds no job");

    int written = 0, skipped = 0;
    std::vector<std::string> failed;
    for (std::size_t k = 0; k < jobs.size() && !interrupted(); ++k) {
        const Job& job = jobs[k];
        // The options of the jobs command come first: a job's own follow them and win.
        std::vector<std::string> words = {"splinterix-render"};
        words.insert(words.end(), common.begin(), common.end());
        words.insert(words.end(), job.words.begin(), job.words.end());
        // These point into the strings of `words`, which must not change or grow until the command
        // line is parsed.
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        const std::string where = o.jobs + " line " + std::to_string(job.line);
        std::fprintf(stderr, "splinterix-render: job %zu of %zu (%s)\n", k + 1, jobs.size(), where.c_str());
        RenderOptions options;
        std::string error;
        int status = 0;
        if (!parseCommandLine(int(argv.size()), argv.data(), options, error)) {
            status = usage(where + ": " + error);
        } else if (const std::string listing = listingCommand(options); !listing.empty()) {
            status = usage(where + ": " + listing + " is a command of its own; a job is one render");
        } else if (o.skipDone && jobIsDone(options)) {
            std::printf("skipped %s (newer than its inputs)\n", options.output.c_str());
            ++skipped;
            continue;
        } else {
            status = renderCommand(options);
        }
        // stdout may be buffered when it goes to a file; flushing after each job keeps its lines
        // ahead of the next job's.
        std::fflush(stdout);
        if (status == 0)
            ++written;
        else
            failed.push_back(where + (options.output.empty() ? "" : " (" + options.output + ")"));
    }
    // Each job begun lands in exactly one of the three counts, so a remainder means the loop was
    // interrupted: of 5 jobs with 2 written, 1 skipped and 1 failed, 1 was not run.
    const std::size_t notRun = jobs.size() - std::size_t(written + skipped) - failed.size();
    std::printf("jobs: %d written, %d skipped, %zu failed%s\n", written, skipped, failed.size(),
                notRun ? (", " + std::to_string(notRun) + " not run (interrupted)").c_str() : "");
    for (const std::string& f : failed) std::printf("  failed: %s\n", f.c_str());
    // Skipped jobs count as success; a failed job or one never begun does not.
    return failed.empty() && notRun == 0 ? 0 : kExitFailure;
}

}  // namespace splx
