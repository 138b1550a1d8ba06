#include "panels/panel_edit.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "files/output_file.h"
#include "panels/panel_layout.h"

namespace panel {

namespace {

// Where the gauge's line lies in the text: its start and its end before
// the line break.
struct LineSpan {
    size_t start, end;
};

LineSpan FindLine(const PanelFile& file, int window, int gauge) {
    const PanelWindowSection* section = file.Window(window);
    const PanelGaugeLine* found = nullptr;
    if (section)
        for (const PanelGaugeLine& line : section->gauges)
            if (line.number == gauge) found = &line;
    if (!found)
        throw PanelError(file.path + ": no " + NumberedName("gauge", gauge) + " line in [" +
                         NumberedName("Window", window) + "]");
    size_t start = 0;
    for (int line = 1; line < found->line; ++line) {
        start = file.text.find('\n', start);
        if (start == std::string::npos) throw PanelError(file.path + ": the file changed while it was read");
        ++start;
    }
    size_t end = file.text.find('\n', start);
    if (end == std::string::npos) end = file.text.size();
    if (end > start && file.text[end - 1] == '\r') --end;
    return {start, end};
}

// The line with its numbers replaced: "  Gauge03 = A!G ,10, 20 // note"
// keeps everything up to and including "A!G ", the spacing after its
// first comma, and the spacing and comment after the last number.
std::string Rewritten(std::string_view line, const GaugePlace& place) {
    size_t comment = std::min(line.find("//"), line.find(';'));
    std::string_view value = line.substr(0, comment);
    size_t comma = value.find(',');
    if (comma == std::string_view::npos) return std::string(line);  // the parser refused it already
    size_t spaced = value.find_first_not_of(" \t", comma + 1);
    std::string separator = "," + std::string(value.substr(comma + 1, (spaced == std::string_view::npos ? value.size() : spaced) - comma - 1));
    size_t last = value.find_last_not_of(" \t");
    std::string_view trailing = line.substr(last + 1);  // spacing, comment
    std::string text(value.substr(0, comma));
    text += separator + DesignUnits(place.x) + separator + DesignUnits(place.y);
    if (place.width) text += separator + DesignUnits(*place.width);
    if (place.width && place.height) text += separator + DesignUnits(*place.height);
    return text + std::string(trailing);
}

// A place a picture of a window can show, as the layout requires of a
// gauge's line.
void CheckPlace(const PanelFile& file, const GaugePlace& place) {
    auto whole = [](double value) { return std::isfinite(value) && std::abs(value) <= MaxPanelPixels; };
    auto side = [](std::optional<double> value) { return !value || (*value > 0 && *value <= MaxPanelPixels); };
    if (!whole(place.x) || !whole(place.y) || !side(place.width) || !side(place.height) || (place.height && !place.width))
        throw PanelError(file.path + ": a gauge is placed within " + std::to_string(MaxPanelPixels) +
                         " units of the window's corner, at most " + std::to_string(MaxPanelPixels) +
                         " units a side (a height only with a width)");
}

}  // namespace

std::string GaugeLineText(const PanelFile& file, int window, int gauge, const GaugePlace& place) {
    CheckPlace(file, place);
    LineSpan span = FindLine(file, window, gauge);
    return Rewritten(std::string_view(file.text).substr(span.start, span.end - span.start), place);
}

std::string MoveGaugeLine(const PanelFile& file, int window, int gauge, const GaugePlace& place) {
    CheckPlace(file, place);
    LineSpan span = FindLine(file, window, gauge);
    std::string_view text(file.text);
    return std::string(text.substr(0, span.start)) + Rewritten(text.substr(span.start, span.end - span.start), place) +
           std::string(text.substr(span.end));
}

namespace {

// The file's bytes as they are now, or nothing when it cannot be read. The
// file is closed again at once: Windows replaces no file that is open.
std::optional<std::string> BytesNow(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream now;
    now << in.rdbuf();
    if (!in) return std::nullopt;
    return now.str();
}

}  // namespace

void SavePanelEdit(const PanelFile& file, std::string_view edited) {
    if (BytesNow(file.path) != file.text)
        throw PanelError(file.path + ": not saved: the file changed on disk since it was read (read it again, "
                                     "then make the edit once more)");
    WriteOutputFile(file.path + ".bak", file.text);
    WriteOutputFile(file.path, edited, Replace::EditedPanel);
}

}  // namespace panel
