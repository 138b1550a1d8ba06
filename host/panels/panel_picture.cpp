#include "panel_picture.h"

#include <stb_image_resize.h>

#include <cmath>
#include <string>

#include "panel_host.h"

namespace panel {

namespace {

constexpr Rgb PanelGrey{46, 48, 52};

int Round(double value) {
    return static_cast<int>(std::lround(value));
}

const Renderer::Picture& RootOf(const PanelMember& member) {
    return member.renderer->PictureFor(member.gauge->root()->image_id);
}

}  // namespace

Canvas Resized(const Canvas& picture, int width, int height) {
    if (picture.width == width && picture.height == height) return picture;
    Canvas out(width, height);
    stbir_resize_uint8_generic(picture.rgb.data(), picture.width, picture.height, 0, out.rgb.data(), width, height, 0,
                               3, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT,
                               STBIR_COLORSPACE_LINEAR, nullptr);
    return out;
}

void PlaceScaled(Canvas& canvas, const Canvas& picture, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0 || picture.width <= 0) return;
    if (picture.width == width && picture.height == height) {
        // At its own size, pixel for pixel.
        for (int py = 0; py < height; ++py)
            for (int px = 0; px < width; ++px)
                if (Rgb colour = picture.At(px, py); colour.r || colour.g || colour.b) canvas.Set(x + px, y + py, colour);
        return;
    }
    std::vector<uint8_t> rgba(size_t(picture.width) * size_t(picture.height) * 4);
    for (size_t i = 0, j = 0; i < picture.rgb.size(); i += 3, j += 4) {
        rgba[j] = picture.rgb[i], rgba[j + 1] = picture.rgb[i + 1], rgba[j + 2] = picture.rgb[i + 2];
        rgba[j + 3] = (picture.rgb[i] || picture.rgb[i + 1] || picture.rgb[i + 2]) ? 255 : 0;
    }
    std::vector<uint8_t> scaled(size_t(width) * size_t(height) * 4);
    // The colours are weighted by their coverage, so that the transparent
    // black does not darken the edges.
    stbir_resize_uint8_generic(rgba.data(), picture.width, picture.height, 0, scaled.data(), width, height, 0, 4, 3, 0,
                               STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr);
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px) {
            const uint8_t* p = &scaled[(size_t(py) * size_t(width) + size_t(px)) * 4];
            if (p[3]) canvas.Blend(x + px, y + py, p[0], p[1], p[2], p[3] / 255.0f);
        }
}

std::pair<int, int> PanelPicture::PixelSize(double scale) const {
    double width = layout_.width * scale, height = layout_.height * scale;
    if (!(width >= 1 && height >= 1 && width <= MaxPanelPixels && height <= MaxPanelPixels))
        throw PanelError("a picture of the window at scale " + std::to_string(scale) + " would be " +
                         std::to_string(Round(width)) + " x " + std::to_string(Round(height)) + " pixels; at most " +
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
    const auto& root = RootOf(member);
    return BoxOf(layout_.gauges[index].line, root.width, root.height);
}

Canvas PanelPicture::Draw(const std::vector<PanelMember>& members, double scale, const RenderOptions& options) {
    auto [width, height] = PixelSize(scale);
    Canvas canvas = Background(width, height);
    RenderOptions gauge_options = options;
    gauge_options.show_areas = false;
    for (size_t i = 0; i < members.size(); ++i) {
        if (!members[i].gauge) continue;
        PanelBox box = Box(i, members[i]);
        int left = Round(box.x * scale), top = Round(box.y * scale);
        int right = Round((box.x + box.width) * scale), bottom = Round((box.y + box.height) * scale);
        Canvas picture = members[i].renderer->Render(*members[i].gauge, gauge_options);
        PlaceScaled(canvas, picture, left, top, std::max(1, right - left), std::max(1, bottom - top));
    }
    if (options.show_areas) DrawAreas(canvas, members, scale);
    return canvas;
}

void PanelPicture::DrawAreas(Canvas& canvas, const std::vector<PanelMember>& members, double scale) {
    const Rgb outline{255, 0, 255};
    TextStyle label{.font_name = "Arial", .weight = 700, .pixel_height = 10, .colour = {255, 255, 255},
                    .background = {160, 0, 160}};
    for (size_t i = 0; i < members.size(); ++i) {
        MouseRect* list = members[i].gauge ? members[i].gauge->mouse_list() : nullptr;
        if (!list) continue;
        PanelBox box = Box(i, members[i]);
        const auto& root = RootOf(members[i]);
        double sx = box.width / root.width * scale, sy = box.height / root.height * scale;
        for (int index = 0; index < 4096 && list[index].kind != MouseListEnd; ++index) {
            const MouseRect& area = list[index];
            if (area.kind != MouseArea) continue;
            int left = Round(box.x * scale + area.box_x * sx), top = Round(box.y * scale + area.box_y * sy);
            int right = Round(box.x * scale + (area.box_x + area.box_width) * sx) - 1;
            int bottom = Round(box.y * scale + (area.box_y + area.box_height) * sy) - 1;
            for (int px = left; px <= right; ++px) canvas.Set(px, top, outline), canvas.Set(px, bottom, outline);
            for (int py = top; py <= bottom; ++py) canvas.Set(left, py, outline), canvas.Set(right, py, outline);
            std::string text = layout_.gauges[i].line.name + ":" + std::to_string(index);
            int text_width = static_cast<int>(std::ceil(text_.Measure(text, label))) + 4;
            text_.DrawCentred(canvas, left, top, text_width, 12, text, label);
        }
    }
}

std::optional<PanelPicture::Hit> PanelPicture::At(const std::vector<PanelMember>& members, double x, double y) const {
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    for (size_t i = members.size(); i-- > 0;) {
        if (!members[i].gauge) continue;
        PanelBox box = Box(i, members[i]);
        if (!box.Holds(x, y)) continue;
        const auto& root = RootOf(members[i]);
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

}  // namespace panel
