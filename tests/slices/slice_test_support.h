#pragma once
// Helpers shared by the slice tests: temporary folder trees, files with chosen stamps, and small
// screen-setup texts.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace splx_test {

// A fresh folder that is removed again at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "splx-slices-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& part) const { return path_ + "/" + part; }

private:
    std::string path_;
};

// Writes text to path (creating its folders); when seconds is not 0, sets its modification time
// to that many seconds after the epoch, so tests control the order of stamps exactly.
inline void writeFile(const std::string& path, const std::string& text, long seconds = 0) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    if (seconds != 0) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
}

// Points HOME at home and clears XDG_DOCUMENTS_DIR, so discovery looks only inside home.
inline void useHome(const std::string& home) {
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DOCUMENTS_DIR");
}

// Polls condition until it holds or the timeout passes; true when it held.
inline bool waitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A screen setup with one screen whose layers element holds the given text.
inline std::string setupWithLayers(const std::string& layers, const std::string& extra = "") {
    return "<ScreenSetup name=\"ScreenSetup\">" + extra + "<screens><Screen name=\"S\"><layers>" + layers +
           "</layers></Screen></screens></ScreenSetup>";
}

// One rectangular slice of the given kind and name with its top-left corner at (x, y).
inline std::string rectSlice(const std::string& name, int x, int y, const std::string& kind = "Slice") {
    const std::string x0 = std::to_string(x), y0 = std::to_string(y);
    const std::string x1 = std::to_string(x + 100), y1 = std::to_string(y + 50);
    return "<" + kind + "><Params name=\"Common\"><Param name=\"Name\" value=\"" + name +
           "\"/></Params><InputRect><v x=\"" + x0 + "\" y=\"" + y0 + "\"/><v x=\"" + x1 + "\" y=\"" + y0 +
           "\"/><v x=\"" + x1 + "\" y=\"" + y1 + "\"/><v x=\"" + x0 + "\" y=\"" + y1 + "\"/></InputRect></" +
           kind + ">";
}

}  // namespace splx_test
