#include "splinterix-render/write/labels.h"

#include "splinterix-render/request/messages.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace splx {

namespace {

// The band's colours: light text on a dark band reads over any picture beside it.
constexpr std::uint8_t kBand[3] = {24, 24, 24};
constexpr std::uint8_t kInk[3] = {240, 240, 240};
constexpr char32_t kEllipsis = U'\u2026';
constexpr char32_t kReplacement = U'\uFFFD';

int marginOf(int pixels) { return std::max(2, pixels / 3); }

// The code points of a UTF-8 text; a byte that starts no valid sequence reads as U+FFFD.
std::vector<char32_t> codePoints(const std::string& text) {
    std::vector<char32_t> out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        const int more = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
        char32_t c = more == 0 ? b : more == 1 ? (b & 0x1F) : more == 2 ? (b & 0x0F) : (b & 0x07);
        bool valid = more >= 0 && i + std::size_t(more) < n;
        for (int k = 1; valid && k <= more; ++k) {
            valid = (s[i + std::size_t(k)] & 0xC0) == 0x80;
            c = (c << 6) | (s[i + std::size_t(k)] & 0x3F);
        }
        if (!valid) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        out.push_back(c);
        i += std::size_t(more) + 1;
    }
    return out;
}

std::uint8_t* topDown(Image& image, int x, int y) { return image.at(x, image.height - 1 - y); }

// UTF-8 of one code point.
std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

// Sets the characters in a line, kerning included: hands each glyph, loaded with `loadFlags`
// from the first face that has it, to onGlyph with the pen's place before it (26.6 fixed point,
// from 0); answers the place after the last. A character no face has takes the first face's
// missing-glyph box, and goes into `missing`.
template <class OnGlyph>
FT_Pos setLine(FT_Face face, const std::vector<FT_Face>& fallbacks, const std::vector<char32_t>& text,
               FT_Int32 loadFlags, std::vector<char32_t>* missing, OnGlyph onGlyph) {
    FT_Pos pen = 0;
    FT_UInt previous = 0;
    FT_Face previousFace = nullptr;
    for (char32_t c : text) {
        FT_Face from = face;
        FT_UInt glyph = FT_Get_Char_Index(face, c);
        for (std::size_t k = 0; !glyph && k < fallbacks.size(); ++k)
            if (const FT_UInt g = FT_Get_Char_Index(fallbacks[k], c)) {
                from = fallbacks[k];
                glyph = g;
            }
        if (!glyph && missing && std::find(missing->begin(), missing->end(), c) == missing->end())
            missing->push_back(c);
        // Kerning pairs are a face's own: none across two faces.
        if (previous && glyph && from == previousFace && FT_HAS_KERNING(from)) {
            FT_Vector kern{};
            if (FT_Get_Kerning(from, previous, glyph, FT_KERNING_DEFAULT, &kern) == 0) pen += kern.x;
        }
        previous = glyph;
        previousFace = from;
        if (FT_Load_Glyph(from, glyph, loadFlags) != 0) continue;
        onGlyph(from->glyph, pen);
        pen += from->glyph->advance.x;
    }
    return pen;
}

}  // namespace

LabelFont::~LabelFont() {
    for (FT_Face f : fallbacks_) FT_Done_Face(f);
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
}

bool LabelFont::open(const std::string& path, std::string& error) {
    if (!library_ && FT_Init_FreeType(&library_) != 0) {
        library_ = nullptr;
        error = "FreeType could not start";
        return false;
    }
    FT_Face face = nullptr;
    const FT_Error status = FT_New_Face(library_, path.c_str(), 0, &face);
    if (status != 0) {
        error = path + (status == FT_Err_Cannot_Open_Resource  ? ": cannot open the font"
                        : status == FT_Err_Unknown_File_Format ? ": not a font FreeType reads"
                                                               : ": a broken font");
        return false;
    }
    if (!FT_IS_SCALABLE(face) || FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        FT_Done_Face(face);
        error = path + ": not a scalable font with Unicode characters";
        return false;
    }
    if (face_) FT_Done_Face(face_);
    face_ = face;
    size_ = 0;
    return true;
}

bool LabelFont::addFallback(const std::string& path) {
    FT_Face face = nullptr;
    if (!library_ || FT_New_Face(library_, path.c_str(), 0, &face) != 0) return false;
    if (!FT_IS_SCALABLE(face) || FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        FT_Done_Face(face);
        return false;
    }
    fallbacks_.push_back(face);
    size_ = 0;
    return true;
}

bool LabelFont::setSize(int pixels) {
    if (pixels == size_) return true;
    if (FT_Set_Pixel_Sizes(face_, 0, FT_UInt(pixels)) != 0) return false;
    for (FT_Face f : fallbacks_) FT_Set_Pixel_Sizes(f, 0, FT_UInt(pixels));
    size_ = pixels;
    return true;
}

int LabelFont::advance(const std::vector<char32_t>& text) {
    return int(
        (setLine(face_, fallbacks_, text, FT_LOAD_DEFAULT, nullptr, [](FT_GlyphSlot, FT_Pos) {}) + 63) >> 6);
}

// The text, or, where it does not fit, its start and end around an ellipsis. The cut takes from
// the middle, and from the start rather than the file's name after the last '/'.
std::vector<char32_t> LabelFont::fit(const std::vector<char32_t>& text, int room) {
    if (advance(text) <= room) return text;
    std::size_t nameAt = text.size();
    while (nameAt > 0 && text[nameAt - 1] != U'/' && text[nameAt - 1] != U'\\') --nameAt;
    const std::size_t name = nameAt > 0 ? text.size() - nameAt + 1 : 0;  // the name and its '/'
    std::vector<char32_t> head(text.begin(), text.begin() + std::ptrdiff_t(text.size() / 2));
    std::vector<char32_t> tail(text.begin() + std::ptrdiff_t(head.size()), text.end());
    const auto joined = [&] {
        std::vector<char32_t> shown = head;
        shown.push_back(kEllipsis);
        shown.insert(shown.end(), tail.begin(), tail.end());
        return shown;
    };
    while (!head.empty() || !tail.empty()) {
        const std::vector<char32_t> shown = joined();
        if (advance(shown) <= room) return shown;
        // The middle goes: the longer of the head and the tail before the name loses a
        // character, and the name itself only once the head is gone.
        const std::size_t tailSpare = tail.size() > name ? tail.size() - name : 0;
        if (tailSpare > head.size() || head.empty())
            tail.erase(tail.begin());
        else
            head.pop_back();
    }
    return {kEllipsis};
}

std::string LabelFont::fitted(const std::string& text, int width, int pixels) {
    if (!face_ || !setSize(std::max(pixels, kMinLabelPixels))) return text;
    std::string out;
    for (char32_t c : fit(codePoints(text), width - 2 * marginOf(size_))) out += utf8(c);
    return out;
}

std::string LabelFont::missingCharacters() const {
    std::string out;
    for (char32_t c : missing_) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
        out += (out.empty() ? "" : ", ") + utf8(c) + " (" + code + ")";
    }
    return out;
}

int LabelFont::sizeToFit(const std::vector<std::string>& texts, int width, int pixels) {
    if (!face_) return 0;
    for (int size = std::max(pixels, kMinLabelPixels); size >= kMinLabelPixels; --size) {
        if (!setSize(size)) continue;
        const int room = width - 2 * marginOf(size);
        if (std::all_of(texts.begin(), texts.end(),
                        [&](const std::string& t) { return advance(codePoints(t)) <= room; }))
            return size;
    }
    return 0;
}

void LabelFont::draw(Image& image, const LabelBox& box, const std::string& text, int pixels) {
    const int x0 = std::max(0, box.x), x1 = std::min(image.width, box.x + box.width);
    const int y0 = std::max(0, box.top), y1 = std::min(image.height, box.top + box.height);
    if (x0 >= x1 || y0 >= y1) return;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            std::uint8_t* p = topDown(image, x, y);
            std::copy_n(kBand, 3, p);
            p[3] = 255;
        }
    if (!face_ || !setSize(std::max(pixels, kMinLabelPixels))) return;

    // The text, or as much of it as fits before an ellipsis.
    const int margin = marginOf(size_);
    const int room = box.width - 2 * margin;
    const std::vector<char32_t> shown = fit(codePoints(text), room);

    const FT_Size_Metrics& m = face_->size->metrics;
    const int ascent = int(m.ascender >> 6), descent = int(-m.descender >> 6);
    const int baseline = box.top + (box.height - ascent - descent) / 2 + ascent;
    setLine(face_, fallbacks_, shown, FT_LOAD_RENDER, &missing_, [&](FT_GlyphSlot slot, FT_Pos pen) {
        const FT_Bitmap& bitmap = slot->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return;
        const int left = box.x + margin + int(pen >> 6) + slot->bitmap_left,
                  top = baseline - slot->bitmap_top;
        for (int row = 0; row < int(bitmap.rows); ++row) {
            const int y = top + row;
            if (y < y0 || y >= y1) continue;
            const unsigned char* coverage = bitmap.buffer + std::ptrdiff_t(row) * bitmap.pitch;
            for (int col = 0; col < int(bitmap.width); ++col) {
                const int x = left + col;
                if (x < x0 || x >= x1 || coverage[col] == 0) continue;
                std::uint8_t* p = topDown(image, x, y);
                for (int k = 0; k < 3; ++k)
                    p[k] = std::uint8_t((kBand[k] * (255 - coverage[col]) + kInk[k] * coverage[col] + 127) /
                                        255);
            }
        }
    });
}

// Writes each cell's caption into the band under it, all at one size; the short ones where the
// captions would not fit even at the smallest size, cut where those do not fit either.
void drawCaptions(LabelFont& labelFont, const RenderPlan& plan, Image& picture,
                  std::vector<std::string> captions, const std::vector<std::string>& shortCaptions) {
    if (plan.labelHeight == 0) return;
    int pixels = labelFont.sizeToFit(captions, plan.width, labelPixels(plan.height));
    if (pixels == 0) {
        captions = shortCaptions;
        pixels =
            std::max(kMinLabelPixels, labelFont.sizeToFit(captions, plan.width, labelPixels(plan.height)));
    }
    for (std::size_t k = 0; k < captions.size(); ++k) {
        const int column = int(k % plan.columns), row = int(k / plan.columns);
        const LabelBox box{column * plan.width, row * (plan.height + plan.labelHeight) + plan.height,
                           plan.width, plan.labelHeight};
        labelFont.draw(picture, box, captions[k], pixels);
    }
    if (const std::string missing = labelFont.missingCharacters(); !missing.empty())
        note("the captions' fonts have no " + missing +
             ", drawn as boxes (install fonts-wqy-zenhei for Chinese, Japanese and Korean, or give --font "
             "FILE)");
}

}  // namespace splx
