/*
 * Finds the pixels that are to turn transparent and paints them with the key colour. OutsideOf
 * flood-fills from every edge pixel of the given colour. OutsideOfGauge uses that fill only when
 * the canvas keeps no coverage, and otherwise thresholds the coverage. KeyOutside then takes
 * either mask, which must hold one entry per pixel, row by row.
 */
#include "drawing/transparent_outside.h"

namespace panel {

std::vector<uint8_t> OutsideOf(const Canvas& picture, Rgb colour) {
    const int w = picture.width, h = picture.height;
    std::vector<uint8_t> outside(size_t(w) * size_t(h), 0);
    std::vector<size_t> todo;
    auto reach = [&](int x, int y) {
        size_t at = size_t(y) * size_t(w) + size_t(x);
        if (outside[at] || !(picture.At(x, y) == colour)) return;
        outside[at] = 1;
        todo.push_back(at);
    };
    for (int x = 0; x < w; ++x) reach(x, 0), reach(x, h - 1);
    for (int y = 0; y < h; ++y) reach(0, y), reach(w - 1, y);
    // An explicit stack instead of recursion, so a large region costs heap memory rather than call
    // depth.
    while (!todo.empty()) {
        size_t at = todo.back();
        todo.pop_back();
        int x = int(at % size_t(w)), y = int(at / size_t(w));
        if (x > 0) reach(x - 1, y);
        if (x + 1 < w) reach(x + 1, y);
        if (y > 0) reach(x, y - 1);
        if (y + 1 < h) reach(x, y + 1);
    }
    return outside;
}

std::vector<uint8_t> OutsideOfGauge(const Canvas& picture) {
    if (!picture.Tracked()) return OutsideOf(picture, {0, 0, 0});
    std::vector<uint8_t> outside(picture.cover.size());
    // A file's pixel is transparent or not: less than half covered, it is.
    for (size_t i = 0; i < outside.size(); ++i) outside[i] = picture.cover[i] < 128;
    return outside;
}

void KeyOutside(Canvas& picture, const std::vector<uint8_t>& outside) {
    // Differs from the key by one step of blue (255, 0, 254), so an inside pixel keeps almost its
    // colour and cannot be taken for transparent.
    const Rgb near{TransparentKey.r, TransparentKey.g, uint8_t(TransparentKey.b - 1)};
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            bool out = outside[size_t(y) * size_t(picture.width) + size_t(x)] != 0;
            if (out) picture.Set(x, y, TransparentKey);
            else if (picture.At(x, y) == TransparentKey) picture.Set(x, y, near);
        }
}

}  // namespace panel
