#pragma once
#include <string>

#include "headless/host.h"

namespace splx {

// Writes an image (row 0 at the bottom) as an 8-bit RGBA PNG with row 0 at the top.
// The file is written under a temporary name and renamed, so no partial file is left behind.
bool writePng(const std::string& path, const Image& image, std::string* error = nullptr);
// Reads a PNG into RGBA8 as a viewer shows it (16-bit samples as sRGB), row 0 at the bottom.
bool readPng(const std::string& path, Image& image, std::string* error = nullptr);

}  // namespace splx
