// The words for what a click on a gauge did: our radio's own vocabulary
// (its events, its frequency read-outs, its knobs) first, then what any
// maker's gauge shows: its texts, the elements it shows or hides, the
// host variables it changes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/key_events.h"

namespace panel {

// What a gauge shows, by element name, and the host's variables.
struct Scene {
    std::map<std::string, std::string> texts;
    std::map<std::string, bool> hidden;
    std::map<uint32_t, double> variables;
};

// What one click did, in the words of what tells most: the events it sent
// (a swap when the standby frequency took the active one's place); else
// the first of our elements it changed; else every element of another
// maker's it changed; else the host variables it changed.
std::string WhatTheClickDid(const Scene& before, const Scene& after, const std::vector<KeyEvent>& sent);

}  // namespace panel
