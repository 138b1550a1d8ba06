// panelhost vars: the host variables the modules read, learned from the
// modules themselves (as the viewer learns them), with the host's own
// table of names, units, ranges and meanings.
#include <cstdio>
#include <map>
#include <memory>

#include "cli/verbs.h"
#include "core/variable_uses.h"
#include "ours/element_names.h"

namespace panel::cli {

namespace {

const char* VarsDetails =
    "Loads each module, starts its gauge and runs a few cycles, and lists every host variable\n"
    "that its elements are bound to or that it reads through its own records: the token, the\n"
    "name to set it by (--set NAME=VALUE, or the token), who reads it, and the unit, range and\n"
    "meaning the host knows for it.";

struct VarsArguments {
    std::vector<std::string> modules;
};

// Each module runs in a host of its own and is unloaded before the next one loads; nothing is
// printed until every module has run, and then the uses are printed grouped by token.
int Vars(const VarsArguments& a) {
    if (a.modules.empty()) Fail("vars needs modules");
    // By token, ascending: each gauge that reads it, with where it does.
    std::map<uint32_t, std::vector<std::pair<std::string, std::string>>> readers;
    for (const std::string& path : a.modules) {
        PanelHost host;
        Gauge& gauge = host.Load(path);
        gauge.Start();
        // The cycles give the gauge the chance to read variables through calls, which
        // VariablesUsed takes from host.calls() along with the element bindings; a use with no
        // element is one read through its own records.
        for (int i = 0; i < 3; ++i) gauge.Cycle();
        for (const VariableUse& use : VariablesUsed(gauge, host.calls()))
            readers[use.token].push_back({gauge.name(), use.element ? ElementName(gauge, use.element) : "its own record"});
        host.Unload(gauge);
    }
    // The std::map walks tokens in ascending order; one module's entries for a token lie next to
    // each other, since each module's uses are pushed in a single pass.
    for (const auto& [token, who] : readers) {
        const TokenName* known = FindToken(token);
        std::printf("0x%X %s\n", token, known ? known->name : "(no name: set it by its token)");
        std::string readers_text, last_gauge;
        // Example: (A, x), (A, y), (B, z) gives "A (x, y), B (z)": a new gauge closes the previous
        // group and opens its own, the same gauge adds a comma, and the last group is closed after
        // the loop.
        for (const auto& [gauge, where] : who) {
            if (gauge != last_gauge)
                readers_text += (last_gauge.empty() ? "" : "), ") + gauge + " (" + where;
            else
                readers_text += ", " + where;
            last_gauge = gauge;
        }
        readers_text += ")";
        std::printf("    read by: %s\n", readers_text.c_str());
        if (known) {
            // An empty unit string in the host's table means the value has no unit.
            std::printf("    unit:    %s\n", *known->unit ? known->unit : "none (a number, code or bits)");
            std::printf("    range:   %s\n", known->range);
            std::printf("    meaning: %s\n", known->meaning);
        } else {
            std::printf("    unknown to this host: its unit and meaning are the module's own\n");
        }
    }
    return 0;
}

}  // namespace

VerbWork DefineVars(CLI::App& command, const Invocation&) {
    // Shared, so the parsed options outlive this call and stay reachable from the returned work.
    auto a = std::make_shared<VarsArguments>();
    command.add_option("MODULE", a->modules, "the modules (.so in the Linux build, .gau in the Windows build)");
    command.footer(VarsDetails);
    return [a] { return Vars(*a); };
}

}  // namespace panel::cli
