// A queue of renders: one a line of a jobs file, each with the options of a command line, run one
// after another in this process, and one summary at the end.
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "headless/core_library.h"
#include "headless/part_file.h"
#include "splinterix-render/commands/jobs.h"
#include "splinterix-render/commands/render.h"
#include "splinterix-render/drive/input.h"
#include "splinterix-render/drive/session.h"
#include "splinterix-render/platform/files.h"
#include "splinterix-render/request/messages.h"
#include "splinterix-render/write/job_record.h"
#include "splinterix-render/write/output.h"
#include "splinterix-render/write/output_files.h"

namespace splx {

namespace {

// A jobs file is a page of text, like a settings file.
constexpr std::size_t kMaxJobsBytes = 1 << 20;

// The output a job writes first (a sequence's first frame), to compare with its inputs.
std::string firstOutputFile(const RenderOptions& o) {
    if (!o.target.is(OutputKind::PngSequence)) return o.output;
    return o.target.pattern.name(o.rangeFirst >= 0 ? o.rangeFirst + 1 : 1);
}

// Every file a job's output may write: a sequence without --range any of its numbers.
OutputFiles outputFilesOf(const RenderOptions& o) {
    if (!o.target.is(OutputKind::PngSequence)) return OutputFiles(o.output);
    const SequencePattern& pattern = o.target.pattern;
    return o.rangeFirst >= 0 ? OutputFiles(pattern, o.rangeFirst + 1, o.rangeLast + 1)
                             : OutputFiles(pattern, 1, INT_MAX);
}

// The files a job reads, each with what it is to the job.
std::vector<std::pair<std::string, std::string>> filesReadBy(const RenderOptions& o) {
    std::vector<std::pair<std::string, std::string>> read;
    if (isSequenceInput(o.input))
        for (const std::string& picture : sequencePictures(o.input)) read.emplace_back(picture, "its input");
    else if (!o.input.empty() && o.input != "-")
        read.emplace_back(o.input, "its input");
    const std::pair<const std::string*, const char*> others[] = {
        {&o.audio, "its sound"}, {&o.slices, "its slices file"}, {&o.font, "its captions' font"}};
    for (const auto& [path, what] : others)
        if (!path->empty()) read.emplace_back(*path, what);
    for (const std::string& file : o.settingsFiles) read.emplace_back(file, "its --settings file");
    return read;
}

}  // namespace

bool splitJobLine(const std::string& line, std::vector<std::string>& words, std::string& error) {
    words.clear();
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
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

bool jobIsDone(const RenderOptions& o, const std::string& request) {
    FileStamp output, input;
    const std::string first = firstOutputFile(o);
    if (!fileStamp(first, output)) return false;
    // Made by another command, or by this job when it asked for something else.
    if (const JobRecord record = compareJobRecord(first, request); record != JobRecord::Same) {
        note(first +
             (record == JobRecord::Missing ? " has no record of the job that made it"
                                           : " was made with other options or by another version") +
             "; it is rendered again");
        return false;
    }
    std::vector<std::string> inputs = {o.input, o.audio, o.slices, o.font};
    inputs.insert(inputs.end(), o.settingsFiles.begin(), o.settingsFiles.end());
    for (const std::string& path : inputs)
        if (!path.empty() && (!fileStamp(path, input) || !input.before(output))) return false;
    return true;
}

namespace {

struct Job {
    int line = 0;
    std::vector<std::string> words;
    bool parsed = false;
    std::string error;  // why the line is no command line
    RenderOptions options;
    std::string request;  // what it asks for, as its record holds it

    bool isRender() const { return options.command == Command::Render; }
};

// Refused before the first job: two jobs that write one file, or a job that writes a file
// another job reads. (A job's own output and input are its own render's to refuse.)
int checkJobsReplaceNothing(const std::string& jobsFile, const std::vector<Job>& jobs) {
    std::vector<std::size_t> renders;
    std::vector<OutputFiles> outputs;
    std::vector<std::vector<std::pair<std::string, std::string>>> reads;
    for (std::size_t k = 0; k < jobs.size(); ++k)
        if (jobs[k].parsed && jobs[k].isRender() && !jobs[k].options.output.empty()) {
            renders.push_back(k);
            outputs.push_back(outputFilesOf(jobs[k].options));
            reads.push_back(filesReadBy(jobs[k].options));
        }
    const auto line = [&](std::size_t r) { return std::to_string(jobs[renders[r]].line); };
    const auto output = [&](std::size_t r) { return jobs[renders[r]].options.output; };
    for (std::size_t a = 0; a < renders.size(); ++a)
        for (std::size_t b = 0; b < renders.size(); ++b) {
            if (a == b) continue;
            if (a < b && outputs[a].overlaps(outputs[b]))
                return usage(jobsFile + " lines " + line(a) + " and " + line(b) + " write the same output (" +
                             output(a) + (output(a) == output(b) ? "" : ", " + output(b)) +
                             "); give each job its own");
            for (const auto& [file, what] : reads[b])
                if (!outputs[a].writes(file).empty())
                    return usage(jobsFile + " line " + line(a) + " writes " + file + ", which line " +
                                 line(b) + " reads (" + what + "); name another output");
        }
    return 0;
}

}  // namespace

int jobsCommand(const RenderOptions& o) {
    std::string text;
    if (fx::readWholeFile(o.jobs, text, kMaxJobsBytes) != fx::ReadResult::ok)
        return fail("--jobs: cannot read " + o.jobs + " (a jobs file is at most 1 MiB)");
    std::vector<Job> jobs;
    std::size_t from = 0;
    for (int line = 1; from < text.size(); ++line) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        Job job;
        job.line = line;
        std::string error;
        if (!splitJobLine(text.substr(from, end - from), job.words, error))
            return usage(o.jobs + " line " + std::to_string(line) + ": " + error);
        from = end + 1;
        if (!job.words.empty()) jobs.push_back(std::move(job));
    }
    if (jobs.empty()) return usage(o.jobs + " holds no job");

    // Every line is read before the first job: the options of the jobs command come first, a
    // job's own follow them and win.
    for (Job& job : jobs) {
        std::vector<std::string> words = {"splinterix-render"};
        words.insert(words.end(), o.jobWords.begin(), o.jobWords.end());
        words.insert(words.end(), job.words.begin(), job.words.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        job.parsed = parseCommandLine(int(argv.size()), argv.data(), job.options, job.error);
        job.request = jobRequest(std::vector<std::string>(words.begin() + 1, words.end()));
    }
    if (const int status = checkJobsReplaceNothing(o.jobs, jobs)) return status;

    int written = 0, skipped = 0;
    std::vector<std::string> failed;
    for (std::size_t k = 0; k < jobs.size() && !interrupted(); ++k) {
        const Job& job = jobs[k];
        const RenderOptions& options = job.options;
        const std::string where = o.jobs + " line " + std::to_string(job.line);
        std::fprintf(stderr, "splinterix-render: job %zu of %zu (%s)\n", k + 1, jobs.size(), where.c_str());
        int status = 0;
        if (!job.parsed) {
            status = usage(where + ": " + job.error);
        } else if (const std::string listing = listingCommand(options); !listing.empty()) {
            status = usage(where + ": " + listing + " is a command of its own; a job is one render");
        } else if (o.skipDone && jobIsDone(options, job.request)) {
            std::printf("skipped %s (newer than its inputs, made by this job)\n", options.output.c_str());
            ++skipped;
            continue;
        } else {
            status = renderCommand(options);
            // What made the file, for a later --skip-done; without it the job is rendered again.
            std::string error;
            if (status == 0 && !writeJobRecord(firstOutputFile(options), job.request, error)) {
                std::error_code ignored;
                std::filesystem::remove(utf8Path(jobRecordPath(firstOutputFile(options))), ignored);
                note("no record of how " + options.output + " was made (" + error +
                     "); --skip-done renders it again");
            }
        }
        std::fflush(stdout);
        if (status == 0)
            ++written;
        else
            failed.push_back(where + (options.output.empty() ? "" : " (" + options.output + ")"));
    }
    const std::size_t notRun = jobs.size() - std::size_t(written + skipped) - failed.size();
    std::printf("jobs: %d written, %d skipped, %zu failed%s\n", written, skipped, failed.size(),
                notRun ? (", " + std::to_string(notRun) + " not run (interrupted)").c_str() : "");
    for (const std::string& f : failed) std::printf("  failed: %s\n", f.c_str());
    return failed.empty() && notRun == 0 ? 0 : kExitFailure;
}

}  // namespace splx
