// Pictures resampled to the size they are placed at, as a panel places
// them: a gauge by what it covers (its texts drawn again sharp), a
// background as it is; and a change brought over at the cost of the change.
#pragma once

#include <cstdint>
#include <vector>

#include "drawing/canvas.h"
#include "drawing/renderer.h"
#include "drawing/resampler.h"

namespace panel {

// A single gauge at `scale` times its own size, as a panel draws a placed
// gauge: resampled with its coverage, its texts drawn again sharp at that
// size. Throws std::runtime_error for a picture over MaxPanelPixels a side.
Canvas DrawScaled(Renderer& renderer, Gauge& gauge, double scale, const RenderOptions& options = {});

// The picture as RGBA for resampling, by its alpha (what it covers; for a
// picture that keeps no coverage, its pure black transparent), the alpha
// multiplied in.
std::vector<uint8_t> PremultipliedRgba(const Canvas& picture);
// A gauge's picture resampled to width x height as RGBA, its alpha what
// it covers (a picture that keeps no coverage: its pure black
// transparent), the alpha multiplied in.
std::vector<uint8_t> ScaledRgba(const Canvas& picture, int width, int height);
// Brings `scaled`, ScaledRgba(before, width, height), up to date with
// `after` (a picture of the same size as `before`) by resampling only the
// pixels that the changed ones reach: the same pixels as
// ScaledRgba(after, width, height), at the cost of the change. The
// rectangles of `scaled` that were resampled (they may overlap); none
// when nothing changed.
std::vector<PixelRect> RescaleChange(const Canvas& before, const Canvas& after, std::vector<uint8_t>& scaled, int width,
                                     int height);
// The same, with `natural`, the RGBA of `before` at its own size, kept
// (it is brought up to date with `after` too), and the resampler to the
// placed size made once.
std::vector<PixelRect> RescaleChange(const Canvas& before, const Canvas& after, std::vector<uint8_t>& natural,
                                     std::vector<uint8_t>& scaled, const Resampler& resampler);

// Lays such a picture over the canvas with its top left at (x, y), within
// `clip` when given.
void LayOver(Canvas& canvas, const std::vector<uint8_t>& rgba, int x, int y, int width, int height,
             const PixelRect* clip = nullptr);
// Both: the picture resampled into the rectangle at (x, y).
void PlaceScaled(Canvas& canvas, const Canvas& picture, int x, int y, int width, int height);
// The picture resampled to another size.
Canvas Resized(const Canvas& picture, int width, int height);

}  // namespace panel
