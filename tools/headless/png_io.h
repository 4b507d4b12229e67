#pragma once
#include <string>

#include "headless/host.h"

namespace splx {

// The name a file is written under until it is complete: beside it, and short enough for the
// file system even when the name itself is at its longest.
std::string partPath(const std::string& path);

// Writes an image (row 0 at the bottom) as an 8-bit RGBA PNG with row 0 at the top.
// The file is written under partPath(path) and renamed, so no partial file is left behind; a
// failure says why.
bool writePng(const std::string& path, const Image& image, std::string* error = nullptr);
// Reads a PNG into RGBA8 as a viewer shows it (16-bit samples as sRGB), row 0 at the bottom.
bool readPng(const std::string& path, Image& image, std::string* error = nullptr);

}  // namespace splx
