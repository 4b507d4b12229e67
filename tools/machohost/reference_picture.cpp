/*
 * Saves a picture with its display texts to one file and loads it back. Writer and reader share
 * one layout: the header's counts tell the reader how many lines to take before the raw pixels
 * begin, so a layout change must touch both. Failures return false with a message through `error`,
 * which must then not be null.
 */
#include "machohost/reference_picture.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace machohost {
namespace {

// The first line; then "width height texts", one line per text, and the RGBA8 rows.
constexpr char kMagic[] = "splinterix machohost reference 1";
// Bounds a damaged header, far above the test hosts' sizes.
constexpr int kMaxSide = 4096, kMaxTexts = 1000;

}  // namespace

bool writeReference(const std::string& path, const ReferencePicture& reference, std::string* error) {
    std::ostringstream out;
    out << kMagic << "\n"
        << reference.picture.width << " " << reference.picture.height << " " << reference.shown.size()
        << "\n";
    for (const std::string& text : reference.shown) {
        // The reader takes one line per text, so an embedded break would shift every later text
        // and the pixels.
        if (text.find('\n') != std::string::npos) return *error = "a shown text holds a line break", false;
        out << text << "\n";
    }
    out.write(reinterpret_cast<const char*>(reference.picture.rgba.data()),
              std::streamsize(reference.picture.rgba.size()));
    const std::string bytes = out.str();
    // Written beside the target and renamed at the end, so a failed write leaves an earlier
    // reference intact.
    const std::string temporary = path + ".partial";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) return *error = "cannot write " + temporary, false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing flushes buffered bytes and can fail itself, so the rename comes only after it
    // succeeds.
    if (std::fclose(f) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return *error = "cannot write " + path, false;
    }
    return true;
}

bool readReference(const std::string& path, ReferencePicture& reference, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    std::string magic, sizes;
    if (!in || !std::getline(in, magic) || magic != kMagic || !std::getline(in, sizes))
        return *error = path + " is no reference picture", false;
    int width = 0, height = 0, texts = 0;
    std::istringstream header(sizes);
    if (!(header >> width >> height >> texts) || width < 1 || height < 1 || width > kMaxSide ||
        height > kMaxSide || texts < 0 || texts > kMaxTexts)
        return *error = path + " has a damaged header", false;
    // From here on `reference` is overwritten, so after a later failure it holds partial data.
    reference.shown.assign(std::size_t(texts), {});
    for (std::string& text : reference.shown)
        if (!std::getline(in, text)) return *error = path + " ends inside its texts", false;
    reference.picture.width = width;
    reference.picture.height = height;
    // At most 4096 * 4096 * 4 = 67108864 bytes, thanks to the header check.
    reference.picture.rgba.assign(std::size_t(width) * height * 4, 0);
    if (!in.read(reinterpret_cast<char*>(reference.picture.rgba.data()),
                 std::streamsize(reference.picture.rgba.size())))
        return *error = path + " ends inside its picture", false;
    return true;
}

}  // namespace machohost
