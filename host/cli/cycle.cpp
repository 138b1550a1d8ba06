// panelhost cycle: run cycles and print what each gauge shows.
#include <charconv>
#include <cstdio>
#include <memory>

#include "cli/verbs.h"
#include "core/element_tree.h"
#include "ours/element_names.h"

namespace panel::cli {

namespace {

std::string CycleDetails() {
    return "Loads each module, starts its gauge, runs N cycles (default 3, at most " + MaxCyclesText() +
           ") and\n"
           "prints every element with what it shows (numbers in the shortest form that reads back\n"
           "to the same double, then their unit).";
}

struct CycleArguments {
    std::vector<std::string> modules;
    Settings settings;
};

// The shortest text that reads back as the same double, so that a value
// printed here can be compared bit for bit with the simulator's.
std::string ShortestNumber(double value) {
    // Plain to_chars on a double writes the shortest form that reads back exactly, and 32
    // characters hold the longest such form.
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

void Summarise(Gauge& gauge) {
    GaugeHeader& header = gauge.header();
    std::printf("%s: gauge \"%s\", size %u, %d cycles\n", gauge.library().path().c_str(), gauge.name().c_str(),
                header.gauge_size, gauge.cycles());
    // The depth indents each element two spaces per level: %*s pads an empty string to that width.
    VisitElements(gauge.root(), [&](ElementHeader* element, int depth) {
        std::printf("  %*s%s (%s)%s", depth * 2, "", ElementName(gauge, element).c_str(), KindName(element->kind),
                    element->image_flags & ImageHidden ? " hidden" : "");
        // A string element prints its text. Any other element prints a number and its unit only
        // when ElementValue yields a value.
        if (element->kind == StringKind)
            std::printf(" \"%s\"", gauge.Text(element).c_str());
        else if (auto value = gauge.ElementValue(element))
            std::printf(" %s%s", ShortestNumber(*value).c_str(), ValueUnit(gauge, element, *value).c_str());
        std::printf("\n");
    });
}

int Cycle(const CycleArguments& a) {
    if (a.modules.empty()) Fail("cycle needs modules");
    PanelHost host;
    // The --set values are applied once, before any module loads. The variables live in the host,
    // so they carry over from one module to the next.
    for (auto [token, value] : a.settings.Values()) host.variables().Set(token, value);
    int cycles = CyclesOr(a.settings.cycles, 3);
    for (const std::string& path : a.modules) {
        Gauge& gauge = host.Load(path);
        gauge.Start();
        for (int i = 0; i < cycles; ++i) gauge.Cycle();
        Summarise(gauge);
        // Each gauge is unloaded after its summary, so the next module loads into the same host.
        host.Unload(gauge);
    }
    return 0;
}

}  // namespace

VerbWork DefineCycle(CLI::App& command, const Invocation&) {
    auto a = std::make_shared<CycleArguments>();
    command.add_option("MODULE", a->modules, "the modules (.so in the Linux build, .gau in the Windows build)");
    a->settings.Add(command);
    command.footer(CycleDetails());
    // The arguments live in a shared_ptr that CLI11 fills when it parses. The returned work, run
    // after parsing, therefore sees the parsed values.
    return [a] { return Cycle(*a); };
}

}  // namespace panel::cli
