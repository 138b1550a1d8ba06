/*
 * Lays out and draws a gauge's click map. ClickMapLabels places each area's number, first the
 * upper areas in a top band, then the rest in a bottom band, each band left to right. DrawClickMap
 * calls it, widens the canvas to fit any label past the picture and pastes the picture between the
 * bands. It then outlines every box, draws each line and finally the labels over the lines' ends.
 */
#include "drawing/click_map.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace panel {

namespace {

const Rgb Outline{255, 0, 255}, LabelBack{160, 0, 160}, LabelText{255, 255, 255}, Band{46, 48, 52};

// The background is not filled here because DrawClickMap fills each label box with LabelBack
// before drawing the text.
TextStyle LabelStyle(float height) {
    return {.font_name = "Arial", .weight = 700, .pixel_height = height, .colour = LabelText, .background = LabelBack,
            .fill_background = false};
}

// At 16 pixels, ceil(20.8) = 21, plus 2, gives a row of 23, and so a band of 33.
int LabelRowHeight(float height) {
    return int(std::ceil(height * 1.3f)) + 2;
}

// The band's height: a row of labels and room for the lines to leave it.
int BandHeight(float height) {
    return LabelRowHeight(height) + 10;
}

// Compares the area's middle with the picture's, doubled to avoid halving: y 10, height 20 in a
// picture 100 high gives 40 < 100, so upper. An exactly centred area goes below.
bool Upper(const NumberedArea& area, int picture_height) {
    return 2 * area.box.y + area.box.height < picture_height;
}

// A line from (x0, y0) to (x1, y1), its ends included.
void Line(Canvas& canvas, int x0, int y0, int x1, int y1, Rgb colour) {
    // Bresenham's line for every direction: error tracks the distance from the ideal line, and
    // each step moves x, y or both.
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, error = dx + dy;
    while (true) {
        canvas.Set(x0, y0, colour);
        if (x0 == x1 && y0 == y1) return;
        int twice = 2 * error;
        if (twice >= dy) error += dy, x0 += sx;
        if (twice <= dx) error += dx, y0 += sy;
    }
}

}  // namespace

// Each edge is rounded on its own and the size is taken as their difference, so areas that share
// an edge in design units share it in pixels.
PixelRect AreaInPixels(const MouseRect& area, double x, double y, double sx, double sy) {
    int left = int(std::lround(x + area.box_x * sx)), top = int(std::lround(y + area.box_y * sy));
    int right = int(std::lround(x + (area.box_x + area.box_width) * sx));
    int bottom = int(std::lround(y + (area.box_y + area.box_height) * sy));
    return {left, top, right - left, bottom - top};
}

std::vector<PixelRect> ClickMapLabels(const Canvas& picture, const std::vector<NumberedArea>& areas, TextRenderer& text,
                                      float label_height) {
    const int band = BandHeight(label_height), row = LabelRowHeight(label_height);
    const int width = picture.width;
    std::vector<PixelRect> labels(areas.size());
    for (bool upper : {true, false}) {
        // The band's areas from left to right by their middles.
        std::vector<size_t> order;
        for (size_t i = 0; i < areas.size(); ++i)
            if (Upper(areas[i], picture.height) == upper) order.push_back(i);
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return 2 * areas[a].box.x + areas[a].box.width < 2 * areas[b].box.x + areas[b].box.width;
        });
        int next = 0;  // the first column free
        // Upper labels start one pixel from the top, and lower ones end one pixel above the map's
        // bottom.
        int top = upper ? 1 : band + picture.height + band - row - 1;
        for (size_t i : order) {
            int label_width = int(std::ceil(text.Measure(std::to_string(areas[i].number), LabelStyle(label_height)))) + 6;
            int middle = areas[i].box.x + areas[i].box.width / 2;
            // A label is centred on its area where it can be, but never left of `next`. For
            // example, middle 5 and width 20 gives -5, which is clamped to 0. It is kept within
            // the picture's width only when that stays at or right of `next`.
            int left = std::clamp(middle - label_width / 2, next, std::max(next, width - label_width));
            labels[i] = {left, top, label_width, row};
            next = left + label_width + 2;
        }
    }
    return labels;
}

Canvas DrawClickMap(const Canvas& picture, const std::vector<NumberedArea>& areas, TextRenderer& text,
                    float label_height) {
    const int band = BandHeight(label_height);
    std::vector<PixelRect> labels = ClickMapLabels(picture, areas, text, label_height);
    int width = picture.width;
    // Labels pushed right by their neighbours may run past the picture, so the map widens to hold
    // them.
    for (const PixelRect& label : labels) width = std::max(width, label.x + label.width);
    Canvas map(width, picture.height + 2 * band);
    map.Fill(0, 0, map.width, map.height, Band);
    map.Paste(picture, 0, band);
    for (size_t i = 0; i < areas.size(); ++i) {
        const PixelRect& box = areas[i].box;
        int left = box.x, top = band + box.y, right = box.x + box.width - 1, bottom = band + box.y + box.height - 1;
        for (int x = left; x <= right; ++x) map.Set(x, top, Outline), map.Set(x, bottom, Outline);
        for (int y = top; y <= bottom; ++y) map.Set(left, y, Outline), map.Set(right, y, Outline);
    }
    // The lines first, the numbers over their ends.
    for (size_t i = 0; i < areas.size(); ++i) {
        const PixelRect& box = areas[i].box;
        const PixelRect& label = labels[i];
        bool upper = Upper(areas[i], picture.height);
        // Each line joins the middle of the box edge facing its band to a point just outside its
        // label.
        int edge = upper ? band + box.y : band + box.y + box.height - 1;
        Line(map, label.x + label.width / 2, upper ? label.y + label.height : label.y - 1, box.x + box.width / 2, edge,
             Outline);
    }
    for (size_t i = 0; i < areas.size(); ++i) {
        const PixelRect& label = labels[i];
        map.Fill(label.x, label.y, label.width, label.height, LabelBack);
        text.DrawCentred(map, label.x, label.y, label.width, label.height, std::to_string(areas[i].number),
                         LabelStyle(label_height));
    }
    return map;
}

}  // namespace panel
