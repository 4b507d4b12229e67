// A PNG written by the headless host (the tests' and the GL probe's pictures) goes through the same
// private parts as every output of the tool: a file that only looks like a part is someone's file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "headless/png_io.h"

namespace splx {
namespace {

namespace fs = std::filesystem;

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OutputPngFile, WritesThroughAPrivatePartAndLeavesANamesakePartAlone) {
    const fs::path folder = fs::temp_directory_path() / ("splx png file " + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path target = folder / "shot.png";
    { std::ofstream(folder / "shot.png.part", std::ios::binary) << "a user's notes"; }

    Image image;
    image.width = 3;
    image.height = 2;
    image.rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255, 8, 8, 8, 128, 7, 7, 7, 0};
    std::string error;
    ASSERT_TRUE(writePng(target.string(), image, &error)) << error;

    Image back;
    ASSERT_TRUE(readPng(target.string(), back, &error)) << error;
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.rgba, image.rgba);
    EXPECT_EQ(contentsOf(folder / "shot.png.part"), "a user's notes");
    std::size_t files = 0;
    for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 2u) << "a part was left beside the picture";
    fs::remove_all(folder);
}

}  // namespace
}  // namespace splx
