/*
 * Draws a laid-out window at a given scale and maps mouse positions back to gauges. Draw renders
 * each loaded gauge, resamples it into its pixel box, and keeps that state per gauge in placed_. A
 * later frame with the same size and places resamples only the changed parts, laid again over the
 * cached background. Otherwise the whole frame is rebuilt in drawing order. last_change_ holds the
 * region changed since the last call, or nothing when the whole picture may differ. At and Click
 * search gauges from the topmost down, turning design units into the gauge's root-bitmap pixels.
 */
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

// Whether the gauge has texts, which a scaled gauge draws again sharp.
bool HasTexts(Gauge& gauge) {
    // Any element of StringKind counts.
    for (ElementHeader* element : ElementsInOrder(gauge.root()))
        if (element->kind == StringKind) return true;
    return false;
}

}  // namespace

const Renderer::Picture& RootPicture(const PanelMember& member) {
    // This picture's width and height are the gauge's natural size, on which its box, scale and
    // hit tests are based.
    return member.renderer->PictureFor(member.gauge->root()->image_id);
}

void CheckPlacedGauge(const PanelLayout& layout, const PanelPlacement& placement, const PanelMember& member) {
    const Renderer::Picture* root = nullptr;
    try {
        // A root picture that cannot be had is turned into a PlacementError naming the line, with
        // "load failed" as the placeholder's reason.
        root = &RootPicture(member);
    } catch (const std::exception& error) {
        throw PlacementError(AtLine(layout.path, placement.line.line) + placement.module_path + ": " + error.what(),
                             "load failed");
    }
    CheckGaugeBox(layout, placement, root->width, root->height);
}

// An 800 x 600 window at scale 0.5 gives 400 x 300. The negated test also refuses a NaN or
// infinite scale.
std::pair<int, int> PanelPicture::PixelSize(double scale) const {
    double width = layout_.width * scale, height = layout_.height * scale;
    if (!(width >= 1 && height >= 1 && width <= MaxPanelPixels && height <= MaxPanelPixels))
        throw PanelError("a picture of the window at scale " + DesignUnits(scale) + " would be " + DesignUnits(width) +
                         " x " + DesignUnits(height) + " pixels; at least 1 and at most " +
                         std::to_string(MaxPanelPixels) + " a side");
    return {NearestPixel(width), NearestPixel(height)};
}

// Rebuilt only when the asked size changes. A window without a background image is filled with
// PanelGrey.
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
    // A placeholder is sized as if 100 units square, so a width W alone gives it a W x W box.
    if (!member.gauge) return BoxOf(layout_.gauges[index].line, PlaceholderSide, PlaceholderSide);
    const auto& root = RootPicture(member);
    return BoxOf(layout_.gauges[index].line, root.width, root.height);
}

const Canvas& PanelPicture::Draw(const std::vector<PanelMember>& members, double scale, const RenderOptions& options) {
    auto [width, height] = PixelSize(scale);
    const Canvas& background = Background(width, height);
    RenderOptions gauge_options = options;
    gauge_options.show_areas = false;
    // A new picture size or a changed number of gauges means nothing kept can be reused.
    bool changed = frame_.width != width || frame_.height != height || placed_.size() != members.size();
    placed_.resize(members.size());
    std::vector<PixelRect> dirty;  // the parts of the picture to lay again, when nothing else changed
    for (size_t i = 0; i < members.size(); ++i) {
        Placed& placed = placed_[i];
        if (!members[i].gauge) {
            // A gauge that turned into a placeholder since the last frame leaves stale pixels
            // behind, so the whole frame is redrawn.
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
        // Each edge is rounded rather than the width, so gauges that touch in design units also
        // touch in pixels. A box at x 10, width 20, at scale 1.5 spans pixels 15 to 45, so w is
        // 30.
        int left = NearestPixel(box.x * scale), top = NearestPixel(box.y * scale);
        int w = std::max(1, NearestPixel((box.x + box.width) * scale) - left);
        int h = std::max(1, NearestPixel((box.y + box.height) * scale) - top);
        Canvas picture = members[i].renderer->Render(*members[i].gauge, gauge_options);
        bool same_place = picture.width == placed.picture.width && picture.height == placed.picture.height &&
                          left == placed.x && top == placed.y && w == placed.width && h == placed.height;
        // Same bitmap size and same pixel box: the rectangles RescaleChange returns, offset by the
        // box's corner, are collected as dirty parts of the frame.
        if (same_place && !placed.rgba.empty()) {
            // Only what moved is resampled, and laid over the panel again.
            for (const PixelRect& part : RescaleChange(placed.picture, picture, placed.natural, placed.rgba, *placed.resampler))
                dirty.push_back({left + part.x, top + part.y, part.width, part.height});
            placed.picture = std::move(picture);
            continue;
        }
        // The unscaled premultiplied copy and the resampler are kept for later partial updates.
        // rgba is the natural copy when the box matches, else a fresh w x h resample.
        placed.natural = PremultipliedRgba(picture);
        placed.rgba = placed.natural;
        placed.resampler.emplace(picture.width, picture.height, w, h);
        if (w != picture.width || h != picture.height) {
            placed.rgba.assign(size_t(w) * size_t(h) * 4, 0);
            placed.resampler->Resample(placed.natural.data(), placed.rgba.data(), {0, 0, w, h});
        }
        // Texts drawn again at scale lie over the laid gauge, which Recompose cannot redo, so such
        // gauges are marked.
        placed.texts_at_scale = (w != picture.width || h != picture.height) && HasTexts(*members[i].gauge);
        placed.picture = std::move(picture);
        placed.x = left, placed.y = top, placed.width = w, placed.height = h;
        changed = true;
    }
    PixelRect within;
    for (const PixelRect& part : dirty) {
        // Once a full redraw is due the dirty parts are not laid again, and a part Recompose
        // refuses forces one. within gathers the changed region clipped to the picture.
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
    // frame_ restarts from the background, so nothing from the last frame shows through.
    if (changed) {
        // In drawing order over the background: a gauge lies over those
        // before it.
        frame_ = background;
        for (size_t i = 0; i < placed_.size(); ++i) {
            const Placed& placed = placed_[i];
            // A placeholder is drawn at its place in the order, so later gauges cover it.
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
    // Areas are drawn on a copy, keeping frame_ free of outlines for the next partial update.
    if (!options.show_areas) return frame_;
    marked_ = frame_;
    DrawAreas(marked_, members, scale);
    return marked_;
}

// Lays one part of frame_ again from background_ and every gauge, clipped to it. It refuses,
// returning false, when any member is a placeholder or a gauge with texts redrawn at scale touches
// the part. An empty part needs nothing and returns true.
bool PanelPicture::Recompose(const std::vector<PanelMember>& members, const PixelRect& part) {
    PixelRect dirty = Intersection(part, {0, 0, frame_.width, frame_.height});
    if (dirty.empty()) return true;
    for (size_t i = 0; i < placed_.size(); ++i) {
        const Placed& placed = placed_[i];
        PixelRect box{placed.x, placed.y, placed.width, placed.height};
        if (!members[i].gauge || (placed.texts_at_scale && !Intersection(box, dirty).empty())) return false;
    }
    for (int y = dirty.y; y < dirty.y + dirty.height; ++y) {
        // Three bytes a pixel, rows frame_.width long. background_ has frame_'s size, since Draw
        // made frame_ from it.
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
        // Per-axis factors from root pixels to picture pixels: a 200-pixel root in a 100-unit box
        // at scale 2 gives 1.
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
    // The search runs from the last gauge back, so the one drawn on top wins. Placeholders are
    // never hit.
    for (size_t i = members.size(); i-- > 0;) {
        if (!members[i].gauge) continue;
        PanelBox box = Box(i, members[i]);
        if (!box.Holds(x, y)) continue;
        const auto& root = RootPicture(members[i]);
        // A box at 100, 50 of 50 x 50 units over a 200 x 200 root: x 110 gives floor(10 * 200 /
        // 50) = 40.
        return Hit{i, static_cast<int>(std::floor((x - box.x) * root.width / box.width)),
                   static_cast<int>(std::floor((y - box.y) * root.height / box.height))};
    }
    return std::nullopt;
}

std::optional<int32_t> PanelPicture::Click(const std::vector<PanelMember>& members, double x, double y,
                                           MouseButton button) const {
    auto hit = At(members, x, y);
    if (!hit) return std::nullopt;
    // The click reaches the gauge in its own root-bitmap pixels.
    return members[hit->index].gauge->Click(hit->x, hit->y, button);
}

}  // namespace panel
