#include "drawing/resampler.h"

#include <algorithm>
#include <cmath>

namespace panel {

namespace {

// Weights are whole numbers of this many parts; each pixel's sum to it.
constexpr int WeightBits = 14;
constexpr int32_t WeightOne = 1 << WeightBits;
// The horizontal pass keeps this many bits below a channel's unit, so
// the vertical pass works on more than whole channel values.
constexpr int CarryBits = 7;

double CatmullRom(double t) {
    t = std::fabs(t);
    if (t < 1) return 1 - t * t * (2.5 - 1.5 * t);
    if (t < 2) return 2 - t * (4 - t * (2.5 - 0.5 * t));
    return 0;
}

double Mitchell(double t) {
    t = std::fabs(t);
    if (t < 1) return (16 + t * t * (21 * t - 36)) / 18;
    if (t < 2) return (32 + t * (-60 + t * (36 - 7 * t))) / 18;
    return 0;
}

uint8_t Channel(int32_t sum) {
    return static_cast<uint8_t>(std::clamp((sum + (1 << (WeightBits + CarryBits - 1))) >> (WeightBits + CarryBits), 0, 255));
}

}  // namespace

Resampler::Axis::Axis(int in_size, int out_size) : in(in_size), out(out_size) {
    const double ratio = double(out) / in;
    const bool grows = ratio >= 1;
    const double reach = grows ? 2.0 : 2.0 / ratio;  // in input pixels
    std::vector<double> taken;
    for (int n = 0; n < out; ++n) {
        const double centre = (n + 0.5) / ratio - 0.5;
        const int low = int(std::ceil(centre - reach)), high = int(std::floor(centre + reach));
        // Weights of the input pixels, those beyond an edge given to it.
        const int lo = std::clamp(low, 0, in - 1), hi = std::clamp(high, 0, in - 1);
        taken.assign(size_t(hi - lo + 1), 0.0);
        double sum = 0;
        for (int i = low; i <= high; ++i) {
            double weight = grows ? CatmullRom(i - centre) : Mitchell((i - centre) * ratio);
            taken[size_t(std::clamp(i, 0, in - 1) - lo)] += weight;
            sum += weight;
        }
        // Whole numbers that add up to one exactly: the largest takes what
        // rounding left over.
        int32_t total = 0;
        size_t largest = 0;
        std::vector<int32_t> whole(taken.size());
        for (size_t k = 0; k < taken.size(); ++k) {
            whole[k] = int32_t(std::lround(taken[k] / sum * WeightOne));
            total += whole[k];
            if (whole[k] > whole[largest]) largest = k;
        }
        whole[largest] += WeightOne - total;
        // Pixels of no weight at either end are left out.
        size_t begin = 0, end = whole.size();
        while (begin + 1 < end && whole[begin] == 0) ++begin;
        while (end > begin + 1 && whole[end - 1] == 0) --end;
        first.push_back(lo + int(begin));
        count.push_back(int(end - begin));
        at.push_back(int(weights.size()));
        weights.insert(weights.end(), whole.begin() + std::ptrdiff_t(begin), whole.begin() + std::ptrdiff_t(end));
    }
}

std::pair<int, int> Resampler::Axis::Reaching(int low, int high) const {
    // The runs move forward with the output pixel: the first whose run
    // ends at or after `low`, the last whose run starts at or before `high`.
    int from = 0, to = out - 1;
    while (from < out && first[size_t(from)] + count[size_t(from)] - 1 < low) ++from;
    while (to >= 0 && first[size_t(to)] > high) --to;
    return {from, to};
}

Resampler::Resampler(int in_width, int in_height, int out_width, int out_height)
    : x_(in_width, out_width), y_(in_height, out_height) {}

PixelRect Resampler::Reach(const PixelRect& changed) const {
    if (changed.empty()) return {};
    auto [x0, x1] = x_.Reaching(changed.x, changed.x + changed.width - 1);
    auto [y0, y1] = y_.Reaching(changed.y, changed.y + changed.height - 1);
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

void Resampler::Resample(const uint8_t* rgba, uint8_t* out, const PixelRect& part) const {
    if (part.empty()) return;
    // The input rows the part's rows weigh, each resampled across first.
    const size_t top = size_t(y_.first[size_t(part.y)]);
    const size_t last = size_t(part.y + part.height - 1);
    const size_t bottom = size_t(y_.first[last] + y_.count[last]);
    const size_t row_size = size_t(part.width) * 4;
    std::vector<int32_t> across((bottom - top) * row_size);
    for (size_t row = top; row < bottom; ++row) {
        const uint8_t* in = rgba + row * size_t(x_.in) * 4;
        int32_t* to = &across[(row - top) * row_size];
        for (int n = part.x; n < part.x + part.width; ++n, to += 4) {
            const uint8_t* p = in + size_t(x_.first[size_t(n)]) * 4;
            const int32_t* w = &x_.weights[size_t(x_.at[size_t(n)])];
            int32_t r = 0, g = 0, b = 0, a = 0;
            for (int k = 0; k < x_.count[size_t(n)]; ++k, p += 4) {
                r += w[k] * p[0], g += w[k] * p[1], b += w[k] * p[2], a += w[k] * p[3];
            }
            const int32_t half = 1 << (WeightBits - CarryBits - 1);
            to[0] = (r + half) >> (WeightBits - CarryBits), to[1] = (g + half) >> (WeightBits - CarryBits);
            to[2] = (b + half) >> (WeightBits - CarryBits), to[3] = (a + half) >> (WeightBits - CarryBits);
        }
    }
    // Down each column: a row of the part at a time, tap by tap along it.
    std::vector<int32_t> sums(row_size);
    for (int m = part.y; m < part.y + part.height; ++m) {
        const int32_t* w = &y_.weights[size_t(y_.at[size_t(m)])];
        const int32_t* row = &across[(size_t(y_.first[size_t(m)]) - top) * row_size];
        std::fill(sums.begin(), sums.end(), 0);
        for (int k = 0; k < y_.count[size_t(m)]; ++k, row += row_size)
            for (size_t c = 0; c < row_size; ++c) sums[c] += w[k] * row[c];
        uint8_t* to = out + (size_t(m) * size_t(x_.out) + size_t(part.x)) * 4;
        for (size_t c = 0; c < row_size; ++c) to[c] = Channel(sums[c]);
    }
}

}  // namespace panel
