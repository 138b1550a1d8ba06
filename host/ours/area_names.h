// What each mouse area of a gauge does, in words: learned by clicking it
// in a scratch copy of the module, a fresh one for every click, and
// watching what changes: the key events sent, the texts, the elements
// shown or hidden, the host's variables.
#pragma once

#include <string>
#include <vector>

namespace panel {

struct AreaName {
    bool clickable;    // an area, not a marker of the list's structure
    std::string name;  // "COM: swap", "COM standby: MHz down", "group start"
};

// One name for every entry of the gauge's mouse list, by entry number.
// The user's own stored radio settings and power bus are never touched
// (the Linux build learns with its own; on Windows the stored frequencies
// are put back as they were). Throws std::runtime_error when the module
// cannot be copied or loaded.
std::vector<AreaName> LearnAreaNames(const std::string& module_path);

}  // namespace panel
