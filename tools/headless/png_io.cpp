#include "headless/png_io.h"

#include <png.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace splx {

std::string partPath(const std::string& path) {
    // NAME_MAX is 255 bytes on the usual file systems; a longer name keeps its start and gets a
    // hash of the whole, so the frames of a sequence stay apart.
    constexpr std::size_t kNameMax = 255;
    static const std::string kSuffix = ".part";
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (path.size() - nameStart + kSuffix.size() <= kNameMax) return path + kSuffix;
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : path) hash = (hash ^ c) * 1099511628211ull;
    char tail[24];
    std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
    return path.substr(0, nameStart) + path.substr(nameStart, kNameMax - kSuffix.size() - 17) + tail +
           kSuffix;
}

bool writePng(const std::string& path, const Image& image, std::string* error) {
    const std::string temp = partPath(path);
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    pi.width = png_uint_32(image.width);
    pi.height = png_uint_32(image.height);
    pi.format = PNG_FORMAT_RGBA;
    // A negative row stride takes the rows bottom first, as GL stores them.
    errno = 0;
    std::string reason;
    if (!png_image_write_to_file(&pi, temp.c_str(), 0, image.rgba.data(), -png_int_32(image.width) * 4,
                                 nullptr))
        reason = errno ? std::strerror(errno) : pi.message;
    else if (std::rename(temp.c_str(), path.c_str()) != 0)
        reason = std::strerror(errno);
    if (reason.empty()) return true;
    std::remove(temp.c_str());
    if (error) *error = "cannot write " + path + ": " + reason;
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
