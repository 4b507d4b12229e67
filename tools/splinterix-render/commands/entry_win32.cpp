// Windows hands a program its arguments in UTF-16 (wmain); the tool works in UTF-8 throughout and
// turns paths back into UTF-16 only at the system's calls.
#include <string>
#include <vector>

#include "slices/fs.h"
#include "splinterix-render/commands/main.h"

int wmain(int argc, wchar_t** wargv) {
    std::vector<std::string> args;
    args.reserve(std::size_t(argc));
    for (int i = 0; i < argc; ++i) args.push_back(fx::toUtf8(wargv[i]));
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return splx::toolMain(argc, argv.data());
}
