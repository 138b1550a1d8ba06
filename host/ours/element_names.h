// Readable names for the elements of our three gauges, so that scenarios
// and listings can say "NavActiveText" rather than "element 1".
#pragma once

#include <optional>
#include <string>

#include "core/panel_host.h"

namespace panel {

// The element's name, or "element N" (N its place in drawing order).
std::string ElementName(Gauge& gauge, ElementHeader* element);
// The unit of the value an element's callback gives, after the value:
// " km/h", " of full scale (100 L)", " (picture index)"; for another
// maker's gauge, what the element's kind says of it.
std::string ValueUnit(Gauge& gauge, ElementHeader* element, double value);
// An element by name or by "#N"; nothing when there is no such element.
ElementHeader* FindElement(Gauge& gauge, const std::string& name);

}  // namespace panel
