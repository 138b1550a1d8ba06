// A picture resampled to the size it is placed at: a gauge by what it
// covers, a background as it is.
#include "panels/scaled_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "drawing/resampler.h"
#include "panels/panel_layout.h"

namespace panel {

Canvas Resized(const Canvas& picture, int width, int height) {
    if (picture.width == width && picture.height == height) return picture;
    std::vector<uint8_t> rgba(size_t(picture.width) * size_t(picture.height) * 4, 255), scaled(size_t(width) * size_t(height) * 4);
    for (size_t i = 0, j = 0; i < picture.rgb.size(); i += 3, j += 4) std::copy_n(&picture.rgb[i], 3, &rgba[j]);
    Resampler(picture.width, picture.height, width, height).Resample(rgba.data(), scaled.data(), {0, 0, width, height});
    Canvas out(width, height);
    for (size_t i = 0, j = 0; i < out.rgb.size(); i += 3, j += 4) std::copy_n(&scaled[j], 3, &out.rgb[i]);
    return out;
}

namespace {

// A pixel's alpha: what the drawing covered of it, for a picture that
// keeps its coverage (a gauge drawn by a renderer); else its colour, pure
// black being transparent.
uint8_t Alpha(const Canvas& picture, size_t pixel) {
    if (picture.Tracked()) return picture.cover[pixel];
    const uint8_t* p = &picture.rgb[pixel * 3];
    return (p[0] || p[1] || p[2]) ? 255 : 0;
}

}  // namespace

// The picture as RGBA for resampling, by its alpha. A gauge is drawn on
// black, so its colours are multiplied by its coverage already; resampling
// weighs each colour by its coverage, and what it does not cover does not
// darken the edges.
std::vector<uint8_t> PremultipliedRgba(const Canvas& picture) {
    std::vector<uint8_t> rgba(size_t(picture.width) * size_t(picture.height) * 4);
    for (size_t i = 0, j = 0, pixel = 0; i < picture.rgb.size(); i += 3, j += 4, ++pixel) {
        rgba[j] = picture.rgb[i], rgba[j + 1] = picture.rgb[i + 1], rgba[j + 2] = picture.rgb[i + 2];
        rgba[j + 3] = Alpha(picture, pixel);
    }
    return rgba;
}

std::vector<uint8_t> ScaledRgba(const Canvas& picture, int width, int height) {
    std::vector<uint8_t> rgba = PremultipliedRgba(picture);
    if (picture.width == width && picture.height == height) return rgba;  // pixel for pixel
    std::vector<uint8_t> scaled(size_t(width) * size_t(height) * 4);
    Resampler(picture.width, picture.height, width, height).Resample(rgba.data(), scaled.data(), {0, 0, width, height});
    return scaled;
}

std::vector<PixelRect> RescaleChange(const Canvas& before, const Canvas& after, std::vector<uint8_t>& scaled, int width,
                                     int height) {
    std::vector<uint8_t> natural = PremultipliedRgba(before);
    return RescaleChange(before, after, natural, scaled, Resampler(before.width, before.height, width, height));
}

std::vector<PixelRect> RescaleChange(const Canvas& before, const Canvas& after, std::vector<uint8_t>& natural,
                                     std::vector<uint8_t>& scaled, const Resampler& resampler) {
    const int w = after.width, h = after.height;
    // Each row's changed pixels, first to last, brought into `natural`.
    std::vector<std::pair<int, int>> changes(size_t(h), {w, -1});
    bool changed = false;
    for (int y = 0; y < h; ++y) {
        const uint8_t* a = &before.rgb[size_t(y) * size_t(w) * 3];
        const uint8_t* b = &after.rgb[size_t(y) * size_t(w) * 3];
        auto pixels = ChangedPixels(a, b, w);
        // A pixel may be covered or not in the same colour (black).
        if (before.Tracked() && after.Tracked())
            if (auto covered = ChangedBytes(&before.cover[size_t(y) * size_t(w)], &after.cover[size_t(y) * size_t(w)], w))
                pixels = pixels ? std::pair{std::min(pixels->first, covered->first), std::max(pixels->second, covered->second)}
                                : *covered;
        if (!pixels) continue;
        changes[size_t(y)] = *pixels;
        changed = true;
        for (int x = pixels->first; x <= pixels->second; ++x) {
            size_t pixel = size_t(y) * size_t(w) + size_t(x);
            const uint8_t* p = &after.rgb[pixel * 3];
            uint8_t* q = &natural[pixel * 4];
            q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = Alpha(after, pixel);
        }
    }
    if (!changed) return {};
    // The picture is made again in bands of its rows, each only across the
    // columns that the changes in the rows it weighs reach: a turning
    // needle's change is a thin slant, which one box round it would hold
    // many times over.
    const bool same_size = w == resampler.out_width() && h == resampler.out_height();
    const int height = resampler.out_height();
    constexpr int BandRows = 8;
    std::vector<PixelRect> parts;
    for (int band = 0; band < height; band += BandRows) {
        const int last = std::min(height, band + BandRows) - 1;
        auto [low, high] = same_size ? std::pair{band, last} : resampler.InputRows(band, last);
        int left = w, right = -1;
        for (int y = low; y <= high; ++y)
            left = std::min(left, changes[size_t(y)].first), right = std::max(right, changes[size_t(y)].second);
        if (right < 0) continue;
        PixelRect part{left, band, right - left + 1, last - band + 1};
        if (same_size) {
            for (int y = band; y <= last; ++y)
                std::copy_n(&natural[(size_t(y) * size_t(w) + size_t(left)) * 4], size_t(part.width) * 4,
                            &scaled[(size_t(y) * size_t(w) + size_t(left)) * 4]);
        } else {
            // Only the columns that weigh a changed pixel.
            PixelRect across = resampler.Reach({left, low, right - left + 1, 1});
            part.x = across.x, part.width = across.width;
            resampler.Resample(natural.data(), scaled.data(), part);
        }
        parts.push_back(part);
    }
    return parts;
}

void LayOver(Canvas& canvas, const std::vector<uint8_t>& rgba, int x, int y, int width, int height, const PixelRect* clip) {
    PixelRect area = Intersection({0, 0, canvas.width, canvas.height}, {x, y, width, height});
    if (clip) area = Intersection(area, *clip);
    for (int cy = area.y; cy < area.y + area.height; ++cy) {
        const uint8_t* p = &rgba[(size_t(cy - y) * size_t(width) + size_t(area.x - x)) * 4];
        uint8_t* q = &canvas.rgb[(size_t(cy) * size_t(canvas.width) + size_t(area.x)) * 3];
        uint8_t* covered = canvas.Tracked() ? &canvas.cover[size_t(cy) * size_t(canvas.width) + size_t(area.x)] : nullptr;
        for (int cx = 0; cx < area.width; ++cx, p += 4, q += 3) {
            if (!p[3]) continue;
            if (covered) covered[cx] = static_cast<uint8_t>(p[3] + (covered[cx] * (255 - p[3]) + 127) / 255);
            if (p[3] == 255) {
                q[0] = p[0], q[1] = p[1], q[2] = p[2];
                continue;
            }
            int keep = 255 - p[3];
            for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>(std::min(255, p[c] + (q[c] * keep + 127) / 255));
        }
    }
}

void PlaceScaled(Canvas& canvas, const Canvas& picture, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0 || picture.width <= 0) return;
    LayOver(canvas, ScaledRgba(picture, width, height), x, y, width, height);
}

Canvas DrawScaled(Renderer& renderer, Gauge& gauge, double scale, const RenderOptions& options) {
    Canvas picture = renderer.Render(gauge, options);
    if (scale == 1.0) return picture;
    double w = std::round(picture.width * scale), h = std::round(picture.height * scale);
    if (!(w <= MaxPanelPixels && h <= MaxPanelPixels))
        throw std::runtime_error("at scale " + DesignUnits(scale) + " the gauge would be " + DesignUnits(w) + " x " +
                                 DesignUnits(h) + " pixels; at most " + std::to_string(MaxPanelPixels) + " a side");
    Canvas scaled(std::max(1, int(w)), std::max(1, int(h)));
    scaled.TrackCoverage();
    PlaceScaled(scaled, picture, 0, 0, scaled.width, scaled.height);
    renderer.DrawTextsAtScale(scaled, picture, gauge, 0, 0, double(scaled.width) / picture.width,
                              double(scaled.height) / picture.height, options);
    return scaled;
}

}  // namespace panel
