#include "headless/png_io.h"

#include <png.h>

#include <cstdio>

namespace splx {

bool writePng(const std::string& path, const Image& image, std::string* error) {
    const std::string temp = path + ".part";
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    pi.width = png_uint_32(image.width);
    pi.height = png_uint_32(image.height);
    pi.format = PNG_FORMAT_RGBA;
    // A negative row stride takes the rows bottom first, as GL stores them.
    const bool ok = png_image_write_to_file(&pi, temp.c_str(), 0, image.rgba.data(),
                                            -png_int_32(image.width) * 4, nullptr) &&
                    std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::remove(temp.c_str());
        if (error) *error = "cannot write " + path;
    }
    return ok;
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
    if (!png_image_finish_read(&pi, nullptr, out.rgba.data(), -png_int_32(PNG_IMAGE_ROW_STRIDE(pi)), nullptr)) {
        if (error) *error = path + ": " + pi.message;
        png_image_free(&pi);
        return false;
    }
    image = std::move(out);
    return true;
}

}  // namespace splx
