// Draws a running gauge as the simulator would: every element before its
// children, every list in order, from the module's own bitmaps.
#pragma once

#include <functional>
#include <map>
#include <vector>
#include <optional>
#include <string>

#include "core/panel_host.h"
#include "drawing/bitmaps.h"
#include "drawing/canvas.h"
#include "drawing/text_renderer.h"

namespace panel {

struct RenderOptions {
    // The host's current selection for highlighted text; none by default.
    std::optional<int32_t> selection;
    // Outline every mouse area with its index.
    bool show_areas = false;
};

// Outlines a mouse area, its edges included, with its label at its top
// left, centred in `label_width` pixels (0: the label's own width).
void OutlineArea(Canvas& canvas, TextRenderer& text, int left, int top, int right, int bottom, const std::string& label,
                 int label_width);

// Where the renderer gets a bitmap by id (the module's own, by default).
using BitmapSource = std::function<std::optional<Bitmap>(uint32_t id)>;

class Renderer {
public:
    explicit Renderer(BitmapSource bitmaps);
    // For a loaded module: its resources, or the files beside it.
    explicit Renderer(const ModuleLibrary& module);

    // The gauge at the size of its root bitmap.
    Canvas Render(Gauge& gauge, const RenderOptions& options = {});
    // Into an existing canvas, with the gauge's origin at (x, y).
    void RenderInto(Canvas& canvas, Gauge& gauge, int x, int y, const RenderOptions& options = {});
    // Draws the gauge's texts again over a picture of it resampled to
    // another size (at (x, y), `scale_x` and `scale_y` times its own), so
    // that they stay sharp: each shown text whose box in `natural` (the
    // gauge as last drawn at its own size) holds the text alone, with
    // nothing drawn over it, in its box scaled, its font scaled too.
    void DrawTextsAtScale(Canvas& canvas, const Canvas& natural, Gauge& gauge, int x, int y, double scale_x,
                          double scale_y, const RenderOptions& options = {});
    // A bitmap in the form drawing wants it (colours looked up, pure black
    // marked), made once. Throws std::runtime_error when the module has none.
    struct Picture {
        int width = 0;
        int height = 0;
        std::vector<Rgb> colours;
        std::vector<uint8_t> black;
        std::vector<uint8_t> rgb;  // the colours as canvas bytes
        // Per row, the runs [first, end) of pixels that are not pure black.
        std::vector<std::vector<std::pair<int, int>>> runs;
        Rgb At(int x, int y) const { return colours[size_t(y) * size_t(width) + size_t(x)]; }
        bool Black(int x, int y) const { return black[size_t(y) * size_t(width) + size_t(x)] != 0; }
    };
    const Picture& PictureFor(uint32_t id);

    // Where a needle points for a value: the angle (radians, screen
    // coordinates) about the needle's position, interpolated between the
    // scale's points and held at the first and last.
    static double NeedleAngle(const NeedleElement& needle, double value);

private:
    void DrawElement(Canvas& canvas, Gauge& gauge, ElementHeader* element, int x, int y, const RenderOptions& options);
    void DrawImage(Canvas& canvas, const Picture& picture, int x, int y, bool transparent_black);
    void DrawNeedle(Canvas& canvas, const NeedleElement& needle, double value, int x, int y);
    void DrawMovingImage(Canvas& canvas, const MovingImageElement& moving, double value, int x, int y);
    void DrawString(Canvas& canvas, Gauge& gauge, StringElement& text, int x, int y, const RenderOptions& options);
    // What DrawString draws: the text, its style with the size that fits
    // its box, and its highlights. False for an empty text.
    bool TextOf(Gauge& gauge, StringElement& text, const RenderOptions& options, std::string& content, TextStyle& style,
                std::vector<TextHighlight>& highlights);
    void DrawAreas(Canvas& canvas, Gauge& gauge, int x, int y);

    BitmapSource source_;
    std::map<uint32_t, Picture> pictures_;
    TextRenderer text_;
    // The font size that fits each text in its box, found once.
    std::map<std::string, float> text_sizes_;
};

}  // namespace panel
