// A module's records in full, and a check of their consistency.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "ours/area_names.h"
#include "core/panel_host.h"

namespace panel {

// Writes the listing and returns the problems found (none: consistent).
// AREA_NAMES, by entry number, say what each mouse area does.
std::vector<std::string> InspectGauge(Gauge& gauge, std::ostream& out, const std::vector<AreaName>& area_names = {});

}  // namespace panel
