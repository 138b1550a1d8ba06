// Pictures for pages of any colour: the outside of a gauge (the pure black
// around a round face) or of a panel (the sky through its windscreen) made
// transparent. The outside is the pixels of its colour joined to the
// picture's edge, so that a black face within a bezel stays black.
#pragma once

#include <cstdint>
#include <vector>

#include "drawing/canvas.h"

namespace panel {

// The colour that stands for a transparent pixel in a picture on its way
// to a file (EncodePng's and the GIF writer's `transparent`).
constexpr Rgb TransparentKey{255, 0, 255};

// 1 for each pixel of `colour` joined to the picture's edge through pixels
// of that colour (side by side or one above the other), else 0.
std::vector<uint8_t> OutsideOf(const Canvas& picture, Rgb colour);

// The outside of a gauge's picture: the pixels its drawing covered less
// than half of (a picture that keeps its coverage), else its pure black
// joined to its edge.
std::vector<uint8_t> OutsideOfGauge(const Canvas& picture);

// Paints the outside with TransparentKey. A pixel within that has the
// key's colour is moved one step off it first, so that only the outside
// turns transparent.
void KeyOutside(Canvas& picture, const std::vector<uint8_t>& outside);

}  // namespace panel
