#pragma once
#include <memory>
#include <string>

#include "headless/host.h"
#include "headless/part_file.h"

namespace splx {

// Writes an image (row 0 at the bottom) as an 8-bit RGBA PNG with row 0 at the top, under a
// private part that takes the name only once it is whole and flushed (part_file.h): no partial
// file is left behind; a failure says why.
bool writePng(const std::string& path, const Image& image, std::string* error = nullptr);

// Encodes the PNG in memory and writes it into `part`, made for `path` in `folder` (by default
// the folder of `path`), flushed and closed: a full disk or a short write fails it. The caller
// commits the part.
bool writePngPart(const std::string& path, const Image& image, PartFile& part, std::string& error,
                  std::shared_ptr<PartFolder> folder = nullptr);

// Reads a PNG into RGBA8 as a viewer shows it (16-bit samples as sRGB), row 0 at the bottom.
bool readPng(const std::string& path, Image& image, std::string* error = nullptr);

}  // namespace splx
