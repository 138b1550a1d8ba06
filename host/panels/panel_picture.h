// A laid-out panel window at work: its gauges drawn at their places and
// scales over the background, and clicks in design units passed to the
// topmost gauge under them.
#pragma once

#include <optional>
#include <vector>

#include "drawing/canvas.h"
#include "drawing/renderer.h"
#include "drawing/resampler.h"
#include "panels/panel_layout.h"

namespace panel {

// A placement's running gauge and its renderer, in the layout's order.
struct PanelMember {
    Gauge* gauge = nullptr;
    Renderer* renderer = nullptr;
};

// The picture a member's gauge is drawn from: its root element's bitmap.
const Renderer::Picture& RootPicture(const PanelMember& member);

// Checks the gauge a placement loaded, before it starts: it is the gauge
// its line names, it has its root bitmap, and its box is one a picture of
// the window can show. Throws PlacementError naming the line.
void CheckPlacedGauge(const PanelLayout& layout, const PanelPlacement& placement, const PanelMember& member);

class PanelPicture {
public:
    explicit PanelPicture(const PanelLayout& layout) : layout_(layout) {}

    // The window at `scale` times its design size; with show_areas, every
    // mouse area outlined with a "gauge:area" label. Each gauge is drawn
    // afresh, but resampled and laid over the background only when its
    // picture changed. The result stays valid until the next call.
    const Canvas& Draw(const std::vector<PanelMember>& members, double scale, const RenderOptions& options = {});

    // The topmost gauge whose box holds the point (design units), and the
    // point in that gauge's own pixels.
    struct Hit {
        size_t index;
        int x, y;
    };
    std::optional<Hit> At(const std::vector<PanelMember>& members, double x, double y) const;
    // Passes a click at a point of the window to the gauge there.
    std::optional<int32_t> Click(const std::vector<PanelMember>& members, double x, double y, MouseButton button) const;

    // Where the picture last drawn may differ from the one drawn before it:
    // anywhere (none), or only within the rectangle (empty when the same).
    const std::optional<PixelRect>& LastChange() const { return last_change_; }

    PanelBox Box(size_t index, const PanelMember& member) const;
    // The picture's size in pixels at a scale. Throws PanelError when it
    // would be empty or too large.
    std::pair<int, int> PixelSize(double scale) const;

private:
    const Canvas& Background(int width, int height);
    // Lays the background and the gauges over it again within `dirty`
    // only; false when that cannot give the picture a whole redraw gives
    // (a placeholder or texts drawn at scale reach into it).
    bool Recompose(const std::vector<PanelMember>& members, const PixelRect& dirty);
    // A gauge that cannot be shown: a hatched box where its line puts it,
    // with MODULE!GAUGE and the reason.
    void DrawPlaceholder(Canvas& canvas, size_t index, double scale);
    void DrawAreas(Canvas& canvas, const std::vector<PanelMember>& members, double scale);

    // A gauge as last drawn, and as laid over the panel.
    struct Placed {
        Canvas picture;
        int x = 0, y = 0, width = 0, height = 0;
        std::vector<uint8_t> rgba;     // as laid over the panel, at its placed size
        std::vector<uint8_t> natural;  // the same at the gauge's own size, before resampling
        std::optional<Resampler> resampler;  // from its own size to its placed size
        bool texts_at_scale = false;  // its texts are drawn again over it, sharp
    };

    const PanelLayout& layout_;
    Canvas background_;  // the background at the last size drawn
    Canvas frame_;       // the last picture
    Canvas marked_;      // the last picture with its mouse areas
    std::vector<Placed> placed_;
    std::optional<PixelRect> last_change_;
    bool last_areas_ = false;
    TextRenderer text_;
};

// What a placeholder says in a box of width x height pixels (its frame
// left out): MODULE!GAUGE in bold, then the reason, each wrapped at its
// spaces and after its '!' to the box's width, in letters 12 pixels high at
// 1:1 (scale times that, at most 24), down to 9 where that many lines would
// not fit. What still does not fit ends its last line shown with "...";
// a word wider than the box is shortened so, never cut mid-letter. No
// lines when not even one fits.
struct PlaceholderLabel {
    float pixel_height = 0;
    int line_height = 0;
    struct Line {
        std::string text;
        int weight;
    };
    std::vector<Line> lines;
};
PlaceholderLabel FitPlaceholderLabel(TextRenderer& text, const std::string& name, const std::string& reason, int width,
                                     int height, double scale);

// A single gauge at `scale` times its own size, as a panel draws a placed
// gauge: resampled with its coverage, its texts drawn again sharp at that
// size. Throws std::runtime_error for a picture over MaxPanelPixels a side.
Canvas DrawScaled(Renderer& renderer, Gauge& gauge, double scale, const RenderOptions& options = {});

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
