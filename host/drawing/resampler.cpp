#include "drawing/resampler.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ranges>

namespace panel {

namespace {

// Weights are whole numbers of this many parts; each pixel's sum to it.
constexpr int WeightBits = 14;
constexpr int32_t WeightOne = 1 << WeightBits;
// The horizontal pass keeps this many bits below a channel's unit, so
// the vertical pass works on more than whole channel values; with them a
// value and a weight still fit 16 bits, as SSE2's multiply-add takes them.
constexpr int CarryBits = 6;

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

// Two weights as 16 bits each, side by side, as _mm_madd_epi16 takes them.
int32_t WeightPair(int32_t first, int32_t second) {
    return int32_t(uint32_t(uint16_t(first)) | uint32_t(uint16_t(second)) << 16);
}

// Sums of weighted values shifted right by `shift` bits, rounded to the
// nearest.
__m128i ShiftedRounded(__m128i sums, int shift) {
    return _mm_sra_epi32(_mm_add_epi32(sums, _mm_set1_epi32(1 << (shift - 1))), _mm_cvtsi32_si128(shift));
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
        // Pixels of no weight stay in the run: then the runs' starts and
        // ends both move forward with the output pixel, which finding the
        // pixels a change reaches and the rows a part needs rely on.
        first.push_back(lo);
        count.push_back(int(whole.size()));
        at.push_back(int(pairs.size()));
        for (size_t k = 0; k < whole.size(); k += 2)
            pairs.push_back(WeightPair(whole[k], k + 1 < whole.size() ? whole[k + 1] : 0));
    }
}

std::pair<int, int> Resampler::Axis::Reaching(int low, int high) const {
    // The runs move forward with the output pixel: the first whose run
    // ends at or after `low`, the last whose run starts at or before `high`.
    auto runs = std::views::iota(0, out);
    int from = *std::ranges::partition_point(runs, [&](int n) { return first[size_t(n)] + count[size_t(n)] - 1 < low; });
    int to = *std::ranges::partition_point(runs, [&](int n) { return first[size_t(n)] <= high; }) - 1;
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

std::pair<int, int> Resampler::InputRows(int first, int last) const {
    return {y_.first[size_t(first)], y_.first[size_t(last)] + y_.count[size_t(last)] - 1};
}

void Resampler::Resample(const uint8_t* rgba, uint8_t* out, const PixelRect& part) const {
    if (part.empty()) return;
    // The input rows the part's rows weigh, each resampled across first,
    // kept as 16-bit values, a row padded to whole steps of two pixels.
    const size_t top = size_t(y_.first[size_t(part.y)]);
    const size_t last = size_t(part.y + part.height - 1);
    const size_t bottom = size_t(y_.first[last] + y_.count[last]);
    const size_t stride = (size_t(part.width) + 1) / 2 * 8;
    std::vector<int16_t> across((bottom - top) * stride);
    const __m128i zero = _mm_setzero_si128();
    for (size_t row = top; row < bottom; ++row) {
        const uint8_t* in = rgba + row * size_t(x_.in) * 4;
        int16_t* to = &across[(row - top) * stride];
        for (int n = part.x; n < part.x + part.width; ++n, to += 4) {
            const uint8_t* p = in + size_t(x_.first[size_t(n)]) * 4;
            const int32_t* w = &x_.pairs[size_t(x_.at[size_t(n)])];
            const int taps = x_.count[size_t(n)];
            __m128i sums = zero;
            int k = 0;
            for (; k + 1 < taps; k += 2, p += 8) {
                // Two pixels' channels, interleaved: r0 r1 g0 g1 b0 b1 a0 a1.
                __m128i two = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
                __m128i paired = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
                sums = _mm_add_epi32(sums, _mm_madd_epi16(paired, _mm_set1_epi32(w[k / 2])));
            }
            if (k < taps) {
                int32_t pixel;
                std::memcpy(&pixel, p, 4);
                __m128i one = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(pixel), zero), zero);
                sums = _mm_add_epi32(sums, _mm_madd_epi16(one, _mm_set1_epi32(w[k / 2])));
            }
            __m128i values = _mm_packs_epi32(ShiftedRounded(sums, WeightBits - CarryBits), zero);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(to), values);
        }
    }
    // Down the columns, two pixels (eight values) at a time, rows in pairs.
    uint8_t tail[8];
    for (int m = part.y; m < part.y + part.height; ++m) {
        const int32_t* w = &y_.pairs[size_t(y_.at[size_t(m)])];
        const int16_t* rows = &across[(size_t(y_.first[size_t(m)]) - top) * stride];
        const int taps = y_.count[size_t(m)];
        uint8_t* to = out + (size_t(m) * size_t(x_.out) + size_t(part.x)) * 4;
        for (size_t c = 0; c < stride; c += 8) {
            __m128i low = zero, high = zero;
            const int16_t* p = rows + c;
            int k = 0;
            for (; k + 1 < taps; k += 2, p += 2 * stride) {
                __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + stride));
                __m128i weights = _mm_set1_epi32(w[k / 2]);
                low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), weights));
                high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), weights));
            }
            if (k < taps) {
                __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                __m128i weights = _mm_set1_epi32(w[k / 2]);
                low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, zero), weights));
                high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, zero), weights));
            }
            // Rounded, and held to 0..255 by the saturating packs.
            __m128i words = _mm_packs_epi32(ShiftedRounded(low, WeightBits + CarryBits), ShiftedRounded(high, WeightBits + CarryBits));
            __m128i bytes = _mm_packus_epi16(words, zero);
            const size_t left = size_t(part.width) * 4 - c;
            if (left >= 8) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(to + c), bytes);
            } else {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(tail), bytes);
                std::memcpy(to + c, tail, left);
            }
        }
    }
}

}  // namespace panel
