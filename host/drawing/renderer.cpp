/*
 * Draws a gauge's element tree onto a canvas. Bitmaps come by id from the source given at
 * construction and are turned once into Pictures (palette looked up, pure black marked, runs of
 * other pixels per row) cached in pictures_. Render sizes the canvas by the root's bitmap and
 * walks the tree, DrawElement choosing by kind: a plain copy for static images and icons, a turned
 * and smoothed bitmap for needles, a strip seen through a mask for moving images, and text through
 * text_, its font size per text and box cached in text_sizes_. DrawTextsAtScale redraws texts over
 * a resized picture; DrawAreas outlines mouse areas after the elements.
 */
#include "drawing/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/element_tree.h"

namespace panel {

namespace {

constexpr double Pi = 3.14159265358979323846;

bool IsBlack(Rgb colour) {
    return colour.r == 0 && colour.g == 0 && colour.b == 0;
}

// The angle of a scale point about the needle's position.
double PointAngle(const NeedleElement& needle, const NonlinearityEntry& point) {
    // atan2 with y growing down the screen, so angles grow clockwise: a point straight right of
    // the position gives 0, straight below gives Pi/2.
    return std::atan2(double(point.y - needle.header.position.y), double(point.x - needle.header.position.x));
}

// The whole part below a value well within an int's range. The same as
// std::floor, which on i386 is a library call that cost more than all the
// rest of a needle's pixel.
int FloorToInt(double value) {
    // The cast truncates toward zero, so a negative value with a fraction comes out one too high
    // and the comparison takes one off: -2.5 casts to -2, and -2 > -2.5 gives -3. For 2.5 or -2.0
    // nothing is taken off.
    int whole = static_cast<int>(value);
    return whole - (whole > value);
}

}  // namespace

Renderer::Renderer(BitmapSource bitmaps) : source_(std::move(bitmaps)) {}

// The lambda holds the module by reference, so the module must outlive the renderer's use of its
// source.
Renderer::Renderer(const ModuleLibrary& module)
    : source_([&module](uint32_t id) { return LoadModuleBitmap(module, id); }) {}

const Renderer::Picture& Renderer::PictureFor(uint32_t id) {
    auto found = pictures_.find(id);
    // The reference stays good after later insertions, as std::map does not move its elements.
    if (found != pictures_.end()) return found->second;
    std::optional<Bitmap> bitmap = source_(id);
    if (!bitmap) {
        char name[16];
        // Sixteen bytes hold "0x", up to eight hex digits of a 32-bit id and the terminator.
        std::snprintf(name, sizeof name, "0x%X", id);
        throw std::runtime_error(std::string("the module has no bitmap ") + name);
    }
    Picture picture;
    picture.width = bitmap->width;
    picture.height = bitmap->height;
    picture.colours.reserve(bitmap->pixels.size());
    picture.black.reserve(bitmap->pixels.size());
    // Three parallel forms of each pixel: colours for At, black for Black, and rgb for the memcpy
    // in DrawImage.
    for (uint8_t index : bitmap->pixels) {
        Rgb colour = bitmap->palette[index];
        picture.colours.push_back(colour);
        picture.black.push_back(IsBlack(colour));
        picture.rgb.insert(picture.rgb.end(), {colour.r, colour.g, colour.b});
    }
    // A row of black, red, red, black, blue gives the runs {1, 3} and {4, 5}.
    picture.runs.resize(size_t(picture.height));
    for (int row = 0; row < picture.height; ++row)
        for (int x = 0; x < picture.width;) {
            if (picture.Black(x, row)) {
                ++x;
                continue;
            }
            int first = x;
            while (x < picture.width && !picture.Black(x, row)) ++x;
            picture.runs[size_t(row)].push_back({first, x});
        }
    return pictures_.emplace(id, std::move(picture)).first->second;
}

double Renderer::NeedleAngle(const NeedleElement& needle, double value) {
    const NonlinearityEntry* scale = needle.scale;
    uint32_t count = needle.scale_count;
    // A needle with no scale points right, at angle 0.
    if (!scale || count == 0) return 0.0;
    // NaN, and any value at or below the first point, holds the needle at the first point.
    if (std::isnan(value) || value <= scale[0].value) return PointAngle(needle, scale[0]);
    for (uint32_t i = 0; i + 1 < count; ++i) {
        const NonlinearityEntry& from = scale[i];
        const NonlinearityEntry& to = scale[i + 1];
        // Skips segments until the first whose upper point reaches the value; a value above the
        // last point falls through to the last point's angle.
        if (value > to.value) continue;
        // Two points of equal value would divide by zero; t = 1 goes straight to the later point.
        double t = to.value == from.value ? 1.0 : (value - from.value) / (to.value - from.value);
        double a0 = PointAngle(needle, from);
        double a1 = PointAngle(needle, to);
        // Successive points go clockwise, which is an increasing angle on
        // the screen.
        double sweep = std::fmod(a1 - a0 + 4 * Pi, 2 * Pi);
        // Adding 4 Pi before fmod keeps the sweep in [0, 2 Pi): with a0 = 3 and a1 = -3 the
        // difference is -6 and the sweep about 0.283, so the needle crosses the left horizontal
        // the short clockwise way.
        return a0 + sweep * t;
    }
    return PointAngle(needle, scale[count - 1]);
}

Canvas Renderer::Render(Gauge& gauge, const RenderOptions& options) {
    const Picture& root = PictureFor(gauge.root()->image_id);
    Canvas canvas(root.width, root.height);
    // With coverage tracked, DrawImage marks every pixel it copies in canvas.cover.
    canvas.TrackCoverage();
    RenderInto(canvas, gauge, 0, 0, options);
    return canvas;
}

void Renderer::RenderInto(Canvas& canvas, Gauge& gauge, int x, int y, const RenderOptions& options) {
    // Elements are drawn in the walk's order, so later ones cover earlier ones; the outlines come
    // after all of them and lie on top.
    VisitElements(gauge.root(), [&](ElementHeader* element, int) { DrawElement(canvas, gauge, element, x, y, options); });
    if (options.show_areas) DrawAreas(canvas, gauge, x, y);
}

void Renderer::DrawElement(Canvas& canvas, Gauge& gauge, ElementHeader* element, int x, int y,
                           const RenderOptions& options) {
    // A hidden element is not drawn; its children are, by the walk.
    if (element->image_flags & ImageHidden) return;
    bool transparent = element->image_flags & ImageTransparentBlack;
    // The gauge origin plus the element's position; needles and strings get the origin alone
    // because their own drawing adds the position.
    int px = x + element->position.x;
    int py = y + element->position.y;
    switch (element->kind) {
    case StaticImageKind:
        DrawImage(canvas, PictureFor(element->image_id), px, py, transparent);
        break;
    case IconKind: {
        auto* icon = As<IconElement>(element);
        double value = gauge.ElementValue(element).value_or(0.0);
        uint32_t picture = 0;
        // A value below 1, NaN, or at or past image_count shows picture 0; 2.7 with image_count 4
        // truncates to picture 2.
        if (value >= 1.0 && value < icon->image_count) picture = static_cast<uint32_t>(value);
        // An icon's pictures have ids three apart: picture 2 of id 100 is id 106.
        DrawImage(canvas, PictureFor(element->image_id + 3 * picture), px, py, transparent);
        break;
    }
    case NeedleKind: {
        auto* needle = As<NeedleElement>(element);
        // Without a value the needle rests at its scale's first point.
        double value = gauge.ElementValue(element).value_or(needle->scale ? needle->scale[0].value : 0.0);
        DrawNeedle(canvas, *needle, value, x, y);
        break;
    }
    case MovingImageKind: {
        auto* moving = As<MovingImageElement>(element);
        DrawMovingImage(canvas, *moving, gauge.ElementValue(element).value_or(moving->range_min), px, py);
        break;
    }
    case StringKind:
        DrawString(canvas, gauge, *As<StringElement>(element), x, y, options);
        break;
    default:
        break;
    }
}

void Renderer::DrawImage(Canvas& canvas, const Picture& picture, int x, int y, bool transparent_black) {
    // The picture's columns and rows that land on the canvas: 50 wide at x = -10 on a 40-wide
    // canvas gives columns 10 to 50.
    int x0 = std::max(0, -x), x1 = std::min(picture.width, canvas.width - x);
    int y0 = std::max(0, -y), y1 = std::min(picture.height, canvas.height - y);
    if (x0 >= x1) return;
    // Clips a run to [x0, x1), copies its bytes in one memcpy and marks those pixels fully
    // covered.
    auto copy = [&](int row, int first, int end) {
        first = std::max(first, x0), end = std::min(end, x1);
        if (first >= end) return;
        size_t at = size_t(y + row) * size_t(canvas.width) + size_t(x + first);
        std::memcpy(&canvas.rgb[at * 3], &picture.rgb[(size_t(row) * size_t(picture.width) + size_t(first)) * 3],
                    size_t(end - first) * 3);
        if (canvas.Tracked()) std::memset(&canvas.cover[at], 255, size_t(end - first));
    };
    for (int row = y0; row < y1; ++row) {
        if (!transparent_black) {
            copy(row, x0, x1);
            continue;
        }
        // Pure black is left out: only the runs of other colours are copied.
        for (auto [first, end] : picture.runs[size_t(row)]) copy(row, first, end);
    }
}

void Renderer::DrawNeedle(Canvas& canvas, const NeedleElement& needle, double value, int x, int y) {
    const Picture& bitmap = PictureFor(needle.header.image_id);
    bool transparent = needle.header.image_flags & ImageTransparentBlack;
    double angle = NeedleAngle(needle, value);
    // c and s turn the bitmap's offsets about the pivot; the loop below turns canvas pixels back
    // by the same angle.
    double c = std::cos(angle), s = std::sin(angle);
    // Pixel centres: the bitmap's pivot pixel lands on the position pixel.
    double pivot_x = x + needle.header.position.x + 0.5, pivot_y = y + needle.header.position.y + 0.5;
    double offset_x = needle.header.offset.x + 0.5, offset_y = needle.header.offset.y + 0.5;

    // Alpha 1 with the colour for a drawable bitmap pixel; 0, colour left as given, off the bitmap
    // or for pure black when black is transparent.
    auto texel = [&](int tx, int ty, float& r, float& g, float& b) -> float {
        if (tx < 0 || ty < 0 || tx >= bitmap.width || ty >= bitmap.height) return 0.0f;
        if (transparent && bitmap.Black(tx, ty)) return 0.0f;
        Rgb colour = bitmap.At(tx, ty);
        r = colour.r, g = colour.g, b = colour.b;
        return 1.0f;
    };

    // Only the pixels the turned bitmap can reach: the box around its
    // turned corners, one pixel wider for the smoothing.
    double min_x = pivot_x, max_x = pivot_x, min_y = pivot_y, max_y = pivot_y;
    // Each of the four bitmap corners, taken relative to the pivot and turned onto the canvas.
    for (double cx : {-offset_x, bitmap.width - offset_x})
        for (double cy : {-offset_y, bitmap.height - offset_y}) {
            double tx = pivot_x + cx * c - cy * s, ty = pivot_y + cx * s + cy * c;
            min_x = std::min(min_x, tx), max_x = std::max(max_x, tx);
            min_y = std::min(min_y, ty), max_y = std::max(max_y, ty);
        }
    // The box is also held within the canvas.
    int x0 = std::max(0, static_cast<int>(std::floor(min_x)) - 1);
    int x1 = std::min(canvas.width - 1, static_cast<int>(std::ceil(max_x)) + 1);
    int y0 = std::max(0, static_cast<int>(std::floor(min_y)) - 1);
    int y1 = std::min(canvas.height - 1, static_cast<int>(std::ceil(max_y)) + 1);
    // Along a row the bitmap position moves in a straight line: keep to the
    // stretch of the row where it lies over the bitmap.
    auto narrow = [](double start, double step, double low, double high, double& from, double& to) {
        // With no movement along an axis the position is constant on the row, so the whole row is
        // in or out; from = 1, to = 0 marks it empty.
        if (std::fabs(step) < 1e-12) {
            if (start < low || start > high) from = 1, to = 0;
            return;
        }
        // a and b are the steps at which the position crosses low and high; the row's stretch
        // becomes their overlap with [from, to].
        double a = (low - start) / step, b = (high - start) / step;
        from = std::max(from, std::min(a, b)), to = std::min(to, std::max(a, b));
    };
    for (int dy = y0; dy <= y1; ++dy) {
        double ry = dy + 0.5 - pivot_y;
        // The bitmap position at column x0; each step right adds c to sx and -s to sy, as the
        // inner loop's formulas show.
        double sx_start = offset_x + (x0 + 0.5 - pivot_x) * c + ry * s - 0.5;
        double sy_start = offset_y - (x0 + 0.5 - pivot_x) * s + ry * c - 0.5;
        double from = 0, to = x1 - x0;
        // Bounds -1 and width: a position within one pixel outside the bitmap still reaches it
        // with one of its four taps.
        narrow(sx_start, c, -1, bitmap.width, from, to);
        narrow(sy_start, -s, -1, bitmap.height, from, to);
        if (from > to) continue;
        // One pixel of margin each side guards against rounding in the narrowing.
        int first = x0 + std::max(0, static_cast<int>(std::floor(from)) - 1);
        int last = x0 + std::min(x1 - x0, static_cast<int>(std::ceil(to)) + 1);
        for (int dx = first; dx <= last; ++dx) {
            // Turn the destination pixel back into the needle bitmap.
            double rx = dx + 0.5 - pivot_x, ry = dy + 0.5 - pivot_y;
            double sx = offset_x + rx * c + ry * s - 0.5;
            double sy = offset_y - rx * s + ry * c - 0.5;
            if (sx < -1 || sy < -1 || sx > bitmap.width || sy > bitmap.height) continue;
            // sx and sy can be down to -1 here, so truncation would be wrong; FloorToInt rounds
            // down.
            int ix = FloorToInt(sx), iy = FloorToInt(sy);
            float fx = static_cast<float>(sx - ix), fy = static_cast<float>(sy - iy);
            // Bilinear weights: sx = 2.25, sy = 5.5 gives ix 2, iy 5 and weights 0.375, 0.125,
            // 0.375, 0.125.
            float weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
            int taps[4][2] = {{ix, iy}, {ix + 1, iy}, {ix, iy + 1}, {ix + 1, iy + 1}};
            float sum_r = 0, sum_g = 0, sum_b = 0, coverage = 0;
            for (int i = 0; i < 4; ++i) {
                float r = 0, g = 0, b = 0;
                float alpha = texel(taps[i][0], taps[i][1], r, g, b) * weights[i];
                sum_r += r * alpha, sum_g += g * alpha, sum_b += b * alpha, coverage += alpha;
            }
            // Coverage sums only the weights of drawable taps, so at the needle's edges it is a
            // fraction; dividing by it keeps edge colours from darkening, and it becomes the blend
            // amount.
            if (coverage <= 0.0f) continue;
            canvas.Blend(dx, dy, sum_r / coverage, sum_g / coverage, sum_b / coverage, coverage);
        }
    }
}

void Renderer::DrawMovingImage(Canvas& canvas, const MovingImageElement& moving, double value, int x, int y) {
    const Picture& strip = PictureFor(moving.header.image_id);
    // The mask is the bitmap three ids after the strip.
    const Picture& mask = PictureFor(moving.header.image_id + 3);
    bool transparent = moving.header.image_flags & ImageTransparentBlack;
    double span = moving.range_max - moving.range_min;
    // The value's place in the range; a zero span or NaN gives 0, and the clamp below holds it to
    // 0..1.
    double t = span != 0 && !std::isnan(value) ? (value - moving.range_min) / span : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    int travel = std::max(0, strip.width - mask.width);
    // A strip 200 wide behind a mask 50 wide travels 150 pixels; t = 0.5 shifts it by 75.
    int shift = static_cast<int>(std::lround(t * travel));
    // The strip shows through the mask's lit pixels.
    for (int my = 0; my < mask.height && my < strip.height; ++my)
        for (int mx = 0; mx < mask.width; ++mx) {
            if (mask.Black(mx, my)) continue;
            // Keeps the strip column in range when the strip is narrower than the mask.
            int sx = std::min(mx + shift, strip.width - 1);
            if (transparent && strip.Black(sx, my)) continue;
            canvas.Set(x + mx, y + my, strip.At(sx, my));
        }
}

bool Renderer::TextOf(Gauge& gauge, StringElement& text, const RenderOptions& options, std::string& content,
                      TextStyle& style, std::vector<TextHighlight>& highlights) {
    content = gauge.Text(&text.header);
    // An empty text draws nothing, not even its background.
    if (content.empty()) return false;
    // strnlen, as the record's font name need not end within its array.
    style.font_name.assign(text.font_name, strnlen(text.font_name, sizeof text.font_name));
    style.weight = static_cast<int>(text.font_weight);
    style.colour = FromColorRef(text.text_colour);
    style.background = FromColorRef(text.background_colour);
    style.transparent_black = text.header.image_flags & ImageTransparentBlack;
    // The record gives no size: the font fills three quarters of the box's
    // height, smaller where the text would not fit its width.
    std::string key = content + '\n' + style.font_name + '\n' + std::to_string(style.weight) + '\n' +
                      std::to_string(text.box_width) + 'x' + std::to_string(text.box_height);
    // The key joins text, font, weight and box size; the colours are left out as they do not
    // change the size.
    auto size = text_sizes_.find(key);
    if (size == text_sizes_.end()) {
        // A 20-pixel box starts at 15, then shrinks one pixel at a time until the text fits
        // box_width or the size reaches 6.
        style.pixel_height = std::max(6.0f, text.box_height * 0.75f);
        while (style.pixel_height > 6.0f && text_.Measure(content, style) > text.box_width) style.pixel_height -= 1.0f;
        size = text_sizes_.emplace(key, style.pixel_height).first;
    }
    style.pixel_height = size->second;

    // Cleared first, as the caller may reuse the vector.
    highlights.clear();
    // The highlight list ends at an entry with both characters negative; only ranges for the
    // current selection are kept, all in the text's highlight colour.
    if (options.selection && text.highlights) {
        for (const HighlightRange* range = text.highlights; range->first_char >= 0 || range->last_char >= 0; ++range)
            if (range->selection == *options.selection)
                highlights.push_back({range->first_char, range->last_char, FromColorRef(text.highlight_colour)});
    }
    return true;
}

void Renderer::DrawString(Canvas& canvas, Gauge& gauge, StringElement& text, int x, int y,
                          const RenderOptions& options) {
    std::string content;
    TextStyle style;
    std::vector<TextHighlight> highlights;
    if (!TextOf(gauge, text, options, content, style, highlights)) return;
    text_.DrawCentred(canvas, x + text.header.position.x, y + text.header.position.y, text.box_width, text.box_height,
                      content, style, highlights);
}

void Renderer::DrawTextsAtScale(Canvas& canvas, const Canvas& natural, Gauge& gauge, int x, int y, double scale_x,
                                double scale_y, const RenderOptions& options) {
    for (ElementHeader* element : ElementsInOrder(gauge.root())) {
        if (element->kind != StringKind || (element->image_flags & ImageHidden)) continue;
        StringElement& text = *As<StringElement>(element);
        int left = element->position.x, top = element->position.y;
        // Empty boxes and boxes not wholly inside natural are skipped, as the copy below reads
        // natural's rows under the box.
        if (text.box_width <= 0 || text.box_height <= 0 || left < 0 || top < 0 || left + text.box_width > natural.width ||
            top + text.box_height > natural.height)
            continue;
        std::string content;
        TextStyle style;
        std::vector<TextHighlight> highlights;
        if (!TextOf(gauge, text, options, content, style, highlights)) continue;
        // Only where the gauge's own picture shows this text and nothing
        // over it (a cover, a bar) is it drawn again: drawing it once more
        // over its box in that picture changes nothing.
        Canvas alone(text.box_width, text.box_height);
        // The box's pixels from natural, into their own canvas to draw the text over.
        for (int row = 0; row < text.box_height; ++row)
            std::copy_n(&natural.rgb[(size_t(top + row) * size_t(natural.width) + size_t(left)) * 3],
                        size_t(text.box_width) * 3, &alone.rgb[size_t(row) * size_t(text.box_width) * 3]);
        text_.DrawCentred(alone, 0, 0, text.box_width, text.box_height, content, style, highlights);
        // Any byte that differs means natural's box does not hold just this text, so redrawing it
        // sharp would be wrong.
        bool uncovered = true;
        for (int row = 0; row < text.box_height && uncovered; ++row)
            uncovered = std::equal(&alone.rgb[size_t(row) * size_t(text.box_width) * 3],
                                   &alone.rgb[size_t(row + 1) * size_t(text.box_width) * 3],
                                   &natural.rgb[(size_t(top + row) * size_t(natural.width) + size_t(left)) * 3]);
        if (!uncovered) continue;
        // Edges are scaled and rounded one by one, the size their difference: left 10, width 15 at
        // scale 1.5 gives edges 15 and 38, width 23.
        int box_left = x + static_cast<int>(std::lround(left * scale_x));
        int box_top = y + static_cast<int>(std::lround(top * scale_y));
        int box_right = x + static_cast<int>(std::lround((left + text.box_width) * scale_x));
        int box_bottom = y + static_cast<int>(std::lround((top + text.box_height) * scale_y));
        // Scaled by the smaller factor so the text still fits its box both ways.
        style.pixel_height = static_cast<float>(style.pixel_height * std::min(scale_x, scale_y));
        text_.DrawCentred(canvas, box_left, box_top, box_right - box_left, box_bottom - box_top, content, style,
                          highlights);
    }
}

void OutlineArea(Canvas& canvas, TextRenderer& text, int left, int top, int right, int bottom, const std::string& label,
                 int label_width) {
    const Rgb outline{255, 0, 255};
    const TextStyle style{.font_name = "Arial", .weight = 700, .pixel_height = 10, .colour = {255, 255, 255},
                          .background = {160, 0, 160}};
    // Both edge rows and columns are drawn, so right and bottom are inside the outline.
    for (int px = left; px <= right; ++px) canvas.Set(px, top, outline), canvas.Set(px, bottom, outline);
    for (int py = top; py <= bottom; ++py) canvas.Set(left, py, outline), canvas.Set(right, py, outline);
    // Zero asks for the label's measured width plus four pixels of margin.
    if (label_width == 0) label_width = static_cast<int>(std::ceil(text.Measure(label, style))) + 4;
    // The label band is 12 pixels high, or the whole area when it is lower.
    text.DrawCentred(canvas, left, top, label_width, std::min(bottom - top + 1, 12), label, style);
}

void Renderer::DrawAreas(Canvas& canvas, Gauge& gauge, int x, int y) {
    for (const MouseAreaEntry& entry : gauge.MouseAreas()) {
        const MouseRect& area = *entry.rect;
        // The area offset by the origin; the right and bottom edges are one less than left plus
        // width, as OutlineArea draws them inclusive, and the label is centred across the area's
        // full width.
        int left = x + area.box_x, top = y + area.box_y;
        OutlineArea(canvas, text_, left, top, left + area.box_width - 1, top + area.box_height - 1,
                    std::to_string(entry.index), area.box_width);
    }
}

}  // namespace panel
