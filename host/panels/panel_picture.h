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
#include "panels/scaled_picture.h"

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

}  // namespace panel
