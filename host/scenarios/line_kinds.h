// The scenario language: a table of line kinds, each a small function.
#pragma once

#include <cstddef>
#include <span>

#include "scenarios/scenario_state.h"

namespace panel {

struct LineKind {
    const char* name;
    size_t min_words, max_words;  // counting the command itself
    void (*run)(ScenarioState& state, const Words& words);
};

// Runs one line of words (at least one); throws std::runtime_error saying
// why a line cannot run.
void RunLine(ScenarioState& state, const Words& words);

}  // namespace panel
