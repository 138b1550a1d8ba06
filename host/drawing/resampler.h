// Resampling a picture to another size, from tables of weights made once
// for the pair of sizes. Whole numbers throughout, so both builds give the
// same pixels, and a part of the picture costs only its own pixels.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "drawing/canvas.h"

namespace panel {

// Each output pixel weighs the input pixels about its centre: with the
// Catmull-Rom cubic on an axis that grows (sharp, and exact at scale 1),
// with Mitchell's cubic widened by the ratio on one that shrinks (smooth,
// without moiré). Beyond an edge the edge pixel repeats.
class Resampler {
public:
    Resampler(int in_width, int in_height, int out_width, int out_height);

    int out_width() const { return x_.out; }
    int out_height() const { return y_.out; }

    // Resamples the output rectangle `part` of the picture `rgba` (4 bytes a
    // pixel, in_width x in_height) into `out` (out_width x out_height). Each
    // channel on its own: premultiplied colours stay premultiplied.
    void Resample(const uint8_t* rgba, uint8_t* out, const PixelRect& part) const;
    // The output pixels that the input pixels of `changed` reach: those
    // whose weights take any of them in.
    PixelRect Reach(const PixelRect& changed) const;
    // The input rows that output rows first to last weigh, first to last.
    std::pair<int, int> InputRows(int first, int last) const;

private:
    // One axis: for each output pixel, the input pixels it weighs (a run of
    // `count` of them from `first`) and their weights, in units of
    // 1 / 2^14, two to an entry of `pairs` (the odd last with 0) from `at`.
    struct Axis {
        int in = 0, out = 0;
        std::vector<int> first, count, at;
        std::vector<int32_t> pairs;
        Axis(int in, int out);
        // The output pixels whose run meets input pixels [low, high].
        std::pair<int, int> Reaching(int low, int high) const;
    };
    Axis x_, y_;
};

}  // namespace panel
