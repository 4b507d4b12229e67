// Reading a preset file while the host rewrites it in place.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "slice_test_support.h"
#include "slices/fs.h"

namespace {

// Two versions of a file, each several read blocks long and each made of one letter, rewritten in
// place (truncate, one write) over and over with a pause between saves, as a host saves a preset.
// Every read that succeeds must hold the file as it was at one moment: one letter, never both.
TEST(SliceFs, ReadWholeFileNeverMixesTwoWrites) {
    splx_test::TempDir dir;
    const std::string path = dir / "preset.xml";
    const std::string versions[2] = {std::string(300000, 'a'), std::string(300000, 'b')};
    splx_test::writeFile(path, versions[0]);

    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int save = 1; save <= 150; ++save) {
            // Longer than the file system's time step, so that every save gets a new stamp.
            std::this_thread::sleep_for(std::chrono::milliseconds(12));
            const std::string& text = versions[save % 2];
            const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            ::close(fd);
        }
        done = true;
    });
    std::string out;
    int mixed = 0;
    while (!done) {
        if (fx::readWholeFile(path, out, fx::kMaxPresetBytes) != fx::ReadResult::ok || out.empty()) continue;
        if (out.find_first_not_of(out[0]) != std::string::npos) ++mixed;
    }
    host.join();
    EXPECT_EQ(mixed, 0) << "reads that joined the start of one save to the end of another";
}

}  // namespace
