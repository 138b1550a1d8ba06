/*
 * Holds the one table of verbs the main program looks names up in; its rows' order is the order
 * --help lists them in, and Verbs hands it out as a span over static storage.
 */
#include "cli/verbs.h"

namespace panel::cli {

namespace {

const Verb VerbTable[] = {
    {"render", "draw gauges after a few steps", DefineRender},
    {"run", "run scenario scripts", DefineRun},
    {"inspect", "list a module's records and check them", DefineInspect},
    {"cycle", "run cycles and print what each gauge shows", DefineCycle},
    {"vars", "list the host variables the modules read, with units and meanings", DefineVars},
    {"view", "work the gauges live in a browser", DefineView},
    {"panel", "edit a panel file: 'panel set FILE gaugeNN X Y [W [H]]'", DefinePanel},
};

}  // namespace

std::span<const Verb> Verbs() {
    return VerbTable;
}

}  // namespace panel::cli
