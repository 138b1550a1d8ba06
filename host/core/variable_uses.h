// Which host variables a gauge reads, learned from the gauge itself: the
// variables its elements are bound to, and those it initialises or
// refreshes through the services on its own (records outside any
// element). The viewer gives each a control; `panelhost vars` lists them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/panel_host.h"

namespace panel {

struct VariableUse {
    uint32_t token;
    ElementHeader* element;  // bound to it; nullptr: by the gauge's own record
};

// CALLS are the service calls the gauge made (after it has run a cycle or
// two); each use is listed once, elements first in drawing order.
std::vector<VariableUse> VariablesUsed(Gauge& gauge, const std::vector<ServiceCall>& calls);

}  // namespace panel
