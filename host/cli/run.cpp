// panelhost run: run scenario scripts, and record them as GIFs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "cli/verbs.h"
#include "core/panel_host.h"
#include "scenarios/scenario.h"

namespace panel::cli {

namespace {

// Help footer for run. The command list should match what RunScenario accepts, because the parser
// does not check it.
std::string RunDetails() {
    return "Runs each scenario script and reports every failed expectation with its line, and a line\n"
           "that cannot run; then the next scenario runs. Exits 1 when an expectation failed or a panel\n"
           "had problems, 3 when a line could not run. --update renews no golden picture of a scenario\n"
           "that did not pass.\n"
           "\n"
           "Scenario commands, one a line ('#' starts a comment):\n"
           "  load MODULE | panel FILE [WINDOW] | set NAME VALUE | cycle [N] (N at most " +
           MaxCyclesText() +
           ")\n"
           "  wait SECONDS | ramp NAME FROM TO SECONDS | click X Y [secondary] | click area N [secondary]\n"
           "  bus C1 C2 [MARK] | registry clear | registry set NAV COM | select N | select none\n"
           "  kill | start | snapshot NAME (a plain name) | clear events\n"
           "  expect text ELEMENT \"TEXT\" | expect shown ELEMENT | expect hidden ELEMENT\n"
           "  expect value ELEMENT NUMBER [TOLERANCE] | expect event NUMBER [VALUE] | expect no events\n"
           "  expect variable NAME NUMBER\n"
           "ELEMENT is an element's name (NavActiveText, AirspeedNeedle, ...) or #N, its place in drawing order.\n"
           "After 'panel', clicks are in the panel's design units, snapshots show the whole window and an\n"
           "ELEMENT is looked for in each of its gauges. 'wait' runs cycles for that long at 18 a second;\n"
           "'ramp' moves a variable evenly, one step a cycle, the first at FROM and the last at TO.\n"
           "With --animate, every cycle from the first load or panel on is a frame (every k-th for a\n"
           "lower --fps), shown for its real time, with a ring where each click landed.";
}

struct RunArguments {
    std::vector<std::string> scenarios;
    std::string modules, out, golden, gauges, animate, fps, scale;
    bool update = false, no_clicks = false, transparent = false;
};

int Run(const RunArguments& a, const Invocation& invocation) {
    ScenarioOptions options;
    // Without --modules, scripts load from the build's module folder; without --out, snapshots go
    // to the current folder.
    options.module_folder = a.modules.empty() ? DefaultModuleFolder(invocation) : a.modules;
    options.out_folder = a.out.empty() ? "." : a.out;
    options.golden_folder = a.golden;
    options.update_golden = a.update;
    options.gauges_folder = a.gauges;
    options.scale = ParseScale(a.scale);
    // --fps, --no-clicks and --transparent are refused unless --animate is given, so they are
    // never silently ignored.
    if (a.animate.empty() && !(a.fps.empty() && !a.no_clicks && !a.transparent))
        Fail("--fps, --no-clicks and --transparent go with --animate FILE.gif");
    if (!a.animate.empty()) {
        if (!CanAnimate()) Fail("--animate: this build of panelhost cannot write GIFs (the Linux build can)");
        if (a.scenarios.size() != 1) Fail("--animate records one scenario");
        // fps is limited to 1 through CyclesPerSecond. The default gives one frame per cycle.
        int fps = a.fps.empty() ? CyclesPerSecond : WholeArgument(a.fps, "--fps", 1, CyclesPerSecond);
        options.animation_path = a.animate;
        // Every k-th cycle of the simulator's.
        options.cycles_per_frame = std::max(1, static_cast<int>(std::lround(double(CyclesPerSecond) / fps)));
        options.click_rings = !a.no_clicks;
        options.transparent = a.transparent;
    }
    // Every scenario runs, and everything each found is reported, even when
    // a line of one could not run.
    int failed = 0, stopped = 0;
    for (const std::string& scenario : a.scenarios) {
        ScenarioResult result = RunScenario(scenario, options);
        // Panel problems come first, then failed expectations, then the line that stopped the
        // script, and last the summary line.
        for (const std::string& problem : result.panel_problems) std::printf("PANEL %s\n", problem.c_str());
        for (const std::string& failure : result.failures) std::printf("FAILED %s\n", failure.c_str());
        if (!result.error.empty()) std::printf("STOPPED %s\n", result.error.c_str());
        std::printf("%s: %d checks, %zu failed%s%s\n", scenario.c_str(), result.checks, result.failures.size(),
                    result.error.empty() ? "" : ", stopped at a line that could not run",
                    result.snapshots.empty() ? "" : (", snapshots in " + options.out_folder).c_str());
        if (result.goldens_held)
            std::printf("%s: %zu golden pictures not renewed: the scenario did not pass\n", scenario.c_str(),
                        result.goldens_held);
        // The reported rate is the real one after rounding: with the stride of 4 above it prints
        // 4.5, not the 5 asked for.
        if (result.frames)
            std::printf("wrote %s (%d frames, %.3g a second)\n", a.animate.c_str(), result.frames,
                        double(CyclesPerSecond) / options.cycles_per_frame);
        // Panel problems count as failures, just as failed expectations do.
        failed += static_cast<int>(result.failures.size() + result.panel_problems.size());
        // A scenario that stopped counts once, however many of its lines were reached.
        stopped += !result.error.empty();
    }
    // A stopped line outranks failures. If any scenario stopped, the result is ExitFailed even
    // when others only failed checks.
    return stopped ? ExitFailed : failed ? ExitProblems : ExitDone;
}

}  // namespace

VerbWork DefineRun(CLI::App& command, const Invocation& invocation) {
    auto a = std::make_shared<RunArguments>();
    command.add_option("SCENARIO", a->scenarios, "the scenario scripts")->required();
    command.add_option("--modules", a->modules, "where 'load NAME' finds modules (default: the build's module folder)")
        ->type_name("DIR");
    command.add_option("--out", a->out, "where snapshots go, made when missing (default: the current folder)")
        ->type_name("DIR");
    command.add_option("--golden", a->golden, "compare each snapshot with DIR/NAME.png")->type_name("DIR");
    // --update only asks for goldens to be written. RunScenario holds them back for a scenario
    // that did not pass, as reported through goldens_held.
    command.add_flag("--update", a->update, "with --golden: write the golden pictures instead");
    command.add_option("--gauges", a->gauges, "where a 'panel' line finds its modules (default: as --modules)")
        ->type_name("DIR");
    command
        .add_option("--animate", a->animate,
                    CanAnimate() ? "record every cycle from the first load on as a looping GIF"
                                 : "record a GIF (only the Linux build's panelhost can; not this one)")
        ->type_name("FILE.gif")
        ->check([](const std::string& file) {
            return file.empty() ? std::string("it takes the GIF file to write, not an empty name") : std::string();
        });
    command.add_option("--fps", a->fps, "with --animate: frames a second, 1 to 18 (default 18, one a cycle)")
        ->type_name("N");
    command.add_flag("--no-clicks", a->no_clicks, "with --animate: no ring where a click landed");
    command.add_flag("--transparent", a->transparent,
                     "with --animate: the outside transparent (a gauge's pure black joined to its edge, a panel's sky)");
    command.add_option("--scale", a->scale,
                       "snapshots and frames at this share of each gauge's own size, or of a panel's design size")
        ->type_name("F");
    command.footer(RunDetails());
    // The captured shared object keeps the parsed options alive until the verb runs.
    return [a, invocation] { return Run(*a, invocation); };
}

}  // namespace panel::cli
