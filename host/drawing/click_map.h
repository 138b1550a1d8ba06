// A gauge's click map, for a pilot's guide: its picture with every mouse
// area outlined, and the areas' numbers in bands above and below it, each
// joined to its area by a line, so that no number covers what the gauge
// shows.
#pragma once

#include <vector>

#include "drawing/canvas.h"
#include "gauge_records.h"
#include "drawing/text_renderer.h"

namespace panel {

// A mouse area in the picture's pixels, and its number.
struct NumberedArea {
    int number;
    PixelRect box;
};

// A mouse area's box in the pixels of a picture that shows the gauge's
// design units `sx` x `sy` pixels each, its origin at (x, y): each edge
// at the nearest pixel, so that areas side by side stay side by side.
PixelRect AreaInPixels(const MouseRect& area, double x, double y, double sx, double sy);

// The numbers' font size in pixels, whatever the scale: their digits
// stand 11 pixels high and more.
constexpr float ClickMapLabelHeight = 16.0f;

// The picture with its areas outlined, taller by a band above and below
// that hold the numbers: an area whose middle lies in the upper half of
// the picture has its number above, the others below. Numbers are laid
// from left to right as near above or below their areas as the ones
// before them leave room for.
Canvas DrawClickMap(const Canvas& picture, const std::vector<NumberedArea>& areas, TextRenderer& text,
                    float label_height = ClickMapLabelHeight);

// Where each label went (its box in the click map), in the order of
// `areas`, as DrawClickMap lays them.
std::vector<PixelRect> ClickMapLabels(const Canvas& picture, const std::vector<NumberedArea>& areas, TextRenderer& text,
                                      float label_height = ClickMapLabelHeight);

}  // namespace panel
