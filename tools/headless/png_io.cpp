#include "headless/png_io.h"

#include <png.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace splx {

bool writePngPart(const std::string& path, const Image& image, PartFile& part, std::string& error,
                  std::shared_ptr<PartFolder> folder) {
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    pi.width = png_uint_32(image.width);
    pi.height = png_uint_32(image.height);
    pi.format = PNG_FORMAT_RGBA;
    // A negative row stride takes the rows bottom first, as GL stores them.
    const png_int_32 stride = -png_int_32(image.width) * 4;
    png_alloc_size_t bytes = 0;
    std::vector<std::uint8_t> encoded;
    if (png_image_write_get_memory_size(pi, bytes, 0, image.rgba.data(), stride, nullptr)) {
        encoded.resize(bytes);
        if (!png_image_write_to_memory(&pi, encoded.data(), &bytes, 0, image.rgba.data(), stride, nullptr))
            bytes = 0;
    }
    if (bytes == 0) {
        error = "cannot write " + path + ": " + pi.message;
        return false;
    }
    return part.create(path, error, std::move(folder)) && part.write(encoded.data(), bytes, error) &&
           part.sync(error);
}

bool writePng(const std::string& path, const Image& image, std::string* error) {
    PartFile part;
    std::string reason;
    if (writePngPart(path, image, part, reason) && part.commit(reason)) return true;
    if (error) *error = reason;
    return false;
}

bool readPng(const std::string& path, Image& image, std::string* error) {
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, path.c_str())) {
        if (error) *error = path + ": " + pi.message;
        return false;
    }
    // libpng takes 16-bit samples as linear light unless told otherwise; viewers show them as sRGB.
    pi.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    pi.format = PNG_FORMAT_RGBA;
    Image out;
    out.width = int(pi.width);
    out.height = int(pi.height);
    out.rgba.resize(PNG_IMAGE_SIZE(pi));
    // A negative row stride stores the bottom row first, as GL wants it.
    if (!png_image_finish_read(&pi, nullptr, out.rgba.data(), -png_int_32(PNG_IMAGE_ROW_STRIDE(pi)),
                               nullptr)) {
        if (error) *error = path + ": " + pi.message;
        png_image_free(&pi);
        return false;
    }
    image = std::move(out);
    return true;
}

}  // namespace splx
