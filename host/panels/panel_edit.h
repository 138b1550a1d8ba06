// Edits of a panel file made in panelhost (the viewer's Save, `panelhost
// panel set`): a gauge's line rewritten to a new place, every other byte
// of the file as it was, saved whole, the previous file kept beside it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "panels/panel_file.h"

namespace panel {

// A gauge's place as its gaugeNN line gives it, in design units.
struct GaugePlace {
    double x = 0, y = 0;
    std::optional<double> width, height;
};

// The file's text with the line of gaugeNN (`gauge`) of [WindowNN]
// (`window`) giving the new place. Only the numbers change: the key as
// written, the spacing, MODULE!GAUGE, a comment after it and the line's
// end (CRLF stays CRLF) stay, and so does every other line. Throws
// PanelError when the window has no such line.
std::string MoveGaugeLine(const PanelFile& file, int window, int gauge, const GaugePlace& place);

// The gaugeNN line that results, as it will stand in the file.
std::string GaugeLineText(const PanelFile& file, int window, int gauge, const GaugePlace& place);

// Saves an edit of the panel file that was read as `file`: refused, with
// the reason (PanelError), when the file on disk no longer holds the bytes
// it was read from, so that no edit made elsewhere is lost. The previous
// file is kept as FILE.bak; the new one takes the file's place whole.
void SavePanelEdit(const PanelFile& file, std::string_view edited);

}  // namespace panel
