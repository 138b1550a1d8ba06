// What `panelhost inspect --panel` prints: each window's layout, checked.
#pragma once

#include <optional>
#include <ostream>

#include "panels/panel_layout.h"

namespace panel {

// Prints every window (or only `window`): its title, design size and
// background, and each gauge with its module, box in design units, scale
// and the gauges it overlaps; then the keys kept but not used. Returns the
// problems found (each printed as FILE:LINE: problem).
int InspectPanel(const PanelFile& file, const PanelSetup& setup, std::optional<int> window, std::ostream& out);

}  // namespace panel
