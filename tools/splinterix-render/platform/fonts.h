#pragma once
// Where this machine keeps the fonts the captions are drawn with.

#include <string>
#include <vector>

namespace splx {

// The font used when --font names none: DejaVu Sans where Linux distributions put it (Debian's
// fonts-dejavu-core first). Empty when none of them is there.
std::string defaultLabelFont();
// The fonts that draw what the first lacks (Chinese, Japanese and Korean): WenQuanYi Zen Hei
// (Debian's fonts-wqy-zenhei) and Noto Sans CJK (fonts-noto-cjk), those of them that are here.
std::vector<std::string> fallbackLabelFonts();

}  // namespace splx
