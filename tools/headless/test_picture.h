#pragma once
#include "headless/host.h"

namespace splx {

// The built-in picture: a sky-to-ground gradient, colour bars, rings and a checker board, so that
// shifted, turned and colour-split shards are easy to see. Opaque; the same every time.
Image makeTestPicture(int width, int height);

}  // namespace splx
