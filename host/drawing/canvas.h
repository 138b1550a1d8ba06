// An RGB picture in memory, top row first, and the rectangles and colours
// it is drawn with. Nothing here knows of modules or files: every part that
// draws can use it alone.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace panel {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The pixel a coordinate falls nearest to.
inline int NearestPixel(double value) {
    return static_cast<int>(std::lround(value));
}

// A rectangle of pixels.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

// The pixels in both (empty when none).
inline PixelRect Intersection(const PixelRect& a, const PixelRect& b) {
    int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    int right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

// The smallest rectangle holding both.
inline PixelRect Union(const PixelRect& a, const PixelRect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    int right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3
    // How much of each pixel was drawn, 0 (nothing: what lies beneath shows)
    // to 255, when the canvas keeps it (TrackCoverage); empty when not. A
    // gauge is drawn on black with its coverage kept, so that its colours
    // are its colours times its coverage, and it is laid over a panel by
    // its coverage, never by its colour: its own black stays black.
    std::vector<uint8_t> cover;

    Canvas() = default;
    Canvas(int w, int h) : width(w), height(h), rgb(size_t(w) * size_t(h) * 3, 0) {}

    void TrackCoverage() { cover.assign(size_t(width) * size_t(height), 0); }
    bool Tracked() const { return !cover.empty(); }
    // The pixel's coverage: all of it on a canvas that keeps none.
    uint8_t Coverage(int x, int y) const { return cover.empty() ? 255 : cover[size_t(y) * size_t(width) + size_t(x)]; }

    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    Rgb At(int x, int y) const {
        const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return {p[0], p[1], p[2]};
    }
    // `covers`: the pixel counts as drawn (else only its colour changes).
    void Set(int x, int y, Rgb colour, bool covers = true) {
        if (!Inside(x, y)) return;
        size_t at = size_t(y) * size_t(width) + size_t(x);
        uint8_t* p = &rgb[at * 3];
        p[0] = colour.r;
        p[1] = colour.g;
        p[2] = colour.b;
        if (covers && !cover.empty()) cover[at] = 255;
    }
    // Lays a colour over the pixel with coverage 0 to 1.
    void Blend(int x, int y, float r, float g, float b, float coverage, bool covers = true) {
        if (!Inside(x, y) || coverage <= 0.0f) return;
        coverage = std::min(coverage, 1.0f);
        size_t at = size_t(y) * size_t(width) + size_t(x);
        uint8_t* p = &rgb[at * 3];
        p[0] = static_cast<uint8_t>(p[0] + (r - p[0]) * coverage + 0.5f);
        p[1] = static_cast<uint8_t>(p[1] + (g - p[1]) * coverage + 0.5f);
        p[2] = static_cast<uint8_t>(p[2] + (b - p[2]) * coverage + 0.5f);
        if (covers && !cover.empty())
            cover[at] = static_cast<uint8_t>(cover[at] + (255 - cover[at]) * coverage + 0.5f);
    }
    void Blend(int x, int y, Rgb colour, float coverage, bool covers = true) {
        Blend(x, y, colour.r, colour.g, colour.b, coverage, covers);
    }
    void Fill(int x0, int y0, int w, int h, Rgb colour, bool covers = true) {
        for (int y = std::max(0, y0); y < std::min(height, y0 + h); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x0 + w); ++x) Set(x, y, colour, covers);
    }
    void Paste(const Canvas& other, int x0, int y0) {
        for (int y = 0; y < other.height; ++y)
            for (int x = 0; x < other.width; ++x) Set(x0 + x, y0 + y, other.At(x, y));
    }
};

// The first and the last pixel at which two rows of `width` RGB pixels
// differ; none when they are the same. A row that changed is searched
// from each end four bytes at a time.
inline std::optional<std::pair<int, int>> ChangedPixels(const uint8_t* a, const uint8_t* b, int width) {
    const size_t size = size_t(width) * 3;
    if (std::memcmp(a, b, size) == 0) return std::nullopt;
    auto same = [&](size_t at) { return std::memcmp(a + at, b + at, 4) == 0; };
    size_t first = 0, end = size;
    while (first + 4 <= size && same(first)) first += 4;
    while (a[first] == b[first]) ++first;
    while (end >= first + 4 && same(end - 4)) end -= 4;
    while (a[end - 1] == b[end - 1]) --end;
    return std::pair{int(first / 3), int((end - 1) / 3)};
}

// The first and the last of `width` bytes at which two rows differ; none
// when they are the same.
inline std::optional<std::pair<int, int>> ChangedBytes(const uint8_t* a, const uint8_t* b, int width) {
    if (std::memcmp(a, b, size_t(width)) == 0) return std::nullopt;
    int first = 0, last = width - 1;
    while (a[first] == b[first]) ++first;
    while (a[last] == b[last]) --last;
    return std::pair{first, last};
}

// The grey of a panel face where nothing else is drawn.
constexpr Rgb PanelGrey{46, 48, 52};

// Gauges side by side, 10 pixels apart and centred on a row of the panel's
// grey; a single picture as it is.
inline Canvas SideBySide(const std::vector<Canvas>& pictures) {
    if (pictures.size() == 1) return pictures[0];
    const int gap = 10;
    int width = gap, height = 0;
    for (const Canvas& picture : pictures) width += picture.width + gap, height = std::max(height, picture.height);
    Canvas row(width, height + 2 * gap);
    row.Fill(0, 0, row.width, row.height, PanelGrey);
    int x = gap;
    for (const Canvas& picture : pictures) {
        row.Paste(picture, x, gap + (height - picture.height) / 2);
        x += picture.width + gap;
    }
    return row;
}

// A Windows colour value 0x00BBGGRR.
inline Rgb FromColorRef(uint32_t value) {
    return {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF),
            static_cast<uint8_t>((value >> 16) & 0xFF)};
}

}  // namespace panel
