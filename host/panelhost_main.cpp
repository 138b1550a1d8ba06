// panelhost: runs our gauge modules the way the simulator's panel does,
// draws them, scripts them and checks them.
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

// Printed to stderr with exit code 2 when no command is given, and to stdout with exit code 0 for
// --help.
const char* MainUsage =
    "usage: panelhost COMMAND [ARGS]\n"
    "\n"
    "  render MODULE... --out FILE.png   draw gauges after a few steps\n"
    "  run SCENARIO...                   run scenario scripts\n"
    "  inspect MODULE...                 list a module's records and check them\n"
    "  cycle MODULE...                   run cycles and print what each gauge shows\n"
    "  view MODULE... [--port N]         work the gauges live in a browser\n"
    "\n"
    "panelhost --version prints the version; panelhost COMMAND --help tells more about a\n"
    "command. Variables are named as in\n"
    "'airspeed_knots', 'com_active', 'nav_obs' or given by token ('0x3D').\n";

const char* RenderUsage =
    "usage: panelhost render MODULE... [--set NAME=VALUE]... [--cycles N] [--click X,Y[,secondary]]...\n"
    "                        [--bus C1,C2[,MARK]] [--select N] [--areas] --out FILE.png\n"
    "\n"
    "Loads each module, starts its gauge, runs one cycle, then each click (with a cycle\n"
    "after it) and N more cycles (default 2, at most 10,000,000), and draws the gauges side\n"
    "by side. The picture never replaces a file that was read (a module, a bitmap) or\n"
    "anything but a regular file.\n"
    "  --set NAME=VALUE   a host variable, before the gauges start\n"
    "  --click X,Y        a click at a pixel of the first gauge (',secondary' for the other button)\n"
    "  --bus C1,C2[,MARK] the radio's power bus as another gauge writes it (MARK 4321)\n"
    "  --select N         the host's selection, for highlighted text\n"
    "  --areas            outline every mouse area with its index\n";

const char* RunUsage =
    "usage: panelhost run SCENARIO... [--modules DIR] [--out DIR] [--golden DIR [--update]]\n"
    "\n"
    "Runs each scenario script and reports every failed expectation with its line, and a line\n"
    "that cannot run; then the next scenario runs. Exits 1 when anything failed.\n"
    "  --modules DIR  where 'load NAME' finds modules (default: the build's module folder)\n"
    "  --out DIR      where snapshots go (default: the current folder)\n"
    "  --golden DIR   compare each snapshot with DIR/NAME.png; --update rewrites those instead\n"
    "\n"
    "Scenario commands, one a line ('#' starts a comment):\n"
    "  load MODULE | set NAME VALUE | cycle [N] (N at most 10,000,000) | click X Y [secondary]\n"
    "  click area N [secondary]\n"
    "  bus C1 C2 [MARK] | registry clear | registry set NAV COM | select N | select none\n"
    "  kill | start | snapshot NAME (a plain name) | clear events\n"
    "  expect text ELEMENT \"TEXT\" | expect shown ELEMENT | expect hidden ELEMENT\n"
    "  expect value ELEMENT NUMBER [TOLERANCE] | expect event NUMBER [VALUE] | expect no events\n"
    "  expect variable NAME NUMBER\n"
    "ELEMENT is an element's name (NavActiveText, AirspeedNeedle, ...) or #N, its place in drawing order.\n";

const char* InspectUsage =
    "usage: panelhost inspect MODULE...\n"
    "\n"
    "Prints each module's gauge header, element tree with every field the module fills, mouse\n"
    "list and bitmaps, and checks them: each element once in the tree, every bitmap present with\n"
    "the sizes the elements imply, scale values ascending, texts terminated, mouse list well formed.\n"
    "Exits 1 when a module has a problem.\n";

const char* ViewUsage =
    "usage: panelhost view MODULE... [--port N]\n"
    "\n"
    "Runs the gauges at the simulator's pace (18 cycles a second) and serves a page on\n"
    "http://127.0.0.1:N/ (default 8098) where you click them (left: primary, right: secondary),\n"
    "set their variables and the power bus, and watch the key events. When a module file\n"
    "changes on disk (a rebuild), the viewer loads it again and says so on the page; a module\n"
    "that fails to load leaves the old one running. Ctrl-C ends it.\n";

const char* CycleUsage =
    "usage: panelhost cycle MODULE... [--cycles N] [--set NAME=VALUE]...\n"
    "\n"
    "Loads each module, starts its gauge, runs N cycles (default 3, at most 10,000,000) and\n"
    "prints every element with what it shows (numbers in the shortest form that reads back\n"
    "to the same double).\n";

// Kept separate from other errors so that main can exit with 2 for a command-line mistake and with
// 1 for a failure while running.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& message) {
    throw UsageError(message);
}

// strtod stops at the first character it cannot use. Requiring end to reach the terminator makes
// "12abc" and "abc" errors, and the empty check catches "". It still accepts forms such as "1e3",
// "inf" and "nan", which ParseWhole screens out where a whole number is needed.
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
    // For example, "2.5" fails the floor test with "--cycles takes a whole number from 0 to
    // 10000000, not '2.5'". "1e3" passes as 1000, and "nan" fails isfinite.
    double n = ParseNumber(text, what);
    if (!std::isfinite(n) || n != std::floor(n) || n < low || n > high)
        Fail(what + " takes a whole number from " + std::to_string(static_cast<long long>(low)) + " to " +
             std::to_string(static_cast<long long>(high)) + ", not '" + text + "'");
    return static_cast<int>(n);
}

int ParseCount(const std::string& text, const std::string& what) {
    return ParseWhole(text, what, 0, MaxCycles);
}

// Always returns at least one part. "1,2,secondary" gives three parts, "" gives one empty part,
// and "1,,2" gives an empty middle part. For the last part, find returns npos and substr takes the
// rest of the text.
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

// The options every command shares, read from the arguments.
struct Arguments {
    std::vector<std::string> positional;
    std::vector<std::pair<uint32_t, double>> settings;
    std::vector<std::string> clicks;
    std::string out, modules, golden, bus;
    std::optional<int32_t> selection;
    // -1 means "not given", so each command applies its own default: 2 for render, 3 for cycle.
    int cycles = -1;
    bool areas = false, update = false, help = false;
};

Arguments Parse(const std::vector<std::string>& args, const std::string& command) {
    Arguments parsed;
    // Moves i onto the value it returns, so the loop skips that value. An option given as the last
    // argument is a usage error.
    auto value = [&](size_t& i) -> std::string {
        if (i + 1 >= args.size()) Fail(args[i] + " needs a value (see panelhost " + command + " --help)");
        return args[++i];
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Options and module names may come in any order. A help flag is only recorded here, and
        // each command checks it before requiring anything else, so "render --help" works without
        // modules or --out.
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
        } else if (arg == "--set") {
            std::string setting = value(i);
            auto equals = setting.find('=');
            if (equals == std::string::npos) Fail("--set needs NAME=VALUE, not '" + setting + "'");
            std::string name = setting.substr(0, equals);
            // ParseToken resolves names and tokens. A bad value's error message names the
            // variable.
            auto token = panel::ParseToken(name);
            if (!token) Fail("unknown variable '" + name + "'");
            parsed.settings.push_back({*token, ParseNumber(setting.substr(equals + 1), name)});
        } else if (arg == "--cycles") {
            parsed.cycles = ParseCount(value(i), "--cycles");
        } else if (arg == "--click") {
            parsed.clicks.push_back(value(i));
        } else if (arg == "--out") {
            parsed.out = value(i);
        } else if (arg == "--modules") {
            parsed.modules = value(i);
        } else if (arg == "--golden") {
            parsed.golden = value(i);
        } else if (arg == "--bus") {
            parsed.bus = value(i);
        } else if (arg == "--select") {
            parsed.selection = ParseWhole(value(i), "--select", 0, INT32_MAX);
        } else if (arg == "--areas") {
            parsed.areas = true;
        } else if (arg == "--port") {
            // Its value is consumed so that it is not mistaken for a module path.
            value(i);  // read by view itself
        } else if (arg == "--update") {
            parsed.update = true;
        } else if (arg.rfind("--", 0) == 0) {
            Fail("unknown option " + arg + " (see panelhost " + command + " --help)");
        } else {
            parsed.positional.push_back(arg);
        }
    }
    return parsed;
}

panel::Gauge& LoadStarted(panel::PanelHost& host, const std::string& path) {
    panel::Gauge& gauge = host.Load(path);
    gauge.Start();
    return gauge;
}

int Render(const std::vector<std::string>& args) {
    Arguments a = Parse(args, "render");
    // The comma operator prints the usage and then returns 0.
    if (a.help) return std::fputs(RenderUsage, stdout), 0;
    if (a.positional.empty()) Fail("render needs at least one module (see panelhost render --help)");
    if (a.out.empty()) Fail("render needs --out FILE.png");

    panel::PanelHost host;
    // These variables are in place before any gauge is loaded and started.
    for (auto [token, value] : a.settings) host.variables().Set(token, value);
    // Kept in scope for the rest of Render, so the PowerBus lives while the gauges cycle and are
    // drawn.
    std::unique_ptr<panel::PowerBus> bus;
    if (!a.bus.empty()) {
        // Takes two or three parts. MARK defaults to 4321, and each part accepts any 32-bit
        // integer.
        auto parts = SplitCommas(a.bus);
        if (parts.size() < 2 || parts.size() > 3) Fail("--bus takes C1,C2[,MARK]");
        bus = std::make_unique<panel::PowerBus>();
        bus->Set(ParseWhole(parts[0], "--bus", INT32_MIN, INT32_MAX), ParseWhole(parts[1], "--bus", INT32_MIN, INT32_MAX),
                 parts.size() == 3 ? ParseWhole(parts[2], "--bus", INT32_MIN, INT32_MAX) : 4321);
    }
    std::vector<panel::Gauge*> gauges;
    for (const std::string& path : a.positional) gauges.push_back(&LoadStarted(host, path));
    // Every gauge runs one cycle before any click is made.
    for (auto* gauge : gauges) gauge->Cycle();
    for (const std::string& click : a.clicks) {
        auto parts = SplitCommas(click);
        if (parts.size() < 2 || parts.size() > 3 || (parts.size() == 3 && parts[2] != "secondary"))
            Fail("--click takes X,Y or X,Y,secondary, not '" + click + "'");
        // Clicks always go to the first module given, with coordinates bounded to ±1,000,000.
        // Every gauge cycles after each click, so all of them see its effect.
        gauges[0]->Click(ParseWhole(parts[0], "--click", -1e6, 1e6), ParseWhole(parts[1], "--click", -1e6, 1e6),
                         parts.size() == 3 ? panel::MouseButton::Secondary : panel::MouseButton::Primary);
        for (auto* gauge : gauges) gauge->Cycle();
    }
    // For example, with two clicks and no --cycles, each gauge runs 1 + 2 + 2 = 5 cycles in all.
    int cycles = a.cycles < 0 ? 2 : a.cycles;
    for (int i = 0; i < cycles; ++i)
        for (auto* gauge : gauges) gauge->Cycle();

    // Side by side, 10 pixels apart, on the panel's grey.
    const int gap = 10;
    std::vector<std::unique_ptr<panel::Renderer>> renderers;
    std::vector<panel::Canvas> pictures;
    panel::RenderOptions options{.selection = a.selection, .show_areas = a.areas};
    // width starts at one gap and grows by each picture's width plus a gap. This leaves a gap at
    // both ends and between neighbouring pictures.
    int width = gap, height = 0;
    for (auto* gauge : gauges) {
        renderers.push_back(std::make_unique<panel::Renderer>(gauge->library()));
        pictures.push_back(renderers.back()->Render(*gauge, options));
        width += pictures.back().width + gap;
        height = std::max(height, pictures.back().height);
    }
    panel::Canvas panel_picture;
    // A single gauge is written at its own size, without the grey margin.
    if (pictures.size() == 1) {
        panel_picture = pictures[0];
    } else {
        panel_picture = panel::Canvas(width, height + 2 * gap);
        panel_picture.Fill(0, 0, width, height + 2 * gap, {46, 48, 52});
        int x = gap;
        for (const auto& picture : pictures) {
            // For example, pictures of 200×100 and 150×120 give a 380×140 canvas. The first is
            // pasted at (10, 20), centred against the taller one, and the second at (220, 10).
            panel_picture.Paste(picture, x, gap + (height - picture.height) / 2);
            x += picture.width + gap;
        }
    }
    panel::WritePng(panel_picture, a.out);
    std::printf("wrote %s (%d x %d)\n", a.out.c_str(), panel_picture.width, panel_picture.height);
    return 0;
}

std::string DefaultModuleFolder(const char* argv0) {
    // The build keeps modules in <build>/modules, the command in <build>/host.
    std::string self = argv0;
    // Both separators are looked for, so a path written with either kind of slash works.
    auto slash = self.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? "." : self.substr(0, slash);
    // For example, "build/host/panelhost" gives "build/host/../modules". A bare "panelhost" gives
    // "./../modules", which is taken from the current folder.
    return folder + "/../modules";
}

int Run(const std::vector<std::string>& args, const char* argv0) {
    Arguments a = Parse(args, "run");
    if (a.help) return std::fputs(RunUsage, stdout), 0;
    if (a.positional.empty()) Fail("run needs a scenario (see panelhost run --help)");
    panel::ScenarioOptions options;
    // --modules and --out replace their defaults only when given. The golden folder and the update
    // flag are passed through unchanged.
    options.module_folder = a.modules.empty() ? DefaultModuleFolder(argv0) : a.modules;
    options.out_folder = a.out.empty() ? "." : a.out;
    options.golden_folder = a.golden;
    options.update_golden = a.update;
    // Every scenario runs, and everything each found is reported, even when
    // a line of one could not run.
    int failed = 0, stopped = 0;
    for (const std::string& scenario : a.positional) {
        // A failed expectation comes back in result.failures, and a line that could not run comes
        // back in result.error. Both are counted below.
        panel::ScenarioResult result = panel::RunScenario(scenario, options);
        for (const std::string& failure : result.failures) std::printf("FAILED %s\n", failure.c_str());
        if (!result.error.empty()) std::printf("STOPPED %s\n", result.error.c_str());
        // The snapshot note is a temporary string, and its c_str stays valid until the printf call
        // finishes.
        std::printf("%s: %d checks, %zu failed%s%s\n", scenario.c_str(), result.checks, result.failures.size(),
                    result.error.empty() ? "" : ", stopped at a line that could not run",
                    result.snapshots.empty() ? "" : (", snapshots in " + options.out_folder).c_str());
        failed += static_cast<int>(result.failures.size());
        stopped += !result.error.empty();
    }
    // Exits with 1 when any scenario had a failed check or stopped early, and with 0 otherwise.
    return failed || stopped ? 1 : 0;
}

int Inspect(const std::vector<std::string>& args) {
    Arguments a = Parse(args, "inspect");
    if (a.help) return std::fputs(InspectUsage, stdout), 0;
    if (a.positional.empty()) Fail("inspect needs a module (see panelhost inspect --help)");
    int problems = 0;
    for (const std::string& path : a.positional) {
        // A fresh PanelHost for each module, destroyed at the end of each pass of the loop.
        panel::PanelHost host;
        panel::Gauge& gauge = host.Load(path);
        gauge.Install();  // hands over the mouse list; nothing of the gauge runs
        auto found = panel::InspectGauge(gauge, std::cout);
        // Each module gets its own verdict line after InspectGauge's listing. The exit code
        // reflects the problems of all modules together.
        std::cout << path << ": " << (found.empty() ? "consistent" : std::to_string(found.size()) + " problems") << "\n";
        problems += static_cast<int>(found.size());
    }
    return problems ? 1 : 0;
}

// The shortest text that reads back as the same double, so that a value
// printed here can be compared bit for bit with the simulator's.
std::string ShortestNumber(double value) {
    char text[32];
    // std::to_chars with no format gives the shortest text that parses back to the same double;
    // for example, 0.1 prints as "0.1". 32 characters are enough for any such text.
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

void Summarise(panel::Gauge& gauge) {
    GaugeHeader& header = gauge.header();
    std::printf("%s: gauge \"%s\", size %u, %d cycles\n", gauge.library().path().c_str(), gauge.name().c_str(),
                header.gauge_size, gauge.cycles());
    // VisitElements passes each element with its depth. %*s with an empty string indents two
    // spaces per level.
    panel::VisitElements(gauge.root(), [&](ElementHeader* element, int depth) {
        std::printf("  %*s%s (%s)%s", depth * 2, "", panel::ElementName(gauge, element).c_str(),
                    panel::KindName(element->kind), element->image_flags & ImageHidden ? " hidden" : "");
        // Text elements show their string. Other elements show a value only when ElementValue
        // returns one.
        if (element->kind == StringKind)
            std::printf(" \"%s\"", gauge.Text(element).c_str());
        else if (auto value = gauge.ElementValue(element))
            std::printf(" %s", ShortestNumber(*value).c_str());
        std::printf("\n");
    });
}

int Cycle(const std::vector<std::string>& args) {
    Arguments a = Parse(args, "cycle");
    if (a.help) return std::fputs(CycleUsage, stdout), 0;
    if (a.positional.empty()) Fail("cycle needs at least one module (see panelhost cycle --help)");
    panel::PanelHost host;
    // One host serves every module, so the --set values are applied once and hold for all of them.
    for (auto [token, value] : a.settings) host.variables().Set(token, value);
    for (const std::string& path : a.positional) {
        panel::Gauge& gauge = LoadStarted(host, path);
        // Each module is loaded, cycled, listed and unloaded before the next one loads, so only
        // one gauge is on the host at a time.
        for (int i = 0; i < (a.cycles < 0 ? 3 : a.cycles); ++i) gauge.Cycle();
        Summarise(gauge);
        host.Unload(gauge);
    }
    return 0;
}

#if defined(PANELHOST_VIEWER)
// volatile sig_atomic_t is the type that a signal handler may write and the main thread may poll.
volatile std::sig_atomic_t stop_requested = 0;

int View(const std::vector<std::string>& args) {
    Arguments a = Parse(args, "view");
    if (a.help) return std::fputs(ViewUsage, stdout), 0;
    if (a.positional.empty()) Fail("view needs at least one module (see panelhost view --help)");
    int port = 8098;
    // --port is read here from the raw arguments, because Parse only skips its value. The last
    // --port given wins, and any port from 0 to 65535 is accepted.
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--port") port = ParseWhole(args[i + 1], "--port", 0, 65535);

    panel::Viewer viewer(a.positional);
    // The port printed is the one Start returns, which need not be the one asked for.
    port = viewer.Start(port);
    std::printf("panelhost view: open http://127.0.0.1:%d/ (Ctrl-C ends)\n", port);
    // Flushed so that the address appears at once, even when stdout is a pipe or a file.
    std::fflush(stdout);
    // Lambdas without captures convert to plain function pointers, which std::signal needs. They
    // only set the flag that the loop below polls every 200 ms.
    std::signal(SIGINT, [](int) { stop_requested = 1; });
    std::signal(SIGTERM, [](int) { stop_requested = 1; });
    while (!stop_requested) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Reached once Ctrl-C or SIGTERM has set the flag.
    viewer.Stop();
    return 0;
}
#else
int View(const std::vector<std::string>& args) {
    // Only a help flag given as the first argument is honoured; anything else ends in a usage
    // error.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) return std::fputs(ViewUsage, stdout), 0;
    Fail("the live viewer is part of the Linux build's panelhost");
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // argv[0] is left out here; Run receives it separately to find the default module folder.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        // No arguments at all counts as a usage error: the text goes to stderr and the exit code
        // is 2.
        std::fputs(MainUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "--version") {
        std::printf("panelhost %s\n", PANELHOST_VERSION);
        return 0;
    }
    std::string command = args[0];
    // The command word is dropped so that each command's Parse sees only its own options.
    args.erase(args.begin());
    try {
        if (command == "render") return Render(args);
        if (command == "run") return Run(args, argv[0]);
        if (command == "inspect") return Inspect(args);
        if (command == "cycle") return Cycle(args);
        if (command == "view") return View(args);
        // Throws a UsageError, caught just below, so an unknown command exits with 2.
        Fail("unknown command '" + command + "' (see panelhost --help)");
    } catch (const UsageError& error) {
        std::fprintf(stderr, "panelhost: %s\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "panelhost: %s\n", error.what());
        return 1;
    }
}
