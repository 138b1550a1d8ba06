// panelhost: runs our gauge modules the way the simulator's panel does,
// draws them, scripts them and checks them.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "canvas.h"
#include "element_tree.h"
#include "gauge_names.h"
#include "inspect.h"
#include "loaded_panel.h"
#include "panel_inspect.h"
#include "panel_host.h"
#include "radio_environment.h"
#include "renderer.h"
#include "scenario.h"

#if defined(PANELHOST_VIEWER)
#include <chrono>
#include <csignal>
#include <thread>

#include "viewer.h"
#endif

namespace {

// What each command does, beyond its options (shown under its --help).
const char* RenderDetails =
    "Loads each module, starts its gauge, runs one cycle, then each click (with a cycle\n"
    "after it) and N more cycles (default 2, at most 10,000,000), and draws the gauges side\n"
    "by side. The picture never replaces a file that was read (a module, a bitmap) or\n"
    "anything but a regular file.";

const char* RunDetails =
    "Runs each scenario script and reports every failed expectation with its line, and a line\n"
    "that cannot run; then the next scenario runs. Exits 1 when anything failed.\n"
    "\n"
    "Scenario commands, one a line ('#' starts a comment):\n"
    "  load MODULE | panel FILE [WINDOW] | set NAME VALUE | cycle [N] (N at most 10,000,000)\n"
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

const char* InspectDetails =
    "Prints each module's gauge header, element tree with every field the module fills, mouse\n"
    "list and bitmaps, and checks them: each element once in the tree, every bitmap present with\n"
    "the sizes the elements imply, scale values ascending, texts terminated, mouse list well formed.\n"
    "Exits 1 when a module has a problem.";

const char* ViewDetails =
    "Runs the gauges at the simulator's pace (18 cycles a second) and serves a page on\n"
    "http://127.0.0.1:N/ (default 8098; 0 takes any free port and prints it) where you click\n"
    "them (left: primary, right: secondary), set their variables and the power bus, and watch\n"
    "the key events. When a module file changes on disk (a rebuild), the viewer loads it again\n"
    "and says so on the page; a module that fails to load leaves the old one running. Ctrl-C\n"
    "ends it. (The Linux build's panelhost has the viewer.)";

const char* CycleDetails =
    "Loads each module, starts its gauge, runs N cycles (default 3, at most 10,000,000) and\n"
    "prints every element with what it shows (numbers in the shortest form that reads back\n"
    "to the same double).";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& message) {
    throw UsageError(message);
}

double ParseNumber(const std::string& text, const std::string& what) {
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0') Fail("bad value '" + text + "' for " + what);
    return value;
}

// The most cycles one command runs.
constexpr int MaxCycles = 10000000;

// A whole number from `low` to `high`; anything else (not a number, an
// infinity, a fraction) is a usage error that says what is taken.
int ParseWhole(const std::string& text, const std::string& what, double low, double high) {
    double n = ParseNumber(text, what);
    if (!std::isfinite(n) || n != std::floor(n) || n < low || n > high)
        Fail(what + " takes a whole number from " + std::to_string(static_cast<long long>(low)) + " to " +
             std::to_string(static_cast<long long>(high)) + ", not '" + text + "'");
    return static_cast<int>(n);
}

int ParseCount(const std::string& text, const std::string& what) {
    return ParseWhole(text, what, 0, MaxCycles);
}

std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

// The commands' options as given; each command checks and reads its own.
struct Options {
    std::vector<std::string> positional;
    std::vector<std::string> sets;
    std::vector<std::string> clicks;
    std::string out, modules, golden, bus, cycles, select, port;
    std::string panel, window, sky, scale, gauges, animate, fps;
    bool areas = false, update = false, no_clicks = false;
};

// NAME=VALUE settings of host variables.
std::vector<std::pair<uint32_t, double>> Settings(const Options& o) {
    std::vector<std::pair<uint32_t, double>> settings;
    for (const std::string& setting : o.sets) {
        auto equals = setting.find('=');
        if (equals == std::string::npos) Fail("--set needs NAME=VALUE, not '" + setting + "'");
        std::string name = setting.substr(0, equals);
        auto token = panel::ParseToken(name);
        if (!token) Fail("unknown variable '" + name + "'");
        settings.push_back({*token, ParseNumber(setting.substr(equals + 1), name)});
    }
    return settings;
}

int CyclesOr(const Options& o, int fallback) {
    return o.cycles.empty() ? fallback : ParseCount(o.cycles, "--cycles");
}

panel::Gauge& LoadStarted(panel::PanelHost& host, const std::string& path) {
    panel::Gauge& gauge = host.Load(path);
    gauge.Start();
    return gauge;
}

std::string DefaultModuleFolder(const char* argv0) {
    // The build keeps modules in <build>/modules, the command in <build>/host.
    std::string self = argv0;
    auto slash = self.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? "." : self.substr(0, slash);
    return folder + "/../modules";
}

// The host's selection for highlighted text, from --select.
std::optional<int32_t> Selection(const Options& a) {
    if (a.select.empty()) return std::nullopt;
    return ParseWhole(a.select, "--select", 0, INT32_MAX);
}

// The power bus as another gauge writes it, from --bus.
std::unique_ptr<panel::PowerBus> Bus(const Options& a) {
    if (a.bus.empty()) return nullptr;
    auto parts = SplitCommas(a.bus);
    if (parts.size() < 2 || parts.size() > 3) Fail("--bus takes C1,C2[,MARK]");
    auto bus = std::make_unique<panel::PowerBus>();
    bus->Set(ParseWhole(parts[0], "--bus", INT32_MIN, INT32_MAX), ParseWhole(parts[1], "--bus", INT32_MIN, INT32_MAX),
             parts.size() == 3 ? ParseWhole(parts[2], "--bus", INT32_MIN, INT32_MAX) : 4321);
    return bus;
}

struct Click {
    double x, y;
    panel::MouseButton button;
};

// --click X,Y[,secondary]: whole gauge pixels, or design units (which may
// have fractions) on a panel.
Click ParseClick(const std::string& click, bool fractions) {
    auto parts = SplitCommas(click);
    if (parts.size() < 2 || parts.size() > 3 || (parts.size() == 3 && parts[2] != "secondary"))
        Fail("--click takes X,Y or X,Y,secondary, not '" + click + "'");
    auto coordinate = [&](const std::string& text) {
        return fractions ? ParseNumber(text, "--click") : ParseWhole(text, "--click", -1e6, 1e6);
    };
    return {coordinate(parts[0]), coordinate(parts[1]),
            parts.size() == 3 ? panel::MouseButton::Secondary : panel::MouseButton::Primary};
}

// --sky RRGGBB
panel::Rgb ParseSky(std::string text) {
    if (!text.empty() && text[0] == '#') text.erase(0, 1);
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        Fail("--sky takes a colour RRGGBB, not '" + text + "'");
    unsigned long value = std::stoul(text, nullptr, 16);
    return {uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

panel::PanelSetup PanelSetupOf(const Options& a, const char* argv0) {
    panel::PanelSetup setup;
    setup.gauges_folder = a.gauges;
    setup.fallback_folders = {DefaultModuleFolder(argv0)};
    if (!a.sky.empty()) setup.sky = ParseSky(a.sky);
    return setup;
}

int WindowOf(const Options& a) {
    return a.window.empty() ? 0 : ParseWhole(a.window, "--window", 0, 9999);
}

double ScaleOf(const Options& a) {
    if (a.scale.empty()) return 1.0;
    double scale = ParseNumber(a.scale, "--scale");
    if (!(scale >= 0.05 && scale <= 16)) Fail("--scale takes a number from 0.05 to 16, not '" + a.scale + "'");
    return scale;
}

// Modules and a panel are two ways to say what to show: one at a time.
void PanelOptionsOnlyWithPanel(const Options& a) {
    if (!a.panel.empty() && !a.positional.empty()) Fail("give modules or --panel FILE, not both");
    if (a.panel.empty() && !(a.window.empty() && a.gauges.empty() && a.sky.empty() && a.scale.empty()))
        Fail("--window, --gauges, --sky and --scale go with --panel FILE");
}

int RenderPanel(const Options& a, const char* argv0) {
    PanelOptionsOnlyWithPanel(a);
    panel::PanelFile file = panel::ReadPanelFile(a.panel);
    panel::PanelLayout layout = panel::LayOutPanel(file, WindowOf(a), PanelSetupOf(a, argv0));
    double scale = ScaleOf(a);
    panel::PanelHost host;
    for (auto [token, value] : Settings(a)) host.variables().Set(token, value);
    auto bus = Bus(a);
    panel::LoadedPanel loaded(host, std::move(layout));
    loaded.Cycle();
    for (const std::string& text : a.clicks) {
        Click click = ParseClick(text, true);
        loaded.Click(click.x, click.y, click.button);
        loaded.Cycle();
    }
    int cycles = CyclesOr(a, 2);
    for (int i = 0; i < cycles; ++i) loaded.Cycle();
    panel::Canvas picture = loaded.Draw(scale, {.selection = Selection(a), .show_areas = a.areas});
    panel::WritePng(picture, a.out);
    std::printf("wrote %s (%d x %d)\n", a.out.c_str(), picture.width, picture.height);
    return 0;
}

int Render(const Options& a, const char* argv0) {
    if (!a.panel.empty()) return RenderPanel(a, argv0);
    PanelOptionsOnlyWithPanel(a);
    if (a.positional.empty()) Fail("render needs modules or --panel FILE");
    panel::PanelHost host;
    for (auto [token, value] : Settings(a)) host.variables().Set(token, value);
    auto bus = Bus(a);
    std::vector<panel::Gauge*> gauges;
    for (const std::string& path : a.positional) gauges.push_back(&LoadStarted(host, path));
    for (auto* gauge : gauges) gauge->Cycle();
    for (const std::string& text : a.clicks) {
        Click click = ParseClick(text, false);
        gauges[0]->Click(int(click.x), int(click.y), click.button);
        for (auto* gauge : gauges) gauge->Cycle();
    }
    int cycles = CyclesOr(a, 2);
    for (int i = 0; i < cycles; ++i)
        for (auto* gauge : gauges) gauge->Cycle();

    std::vector<panel::Canvas> pictures;
    panel::RenderOptions options{.selection = Selection(a), .show_areas = a.areas};
    for (auto* gauge : gauges) pictures.push_back(panel::Renderer(gauge->library()).Render(*gauge, options));
    panel::Canvas panel_picture = panel::SideBySide(pictures);
    panel::WritePng(panel_picture, a.out);
    std::printf("wrote %s (%d x %d)\n", a.out.c_str(), panel_picture.width, panel_picture.height);
    return 0;
}

int Run(const Options& a, const char* argv0) {
    panel::ScenarioOptions options;
    options.module_folder = a.modules.empty() ? DefaultModuleFolder(argv0) : a.modules;
    options.out_folder = a.out.empty() ? "." : a.out;
    options.golden_folder = a.golden;
    options.update_golden = a.update;
    options.gauges_folder = a.gauges;
    if (a.animate.empty() && !(a.fps.empty() && !a.no_clicks)) Fail("--fps and --no-clicks go with --animate FILE.gif");
    if (!a.animate.empty()) {
        if (!panel::CanAnimate()) Fail("--animate: this build of panelhost cannot write GIFs (the Linux build can)");
        if (a.positional.size() != 1) Fail("--animate records one scenario");
        int fps = a.fps.empty() ? panel::CyclesPerSecond : ParseWhole(a.fps, "--fps", 1, panel::CyclesPerSecond);
        options.animation_path = a.animate;
        // Every k-th cycle of the simulator's.
        options.cycles_per_frame = std::max(1, static_cast<int>(std::lround(double(panel::CyclesPerSecond) / fps)));
        options.click_rings = !a.no_clicks;
    }
    // Every scenario runs, and everything each found is reported, even when
    // a line of one could not run.
    int failed = 0, stopped = 0;
    for (const std::string& scenario : a.positional) {
        panel::ScenarioResult result = panel::RunScenario(scenario, options);
        for (const std::string& failure : result.failures) std::printf("FAILED %s\n", failure.c_str());
        if (!result.error.empty()) std::printf("STOPPED %s\n", result.error.c_str());
        std::printf("%s: %d checks, %zu failed%s%s\n", scenario.c_str(), result.checks, result.failures.size(),
                    result.error.empty() ? "" : ", stopped at a line that could not run",
                    result.snapshots.empty() ? "" : (", snapshots in " + options.out_folder).c_str());
        if (result.frames)
            std::printf("wrote %s (%d frames, %.3g a second)\n", a.animate.c_str(), result.frames,
                        double(panel::CyclesPerSecond) / options.cycles_per_frame);
        failed += static_cast<int>(result.failures.size());
        stopped += !result.error.empty();
    }
    return failed || stopped ? 1 : 0;
}

int Inspect(const Options& a, const char* argv0) {
    PanelOptionsOnlyWithPanel(a);
    if (!a.panel.empty()) {
        panel::PanelFile file = panel::ReadPanelFile(a.panel);
        std::optional<int> window;
        if (!a.window.empty()) window = WindowOf(a);
        return panel::InspectPanel(file, PanelSetupOf(a, argv0), window, std::cout) ? 1 : 0;
    }
    if (a.positional.empty()) Fail("inspect needs modules or --panel FILE");
    int problems = 0;
    for (const std::string& path : a.positional) {
        panel::PanelHost host;
        panel::Gauge& gauge = host.Load(path);
        gauge.Install();  // hands over the mouse list; nothing of the gauge runs
        auto found = panel::InspectGauge(gauge, std::cout);
        std::cout << path << ": " << (found.empty() ? "consistent" : std::to_string(found.size()) + " problems") << "\n";
        problems += static_cast<int>(found.size());
    }
    return problems ? 1 : 0;
}

// The shortest text that reads back as the same double, so that a value
// printed here can be compared bit for bit with the simulator's.
std::string ShortestNumber(double value) {
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

void Summarise(panel::Gauge& gauge) {
    GaugeHeader& header = gauge.header();
    std::printf("%s: gauge \"%s\", size %u, %d cycles\n", gauge.library().path().c_str(), gauge.name().c_str(),
                header.gauge_size, gauge.cycles());
    panel::VisitElements(gauge.root(), [&](ElementHeader* element, int depth) {
        std::printf("  %*s%s (%s)%s", depth * 2, "", panel::ElementName(gauge, element).c_str(),
                    panel::KindName(element->kind), element->image_flags & ImageHidden ? " hidden" : "");
        if (element->kind == StringKind)
            std::printf(" \"%s\"", gauge.Text(element).c_str());
        else if (auto value = gauge.ElementValue(element))
            std::printf(" %s", ShortestNumber(*value).c_str());
        std::printf("\n");
    });
}

int Cycle(const Options& a) {
    if (a.positional.empty()) Fail("cycle needs modules");
    panel::PanelHost host;
    for (auto [token, value] : Settings(a)) host.variables().Set(token, value);
    int cycles = CyclesOr(a, 3);
    for (const std::string& path : a.positional) {
        panel::Gauge& gauge = LoadStarted(host, path);
        for (int i = 0; i < cycles; ++i) gauge.Cycle();
        Summarise(gauge);
        host.Unload(gauge);
    }
    return 0;
}

#if defined(PANELHOST_VIEWER)
volatile std::sig_atomic_t stop_requested = 0;

int View(const Options& a, const char* argv0) {
    int port = a.port.empty() ? 8098 : ParseWhole(a.port, "--port", 0, 65535);

    PanelOptionsOnlyWithPanel(a);
    std::unique_ptr<panel::Viewer> made;
    if (!a.panel.empty()) {
        panel::PanelFile file = panel::ReadPanelFile(a.panel);
        made = std::make_unique<panel::Viewer>(
            std::make_unique<panel::PanelLayout>(panel::LayOutPanel(file, WindowOf(a), PanelSetupOf(a, argv0))));
    } else {
        if (a.positional.empty()) Fail("view needs modules or --panel FILE");
        made = std::make_unique<panel::Viewer>(a.positional);
    }
    panel::Viewer& viewer = *made;
    port = viewer.Start(port);
    std::printf("panelhost view: open http://127.0.0.1:%d/ (Ctrl-C ends)\n", port);
    std::fflush(stdout);
    std::signal(SIGINT, [](int) { stop_requested = 1; });
    std::signal(SIGTERM, [](int) { stop_requested = 1; });
    while (!stop_requested) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    viewer.Stop();
    return 0;
}
#else
int View(const Options&, const char*) {
    Fail("the live viewer is part of the Linux build's panelhost");
}
#endif

// The closest of the names to a misspelt one, when one is close enough.
std::string Closest(const std::string& word, const std::vector<std::string>& names) {
    auto distance = [](const std::string& a, const std::string& b) {
        std::vector<size_t> row(b.size() + 1);
        for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
        for (size_t i = 1; i <= a.size(); ++i) {
            size_t diagonal = row[0];
            row[0] = i;
            for (size_t j = 1; j <= b.size(); ++j) {
                size_t above = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
                diagonal = above;
            }
        }
        return row[b.size()];
    };
    std::string best;
    size_t best_distance = std::max<size_t>(2, word.size() / 3) + 1;
    for (const std::string& name : names)
        if (size_t d = distance(word, name); d < best_distance) best = name, best_distance = d;
    return best;
}

// A usage error from the parser, with a suggestion for a misspelt option or
// command.
int UsageProblem(CLI::App& app, const CLI::ParseError& error) {
    std::string message = error.what();
    std::vector<std::string> names;
    CLI::App* command = app.get_subcommands().empty() ? &app : app.get_subcommands().front();
    for (const CLI::Option* option : command->get_options())
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
    for (const std::string& extra : command->remaining()) {
        if (std::string closest = Closest(extra.substr(0, extra.find('=')), names); !closest.empty()) {
            message += " (did you mean " + closest + "?)";
            break;
        }
    }
    std::fprintf(stderr, "panelhost: %s\nRun with --help for more information.\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"panelhost: runs our gauge modules the way the simulator's panel does, draws them, scripts them\n"
                 "and checks them. Variables are named as in 'airspeed_knots', 'com_active', 'nav_obs' or\n"
                 "given by token ('0x3D').",
                 "panelhost"};
    app.set_version_flag("--version", std::string("panelhost ") + PANELHOST_VERSION, "Print the version and exit");
    // Paths may begin with '/', also under Wine: no "/option" form.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    app.footer("panelhost COMMAND --help tells more about a command.");
    Options o;
    auto modules = [&](CLI::App* command, const char* what) {
        command->add_option(what, o.positional, "the modules (.so in the Linux build, .gau in the Windows build)");
    };
    // A whole panel window from a panel.cfg, in place of modules.
    auto panels = [&](CLI::App* command) {
        command->add_option("--panel", o.panel, "a panel file (panel.cfg): its window, gauges placed as there")
            ->type_name("FILE");
        command->add_option("--window", o.window, "with --panel: the window's number (default 0, the main panel)")
            ->type_name("N");
        command->add_option("--gauges", o.gauges,
                            "with --panel: the simulator's Gauges folder (default: the one beside Aircraft/, then "
                            "dist/, then the build's modules)")
            ->type_name("DIR");
        command->add_option("--sky", o.sky, "with --panel: the colour seen through the background's holes")
            ->type_name("RRGGBB");
        command->add_option("--scale", o.scale, "with --panel: the picture's size as a share of the design size")
            ->type_name("F");
    };
    auto settings = [&](CLI::App* command) {
        command->add_option("--set", o.sets, "a host variable before the gauges start")->type_name("NAME=VALUE");
        command->add_option("--cycles", o.cycles, "how many cycles")->type_name("N");
    };

    CLI::App* render = app.add_subcommand("render", "draw gauges after a few steps");
    modules(render, "MODULE");
    panels(render);
    settings(render);
    render->add_option("--click", o.clicks,
                       "a click at a pixel of the first gauge, or at a point of the panel in design units "
                       "(',secondary' for the other button)")
        ->type_name("X,Y[,secondary]");
    render->add_option("--bus", o.bus, "the radio's power bus as another gauge writes it (MARK 4321)")
        ->type_name("C1,C2[,MARK]");
    render->add_option("--select", o.select, "the host's selection, for highlighted text")->type_name("N");
    render->add_flag("--areas", o.areas, "outline every mouse area with its index");
    render->add_option("--out", o.out, "the picture to write")->type_name("FILE.png")->required();
    render->footer(RenderDetails);

    CLI::App* run = app.add_subcommand("run", "run scenario scripts");
    run->add_option("SCENARIO", o.positional, "the scenario scripts")->required();
    run->add_option("--modules", o.modules, "where 'load NAME' finds modules (default: the build's module folder)")
        ->type_name("DIR");
    run->add_option("--out", o.out, "where snapshots go, made when missing (default: the current folder)")->type_name("DIR");
    run->add_option("--golden", o.golden, "compare each snapshot with DIR/NAME.png")->type_name("DIR");
    run->add_flag("--update", o.update, "with --golden: write the golden pictures instead");
    run->add_option("--gauges", o.gauges, "where a 'panel' line finds its modules (default: as --modules)")
        ->type_name("DIR");
    run->add_option("--animate", o.animate,
                    panel::CanAnimate() ? "record every cycle from the first load on as a looping GIF"
                                        : "record a GIF (only the Linux build's panelhost can; not this one)")
        ->type_name("FILE.gif");
    run->add_option("--fps", o.fps, "with --animate: frames a second, 1 to 18 (default 18, one a cycle)")
        ->type_name("N");
    run->add_flag("--no-clicks", o.no_clicks, "with --animate: no ring where a click landed");
    run->footer(RunDetails);

    CLI::App* inspect = app.add_subcommand("inspect", "list a module's records and check them");
    modules(inspect, "MODULE");
    panels(inspect);
    inspect->footer(InspectDetails);

    CLI::App* cycle = app.add_subcommand("cycle", "run cycles and print what each gauge shows");
    modules(cycle, "MODULE");
    settings(cycle);
    cycle->footer(CycleDetails);

    CLI::App* view = app.add_subcommand("view", "work the gauges live in a browser");
    modules(view, "MODULE");
    panels(view);
    view->add_option("--port", o.port, "the port on 127.0.0.1 (0: any free port)")->type_name("N");
    view->footer(ViewDetails);

    if (argc < 2) {
        std::fputs(app.help().c_str(), stderr);
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion&) {
        std::printf("panelhost %s\n", PANELHOST_VERSION);
        return 0;
    } catch (const CLI::ParseError& error) {
        return UsageProblem(app, error);
    }
    try {
        if (render->parsed()) return Render(o, argv[0]);
        if (run->parsed()) return Run(o, argv[0]);
        if (inspect->parsed()) return Inspect(o, argv[0]);
        if (cycle->parsed()) return Cycle(o);
        return View(o, argv[0]);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "panelhost: %s\n", error.what());
        return 2;
    } catch (const panel::PanelError& error) {
        // One problem a line, each "FILE:LINE: problem" as editors read them.
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "panelhost: %s\n", error.what());
        return 1;
    }
}
