// panelhost's verbs. Each lives in a file of its own, which declares the
// verb's options on its subcommand and returns the work to do once the
// command line is parsed; the main program only looks the verb up in
// `Verbs` and calls it. A new verb is one new file and one row.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <span>

#include "cli/arguments.h"

namespace panel::cli {

// The work of a parsed verb: its exit status.
using VerbWork = std::function<int()>;

struct Verb {
    const char* name;
    const char* summary;
    VerbWork (*define)(CLI::App& command, const Invocation& invocation);
};

VerbWork DefineRender(CLI::App& command, const Invocation& invocation);
VerbWork DefineRun(CLI::App& command, const Invocation& invocation);
VerbWork DefineInspect(CLI::App& command, const Invocation& invocation);
VerbWork DefineCycle(CLI::App& command, const Invocation& invocation);
VerbWork DefineVars(CLI::App& command, const Invocation& invocation);
VerbWork DefineView(CLI::App& command, const Invocation& invocation);
VerbWork DefinePanel(CLI::App& command, const Invocation& invocation);

// Every verb, in the order --help lists them.
std::span<const Verb> Verbs();

}  // namespace panel::cli
