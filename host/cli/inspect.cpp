// panelhost inspect: list a module's records and check them, or a panel's
// windows and their gauges.
#include <iostream>
#include <memory>
#include <optional>

#include "cli/inspect_gauge.h"
#include "cli/verbs.h"
#include "panels/panel_inspect.h"

namespace panel::cli {

namespace {

const char* InspectDetails =
    "Prints each module's gauge header, element tree with every field the module fills, mouse\n"
    "list and bitmaps, and checks them: each element once in the tree, every bitmap present with\n"
    "the sizes the elements imply, scale values ascending, texts terminated, mouse list well formed.\n"
    "Each mouse area is named for what it does, learned by clicking it in a scratch copy of the module.\n"
    "Exits 1 when a module has a problem.";

struct InspectArguments {
    std::vector<std::string> modules;
    PanelChoice panel;
};

int Inspect(const InspectArguments& a, const Invocation& invocation) {
    a.panel.CheckAgainst(a.modules);
    if (a.panel.given()) {
        PanelFile file = ReadPanelFile(a.panel.panel);
        std::optional<int> window;
        if (!a.panel.window.empty()) window = a.panel.Window();
        return InspectPanel(file, a.panel.Setup(invocation), window, std::cout) ? 1 : 0;
    }
    if (a.modules.empty()) Fail("inspect needs modules or --panel FILE");
    int problems = 0;
    for (const std::string& path : a.modules) {
        // What each mouse area does is learned first, in scratch copies of
        // the module; the records listed are those of a gauge that has run
        // nothing but its install routine.
        std::vector<AreaName> area_names;
        try {
            area_names = LearnAreaNames(path);
        } catch (const std::exception& failure) {
            std::cout << path << ": what the mouse areas do could not be learned: " << failure.what() << "\n";
        }
        PanelHost host;
        Gauge& gauge = host.Load(path);
        gauge.Install();  // hands over the mouse list
        auto found = InspectGauge(gauge, std::cout, area_names);
        std::cout << path << ": " << (found.empty() ? "consistent" : std::to_string(found.size()) + " problems") << "\n";
        problems += static_cast<int>(found.size());
    }
    return problems ? 1 : 0;
}

}  // namespace

VerbWork DefineInspect(CLI::App& command, const Invocation& invocation) {
    auto a = std::make_shared<InspectArguments>();
    command.add_option("MODULE", a->modules, "the modules (.so in the Linux build, .gau in the Windows build)");
    a->panel.Add(command);
    command.footer(InspectDetails);
    return [a, invocation] { return Inspect(*a, invocation); };
}

}  // namespace panel::cli
