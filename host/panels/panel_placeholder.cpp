// The placeholder a panel draws where a gauge cannot be shown: a frame of
// the gauge's place, its name and the reason, fitted to the box.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "panels/panel_picture.h"

namespace panel {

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
    int left = NearestPixel(box.x * scale), top = NearestPixel(box.y * scale);
    int right = NearestPixel((box.x + box.width) * scale) - 1, bottom = NearestPixel((box.y + box.height) * scale) - 1;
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

}  // namespace panel
