// How far the host follows a module's lists and trees. A real gauge stays
// far within each; a list that runs past its limit is taken as damaged.
// The module check, the host's walks and inspect all read these, so that
// nothing the host follows goes unchecked.
#pragma once

namespace panel {

// Linkage's gauges, from its gauge field on, ended by a zero.
constexpr int MaxGaugesPerModule = 64;
// An element tree's depth below its root.
constexpr int MaxElementDepth = 64;
// One element's list of children, ended by a null.
constexpr int MaxChildrenPerElement = 4096;
// A mouse list's entries, up to its end entry.
constexpr int MaxMouseListEntries = 4096;
// Failure and highlight lists, up to their end entries.
constexpr int MaxListEntries = 256;

}  // namespace panel
