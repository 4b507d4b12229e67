// The command line the Windows tool hands to CreateProcessW, read back the way the C runtime of
// the child reads it: every argument comes back byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "splinterix-render/platform/command_line.h"

namespace splx::test {
namespace {

// The C runtime's rules for the arguments after the program's name: blanks part arguments outside
// quotes; 2n backslashes and a quote are n backslashes and a quote that opens or closes; 2n+1
// backslashes and a quote are n backslashes and a literal quote; other backslashes are literal.
std::vector<std::string> parseArguments(const std::string& line, std::size_t from) {
    std::vector<std::string> args;
    std::size_t i = from;
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) return args;
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
            if (i < line.size() && line[i] == '"') {
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2) {
                    arg += '"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg += '"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(backslashes, '\\');
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg += line[i++];
            }
        }
        args.push_back(arg);
    }
}

TEST(WindowsCommandLine, EveryArgumentComesBackWhole) {
    const std::vector<std::string> args = {
        "",  // an empty value (-metadata comment=)
        "plain",
        "two words",
        "tab\there",
        "new\nline",
        "say \"cheese\"",
        "\"",
        "\\\"",
        "C:\\Program Files\\",  // a trailing backslash before the closing quote
        "\\\\server\\share\\clips\\",
        "\\\\server\\share\\Größe 🎬\\ünï.mp4",
        "C:/mixed\\slashes/a b",
        "back\\\\\\\"slash",
        "-i",
        "title=\"A \\\\\" B\"",
    };
    std::vector<std::string> argv = {"C:\\Program Files\\ffmpeg\\bin\\ffmpeg.exe"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string line = windowsCommandLine(argv);
    const std::string program = "\"" + argv[0] + "\"";
    ASSERT_EQ(line.substr(0, program.size()), program);
    EXPECT_EQ(parseArguments(line, program.size()), args) << line;
}

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
    struct Case {
        std::string arg, written;
    } cases[] = {
        {"-hide_banner", "-hide_banner"},
        {"C:\\clips\\a.mp4", "C:\\clips\\a.mp4"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"a\\b c\\", "\"a\\b c\\\\\""},
        {"q\"", "\"q\\\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(windowsCommandLine({"p", c.arg}), "\"p\" " + c.written) << c.arg;
}

}  // namespace
}  // namespace splx::test
