#include "panels/panel_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/element_tree.h"
#include "core/panel_host.h"
#include "drawing/click_map.h"

namespace panel {

namespace {

int Round(double value) {
    return static_cast<int>(std::lround(value));
}

}  // namespace

const Renderer::Picture& RootPicture(const PanelMember& member) {
    return member.renderer->PictureFor(member.gauge->root()->image_id);
}

void CheckPlacedGauge(const PanelLayout& layout, const PanelPlacement& placement, const PanelMember& member) {
    const Renderer::Picture* root = nullptr;
    try {
        root = &RootPicture(member);
    } catch (const std::exception& error) {
        throw PlacementError(AtLine(layout.path, placement.line.line) + placement.module_path + ": " + error.what(),
                             "load failed");
    }
    CheckGaugeBox(layout, placement, root->width, root->height);
}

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

// Whether the gauge has texts, which a scaled gauge draws again sharp.
bool HasTexts(Gauge& gauge) {
    for (ElementHeader* element : ElementsInOrder(gauge.root()))
        if (element->kind == StringKind) return true;
    return false;
}

}  // namespace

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

std::pair<int, int> PanelPicture::PixelSize(double scale) const {
    double width = layout_.width * scale, height = layout_.height * scale;
    if (!(width >= 1 && height >= 1 && width <= MaxPanelPixels && height <= MaxPanelPixels))
        throw PanelError("a picture of the window at scale " + DesignUnits(scale) + " would be " + DesignUnits(width) +
                         " x " + DesignUnits(height) + " pixels; at least 1 and at most " +
                         std::to_string(MaxPanelPixels) + " a side");
    return {Round(width), Round(height)};
}

const Canvas& PanelPicture::Background(int width, int height) {
    if (background_.width != width || background_.height != height) {
        if (layout_.background.width) {
            background_ = Resized(layout_.background, width, height);
        } else {
            background_ = Canvas(width, height);
            background_.Fill(0, 0, width, height, PanelGrey);
        }
    }
    return background_;
}

PanelBox PanelPicture::Box(size_t index, const PanelMember& member) const {
    if (!member.gauge) return BoxOf(layout_.gauges[index].line, PlaceholderSide, PlaceholderSide);
    const auto& root = RootPicture(member);
    return BoxOf(layout_.gauges[index].line, root.width, root.height);
}

namespace {

// The room a placeholder's frame takes on each side.
constexpr int PlaceholderFrame = 3;

TextStyle LabelStyle(float pixel_height, int weight) {
    return {.font_name = "Arial", .weight = weight, .pixel_height = pixel_height, .colour = {255, 255, 255},
            .background = {48, 44, 40}};
}

// The text cut into the pieces a line may end after: a space (kept with
// the word before it) or a '!'.
std::vector<std::string> Pieces(const std::string& text) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text) {
        piece += c;
        if (c == ' ' || c == '!') pieces.push_back(std::move(piece)), piece.clear();
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

// The text shortened until it fits `width` with "..." after it.
std::string Shortened(TextRenderer& text, std::string line, const TextStyle& style, float width) {
    while (!line.empty() && text.Measure(line + "...", style) > width) line.pop_back();
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + "...";
}

}  // namespace

PlaceholderLabel FitPlaceholderLabel(TextRenderer& text, const std::string& name, const std::string& reason, int width,
                                     int height, double scale) {
    const float inner_width = float(width - 2 * PlaceholderFrame), inner_height = float(height - 2 * PlaceholderFrame);
    const float smallest = float(9.0 * std::min(scale, 1.0));
    const float largest = float(std::clamp(12.0 * scale, double(smallest), 24.0));
    PlaceholderLabel label;
    for (float size = largest;; size = std::max(smallest, size - 1)) {
        label = {size, int(std::ceil(size * 1.3f)), {}};
        for (auto [content, weight] : {std::pair{name, 700}, {reason, 400}}) {
            TextStyle style = LabelStyle(size, weight);
            std::string line;
            for (const std::string& piece : Pieces(content)) {
                std::string longer = line + piece;
                while (longer.size() > 1 && longer.back() == ' ') longer.pop_back();
                if (line.empty() || text.Measure(longer, style) <= inner_width) {
                    line += piece;
                    continue;
                }
                label.lines.push_back({line, weight});
                line = piece;
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            label.lines.push_back({line, weight});
        }
        bool fits = float(label.lines.size() * size_t(label.line_height)) <= inner_height;
        if (fits || size <= smallest) break;
    }
    // Whole lines only, and each within the width: what is left out ends
    // the last line shown with "...".
    size_t room = size_t(std::max(0, height - 2 * PlaceholderFrame) / std::max(1, label.line_height));
    bool dropped = label.lines.size() > room;
    if (dropped) label.lines.resize(room);
    for (size_t i = 0; i < label.lines.size(); ++i) {
        PlaceholderLabel::Line& line = label.lines[i];
        TextStyle style = LabelStyle(label.pixel_height, line.weight);
        if ((dropped && i + 1 == label.lines.size()) || text.Measure(line.text, style) > inner_width)
            line.text = Shortened(text, line.text, style, inner_width);
    }
    // A line of "..." alone says nothing: it goes.
    std::erase_if(label.lines, [](const PlaceholderLabel::Line& line) { return line.text == "..."; });
    return label;
}

void PanelPicture::DrawPlaceholder(Canvas& canvas, size_t index, double scale) {
    const PanelPlacement& placement = layout_.gauges[index];
    PanelBox box = BoxOf(placement.line, PlaceholderSide, PlaceholderSide);
    int left = Round(box.x * scale), top = Round(box.y * scale);
    int right = Round((box.x + box.width) * scale) - 1, bottom = Round((box.y + box.height) * scale) - 1;
    const Rgb hatch{230, 150, 40}, shade{48, 44, 40};
    for (int y = std::max(0, top); y <= std::min(bottom, canvas.height - 1); ++y)
        for (int x = std::max(0, left); x <= std::min(right, canvas.width - 1); ++x) {
            bool edge = x - left < 2 || right - x < 2 || y - top < 2 || bottom - y < 2;
            canvas.Set(x, y, edge || (x + y) % 10 < 2 ? hatch : shade);
        }
    // The line gives no width: the box's size is a guess, and says so.
    std::string reason = placement.placeholder + (placement.line.width ? "" : ", default box");
    const int width = right - left + 1, height = bottom - top + 1;
    PlaceholderLabel label = FitPlaceholderLabel(text_, placement.line.module + "!" + placement.line.name, reason, width,
                                                 height, scale);
    int row = top + (height - int(label.lines.size()) * label.line_height) / 2;
    for (const PlaceholderLabel::Line& line : label.lines) {
        text_.DrawCentred(canvas, left + PlaceholderFrame, row, width - 2 * PlaceholderFrame, label.line_height, line.text,
                          LabelStyle(label.pixel_height, line.weight));
        row += label.line_height;
    }
}

const Canvas& PanelPicture::Draw(const std::vector<PanelMember>& members, double scale, const RenderOptions& options) {
    auto [width, height] = PixelSize(scale);
    const Canvas& background = Background(width, height);
    RenderOptions gauge_options = options;
    gauge_options.show_areas = false;
    bool changed = frame_.width != width || frame_.height != height || placed_.size() != members.size();
    placed_.resize(members.size());
    std::vector<PixelRect> dirty;  // the parts of the picture to lay again, when nothing else changed
    for (size_t i = 0; i < members.size(); ++i) {
        Placed& placed = placed_[i];
        if (!members[i].gauge) {
            changed |= !placed.rgba.empty();
            placed = {};
            continue;  // a placeholder, drawn below
        }
        PanelBox box = Box(i, members[i]);
        if (!(box.width * scale <= MaxPanelPixels && box.height * scale <= MaxPanelPixels))
            throw PanelError(AtLine(layout_.path, layout_.gauges[i].line.line) + "at scale " +
                             DesignUnits(scale) + " the gauge would be " + DesignUnits(box.width * scale) + " x " +
                             DesignUnits(box.height * scale) + " pixels; at most " + std::to_string(MaxPanelPixels) +
                             " a side");
        int left = Round(box.x * scale), top = Round(box.y * scale);
        int w = std::max(1, Round((box.x + box.width) * scale) - left);
        int h = std::max(1, Round((box.y + box.height) * scale) - top);
        Canvas picture = members[i].renderer->Render(*members[i].gauge, gauge_options);
        bool same_place = picture.width == placed.picture.width && picture.height == placed.picture.height &&
                          left == placed.x && top == placed.y && w == placed.width && h == placed.height;
        if (same_place && !placed.rgba.empty()) {
            // Only what moved is resampled, and laid over the panel again.
            for (const PixelRect& part : RescaleChange(placed.picture, picture, placed.natural, placed.rgba, *placed.resampler))
                dirty.push_back({left + part.x, top + part.y, part.width, part.height});
            placed.picture = std::move(picture);
            continue;
        }
        placed.natural = PremultipliedRgba(picture);
        placed.rgba = placed.natural;
        placed.resampler.emplace(picture.width, picture.height, w, h);
        if (w != picture.width || h != picture.height) {
            placed.rgba.assign(size_t(w) * size_t(h) * 4, 0);
            placed.resampler->Resample(placed.natural.data(), placed.rgba.data(), {0, 0, w, h});
        }
        placed.texts_at_scale = (w != picture.width || h != picture.height) && HasTexts(*members[i].gauge);
        placed.picture = std::move(picture);
        placed.x = left, placed.y = top, placed.width = w, placed.height = h;
        changed = true;
    }
    PixelRect within;
    for (const PixelRect& part : dirty) {
        if (!changed && !Recompose(members, part)) changed = true;
        within = Union(within, Intersection(part, {0, 0, width, height}));
    }
    // With the mouse areas or without them, the picture differs from the
    // last one everywhere they are drawn.
    if (changed || options.show_areas != last_areas_)
        last_change_.reset();
    else
        last_change_ = within;
    last_areas_ = options.show_areas;
    if (changed) {
        // In drawing order over the background: a gauge lies over those
        // before it.
        frame_ = background;
        for (size_t i = 0; i < placed_.size(); ++i) {
            const Placed& placed = placed_[i];
            if (!members[i].gauge) DrawPlaceholder(frame_, i, scale);
            if (placed.rgba.empty()) continue;
            LayOver(frame_, placed.rgba, placed.x, placed.y, placed.width, placed.height);
            // Texts are drawn again at the size they are shown, sharp.
            if (placed.width != placed.picture.width || placed.height != placed.picture.height)
                members[i].renderer->DrawTextsAtScale(frame_, placed.picture, *members[i].gauge, placed.x, placed.y,
                                                      double(placed.width) / placed.picture.width,
                                                      double(placed.height) / placed.picture.height, gauge_options);
        }
    }
    if (!options.show_areas) return frame_;
    marked_ = frame_;
    DrawAreas(marked_, members, scale);
    return marked_;
}

bool PanelPicture::Recompose(const std::vector<PanelMember>& members, const PixelRect& part) {
    PixelRect dirty = Intersection(part, {0, 0, frame_.width, frame_.height});
    if (dirty.empty()) return true;
    for (size_t i = 0; i < placed_.size(); ++i) {
        const Placed& placed = placed_[i];
        PixelRect box{placed.x, placed.y, placed.width, placed.height};
        if (!members[i].gauge || (placed.texts_at_scale && !Intersection(box, dirty).empty())) return false;
    }
    for (int y = dirty.y; y < dirty.y + dirty.height; ++y) {
        size_t at = (size_t(y) * size_t(frame_.width) + size_t(dirty.x)) * 3;
        std::copy_n(&background_.rgb[at], size_t(dirty.width) * 3, &frame_.rgb[at]);
    }
    for (const Placed& placed : placed_)
        if (!placed.rgba.empty()) LayOver(frame_, placed.rgba, placed.x, placed.y, placed.width, placed.height, &dirty);
    return true;
}

void PanelPicture::DrawAreas(Canvas& canvas, const std::vector<PanelMember>& members, double scale) {
    for (size_t i = 0; i < members.size(); ++i) {
        if (!members[i].gauge) continue;
        PanelBox box = Box(i, members[i]);
        const auto& root = RootPicture(members[i]);
        double sx = box.width / root.width * scale, sy = box.height / root.height * scale;
        for (const MouseAreaEntry& entry : members[i].gauge->MouseAreas()) {
            PixelRect area = AreaInPixels(*entry.rect, box.x * scale, box.y * scale, sx, sy);
            OutlineArea(canvas, text_, area.x, area.y, area.x + area.width - 1, area.y + area.height - 1,
                        layout_.gauges[i].line.name + ":" + std::to_string(entry.index), 0);
        }
    }
}

std::optional<PanelPicture::Hit> PanelPicture::At(const std::vector<PanelMember>& members, double x, double y) const {
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    for (size_t i = members.size(); i-- > 0;) {
        if (!members[i].gauge) continue;
        PanelBox box = Box(i, members[i]);
        if (!box.Holds(x, y)) continue;
        const auto& root = RootPicture(members[i]);
        return Hit{i, static_cast<int>(std::floor((x - box.x) * root.width / box.width)),
                   static_cast<int>(std::floor((y - box.y) * root.height / box.height))};
    }
    return std::nullopt;
}

std::optional<int32_t> PanelPicture::Click(const std::vector<PanelMember>& members, double x, double y,
                                           MouseButton button) const {
    auto hit = At(members, x, y);
    if (!hit) return std::nullopt;
    return members[hit->index].gauge->Click(hit->x, hit->y, button);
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
