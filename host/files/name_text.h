// Names the user and the simulator give (panel files, file names, module
// and gauge names) are matched as Windows matches them: whatever the case
// of their letters.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace panel {

// The name in the one form names are compared in.
inline std::string CaseFolded(std::string_view name) {
    std::string text(name);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
    });
    return text;
}

inline bool SameName(std::string_view a, std::string_view b) {
    return CaseFolded(a) == CaseFolded(b);
}

}  // namespace panel
