// Edits of a panel file made in panelhost (the viewer's Save, `panelhost
// panel set`): the numbers given of a gauge's line replaced where they
// stand, every other byte of the file as it was, saved whole, the file as
// it was kept beside it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "panels/panel_file.h"

namespace panel {

// A gauge's new place in whole design units. X and Y are always given; a
// width or height not given keeps what the line says (or its absence).
struct GaugePlace {
    int x = 0, y = 0;
    std::optional<int> width, height;
};

// The file's text with the line of gaugeNN (`gauge`) of [WindowNN]
// (`window`) giving the new place. Only the numbers given change, each
// where it stands: the key as written, the spacing around every field,
// MODULE!GAUGE, the fields after H, a comment after them and the line's
// end (CRLF stays CRLF) stay, and so does every other line. A width or
// height the line lacks is added after its last number. Throws
// PanelError when the window has no such line, when the line holds a
// control byte (a NUL, say), or when the place is one no picture can show.
std::string MoveGaugeLine(const PanelFile& file, int window, int gauge, const GaugePlace& place);

// The gaugeNN line that results, as it will stand in the file.
std::string GaugeLineText(const PanelFile& file, int window, int gauge, const GaugePlace& place);
// The gaugeNN line as it stands now, without its line end.
std::string GaugeLineText(const PanelFile& file, int window, int gauge);

// Saves an edit of the panel file that was read as `file`, and says where
// the file as it was is kept. Refused, with the reason (PanelError), when
// the file on disk no longer holds the bytes it was read from (so that no
// edit made elsewhere is lost) or is read-only. A link is followed: the
// file it names takes the edit, and the link stays. The file keeps its
// permissions. FILE.bak is the file before this save; FILE.orig the file
// as it was before panelhost first changed it, written once and never
// again.
std::string SavePanelEdit(const PanelFile& file, std::string_view edited);

}  // namespace panel
