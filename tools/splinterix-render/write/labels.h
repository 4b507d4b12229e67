#pragma once
// Text drawn into the pictures of --sheet and --strip: a caption band under each cell, with the
// cell's values or time, drawn with a TrueType font through FreeType.

#include <string>
#include <vector>

#include "host_core/ffgl_host.h"
#include "splinterix-render/plan/plan.h"
#include "splinterix-render/platform/fonts.h"

// FreeType's handles, kept out of the headers that include this one.
struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace splx {

// Captions are never drawn smaller than this: below it no value would be read.
inline constexpr int kMinLabelPixels = 8;

// A rectangle of a picture, in pixels from its top left (row 0 of an Image is its bottom).
struct LabelBox {
    int x = 0, top = 0, width = 0, height = 0;
};

// One font face at a time; draws on the calling thread only.
class LabelFont {
public:
    LabelFont() = default;
    LabelFont(const LabelFont&) = delete;
    LabelFont& operator=(const LabelFont&) = delete;
    ~LabelFont();

    // Opens a TrueType or OpenType font file; false with the reason when FreeType cannot.
    bool open(const std::string& path, std::string& error);
    bool isOpen() const { return face_ != nullptr; }
    // Adds a font for the characters the first one lacks (tried in the order added); false when
    // FreeType cannot read it, and the captions go on without it.
    bool addFallback(const std::string& path);

    // The text as drawn in `width` at `pixels`: whole, or cut in the middle with an ellipsis
    // where it does not fit, so a long file path keeps its start and the file's name.
    std::string fitted(const std::string& text, int width, int pixels);
    // The characters drawn so far that no font had ("日 (U+65E5)"), each once; empty when none.
    std::string missingCharacters() const;

    // The largest size from `pixels` down to kMinLabelPixels at which every text fits `width`
    // with its margins, so all captions of a picture share one size; 0 when even the smallest
    // is too wide for one of them.
    int sizeToFit(const std::vector<std::string>& texts, int width, int pixels);

    // Fills the box with the band's colour and writes the UTF-8 text in it at that size, left
    // aligned and centred in height; a text wider than the box ends in an ellipsis. Opaque, so
    // the picture's alpha finishing does not touch it. Nothing outside the box changes.
    void draw(Image& image, const LabelBox& box, const std::string& text, int pixels);

private:
    // Width in pixels of these characters at the current size, kerning included.
    int advance(const std::vector<char32_t>& text);
    bool setSize(int pixels);
    std::vector<char32_t> fit(const std::vector<char32_t>& text, int room);

    FT_LibraryRec_* library_ = nullptr;
    FT_FaceRec_* face_ = nullptr;
    std::vector<FT_FaceRec_*> fallbacks_;
    int size_ = 0;
    std::vector<char32_t> missing_;
};

// Writes each cell's caption into the band under it (the plan's), all at one size; the short ones
// where the captions would not fit even at the smallest size, cut where those do not fit either.
// Says once which characters no font had.
void drawCaptions(LabelFont& font, const RenderPlan& plan, Image& picture, std::vector<std::string> captions,
                  const std::vector<std::string>& shortCaptions);

}  // namespace splx
