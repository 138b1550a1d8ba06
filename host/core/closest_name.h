// The closest of some names to a misspelt one, for "did you mean" hints.
#pragma once

#include <string>
#include <vector>

namespace panel {

// The name nearest to `word` in edits (letters added, dropped or changed),
// when it is close enough to be what was meant: at most a third of the
// word's letters, and never more than two for a short word. Empty otherwise.
std::string ClosestName(const std::string& word, const std::vector<std::string>& names);

}  // namespace panel
