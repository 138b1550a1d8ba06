/*
 * Turns command-line text into checked values for the verbs: numbers, ranged whole numbers, comma
 * lists, screen sizes, clicks, selections, power buses, sky colours and scales. Every rejection
 * goes through Fail, so a bad value always ends as a UsageError. Settings and PanelChoice register
 * options on a CLI::App that fill plain strings, and parse those strings only when a verb asks, so
 * values are checked after CLI11 has run and before any work. PanelChoice::CheckAgainst is the
 * step that rejects a panel given together with modules, or panel-only options given without a
 * panel. The file also finds the build's module folder from the running program's own path.
 */
#include "cli/arguments.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "ours/area_names.h"
#include "files/number_text.h"
#include "panels/panel_layout.h"
#include "core/variables.h"
#include "scenarios/scenario.h"

namespace panel::cli {

// Callers such as NumberArgument dereference their result or go on right after calling this, so
// they depend on it throwing and never returning.
void Fail(const std::string& message) {
    throw UsageError(message);
}

// An absent result from ParseNumber becomes a usage error that names the option the text was given
// for.
double NumberArgument(const std::string& text, const std::string& what) {
    std::optional<double> value = ParseNumber(text);
    if (!value) Fail("bad value '" + text + "' for " + what);
    return *value;
}

// The bounds arrive as doubles and are truncated to int64 for ParseWhole. Text that is no number
// at all gets the short "bad value" message. Any other fault gets the message stating the range,
// e.g. "12000" for --window (0 to 9999) gives "--window takes a whole number from 0 to 9999, not
// '12000'".
int WholeArgument(const std::string& text, const std::string& what, double low, double high) {
    WholeNumber whole = ParseWhole(text, int64_t(low), int64_t(high));
    if (whole.fault == NumberFault::NotANumber) Fail("bad value '" + text + "' for " + what);
    if (!whole)
        Fail(what + " takes a whole number from " + std::to_string(static_cast<long long>(low)) + " to " +
             std::to_string(static_cast<long long>(high)) + ", not '" + text + "'");
    return static_cast<int>(whole.value);
}

// Empty text means the option was not given, so the fallback is used. Zero cycles is accepted.
int CyclesOr(const std::string& text, int fallback) {
    return text.empty() ? fallback : WholeArgument(text, "--cycles", 0, MaxScenarioCycles);
}

// Inserts a comma every three digits, counting from the right. For 1000000: at starts at 4, giving
// "1000,000", then at is 1, giving "1,000,000". Three digits or fewer get no comma.
std::string MaxCyclesText() {
    std::string digits = std::to_string(MaxScenarioCycles);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
    return digits;
}

// The text is split at its first 'x' only, so "800x600" gives width "800" and height "600". Each
// side is then checked on its own, from 1 to MaxPanelPixels.
std::pair<int, int> ParseScreen(const std::string& text) {
    size_t x = text.find('x');
    if (x == std::string::npos) Fail("--screen takes WxH, not '" + text + "'");
    return {WholeArgument(text.substr(0, x), "--screen's width", 1, MaxPanelPixels),
            WholeArgument(text.substr(x + 1), "--screen's height", 1, MaxPanelPixels)};
}

// Empty pieces are kept: "a,,b" gives {"a", "", "b"}, and empty text gives one empty piece. On the
// last piece, comma is npos, so comma - start wraps around, and substr clamps that to the text's
// end.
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

// Where this program's own file is: the modules of its build lie beside
// its folder. Read from the system, not from the command line, which may
// name it relative to wherever it was started.
std::filesystem::path ProgramFile(const Invocation& invocation) {
#if defined(_WIN32)
    // A returned length equal to the buffer's size means the path was cut off, so only a shorter
    // result is taken. Otherwise the code falls back to argv[0].
    char buffer[4096];
    DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    if (length > 0 && length < sizeof buffer) return std::filesystem::path(std::string(buffer, length));
#else
    std::error_code error;
    // On Linux this link names the running executable itself. If it cannot be read, the code falls
    // back to argv[0].
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) return self;
#endif
    // This is the last resort: argv[0] made absolute against the current directory.
    return std::filesystem::absolute(invocation.program);
}

// Two parent_path steps go from the program file to the build folder. For example,
// /b/host/panelhost becomes /b/modules.
std::string DefaultModuleFolder(const Invocation& invocation) {
    return (ProgramFile(invocation).parent_path().parent_path() / "modules").lexically_normal().string();
}

// Both options only fill strings. Values and CyclesOr parse them later, once the verb runs.
void Settings::Add(CLI::App& command) {
    command.add_option("--set", sets, "a host variable before the gauges start")->type_name("NAME=VALUE");
    command.add_option("--cycles", cycles, "how many cycles")->type_name("N");
}

// Each setting is split at its first '=', so "A=1=2" hands "1=2" to NumberArgument, which rejects
// it. A runtime_error from RequireToken for an unknown name is rethrown as a UsageError, so it
// gives the usage exit status. Settings stay in the order given, and a repeated name is kept each
// time.
std::vector<std::pair<uint32_t, double>> Settings::Values() const {
    std::vector<std::pair<uint32_t, double>> values;
    for (const std::string& setting : sets) {
        auto equals = setting.find('=');
        if (equals == std::string::npos) Fail("--set needs NAME=VALUE, not '" + setting + "'");
        std::string name = setting.substr(0, equals);
        uint32_t token;
        try {
            token = RequireToken(name);
        } catch (const std::runtime_error& unknown) {
            Fail(unknown.what());
        }
        values.push_back({token, NumberArgument(setting.substr(equals + 1), name)});
    }
    return values;
}

// Needs two or three pieces, and a third piece must be exactly "secondary". Without fractions,
// each coordinate must be a whole number from -1e6 to 1e6. With fractions, any number of at most
// that magnitude is taken, and the negated test also rejects NaN.
Click ParseClick(const std::string& click, bool fractions) {
    auto parts = SplitCommas(click);
    if (parts.size() < 2 || parts.size() > 3 || (parts.size() == 3 && parts[2] != "secondary"))
        Fail("--click takes X,Y or X,Y,secondary, not '" + click + "'");
    auto coordinate = [&](const std::string& text) {
        if (!fractions) return WholeArgument(text, "--click", -1e6, 1e6) * 1.0;
        double value = NumberArgument(text, "--click");
        if (!(std::fabs(value) <= 1e6)) Fail("--click takes a number from -1000000 to 1000000, not '" + text + "'");
        return value;
    };
    return {coordinate(parts[0]), coordinate(parts[1]),
            parts.size() == 3 ? MouseButton::Secondary : MouseButton::Primary};
}

// Empty text means no selection was given. Otherwise the value must be a non-negative int32.
std::optional<int32_t> ParseSelection(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return WholeArgument(text, "--select", 0, INT32_MAX);
}

// Empty text gives nullptr, meaning no bus. Each of the two or three pieces may be any int32, and
// the mark is 4321 when omitted.
std::unique_ptr<PowerBus> ParseBus(const std::string& text) {
    if (text.empty()) return nullptr;
    auto parts = SplitCommas(text);
    if (parts.size() < 2 || parts.size() > 3) Fail("--bus takes C1,C2[,MARK]");
    auto bus = std::make_unique<PowerBus>();
    bus->Set(WholeArgument(parts[0], "--bus", INT32_MIN, INT32_MAX), WholeArgument(parts[1], "--bus", INT32_MIN, INT32_MAX),
             parts.size() == 3 ? WholeArgument(parts[2], "--bus", INT32_MIN, INT32_MAX) : 4321);
    return bus;
}

namespace {

// --sky RRGGBB
Rgb ParseSky(std::string text) {
    // A leading '#' is optional. After it, exactly six hex digits must remain, so stoul cannot
    // fail: "#FF8000" gives red 0xFF, green 0x80 and blue 0x00.
    if (!text.empty() && text[0] == '#') text.erase(0, 1);
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        Fail("--sky takes a colour RRGGBB, not '" + text + "'");
    unsigned long value = std::stoul(text, nullptr, 16);
    return {uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

}  // namespace

// The flag is kept so that CheckAgainst knows whether --scale may appear without --panel.
void PanelChoice::Add(CLI::App& command, bool gauges_too) {
    scales_gauges = gauges_too;
    command.add_option("--panel", panel, "a panel file (panel.cfg): its window, gauges placed as there")
        ->type_name("FILE");
    command.add_option("--window", window, "with --panel: the window's number (default 0, the main panel)")
        ->type_name("N");
    command.add_option("--gauges", gauges,
                       "with --panel: the simulator's Gauges folder (default: the one beside Aircraft/, then "
                       "the modules of panelhost's own build)")
        ->type_name("DIR");
    command.add_option("--sky", sky, "with --panel: the colour seen through the background's holes")
        ->type_name("RRGGBB");
    command
        .add_option("--scale", scale,
                    gauges_too ? "the picture's size as a share of each gauge's own, or of a panel's design size"
                               : "with --panel: the picture's size as a share of the design size")
        ->type_name("F");
}

// Without --panel, --window, --gauges and --sky must all be empty. --scale must be empty too,
// unless this verb also scales single gauges.
void PanelChoice::CheckAgainst(const std::vector<std::string>& modules) const {
    if (!panel.empty() && !modules.empty()) Fail("give modules or --panel FILE, not both");
    if (panel.empty() && !(window.empty() && gauges.empty() && sky.empty() && (scale.empty() || scales_gauges)))
        Fail(scales_gauges ? "--window, --gauges and --sky go with --panel FILE"
                           : "--window, --gauges, --sky and --scale go with --panel FILE");
    // Every value is checked before any work, by every verb that takes it.
    Window();
    // Both calls are made only so their parsing throws now. Their results are discarded.
    Scale();
}

// Without --window, the panel's window 0 is used.
int PanelChoice::Window() const {
    return window.empty() ? 0 : WholeArgument(window, "--window", 0, 9999);
}

// The negated range test rejects NaN as well as values outside 0.05 to 16.
double ParseScale(const std::string& text) {
    if (text.empty()) return 1.0;
    double value = NumberArgument(text, "--scale");
    if (!(value >= 0.05 && value <= 16)) Fail("--scale takes a number from 0.05 to 16, not '" + text + "'");
    return value;
}

double PanelChoice::Scale() const {
    return ParseScale(scale);
}

// The gauges folder may stay empty. The build's own module folder is always given as the fallback,
// and a sky colour is set only when --sky was given.
PanelSetup PanelChoice::Setup(const Invocation& invocation) const {
    PanelSetup setup;
    setup.gauges_folder = gauges;
    setup.fallback_folders = {DefaultModuleFolder(invocation)};
    if (!sky.empty()) setup.sky = ParseSky(sky);
    return setup;
}

// A failure to learn the names is printed on standard output with the prefix, and the function
// returns without throwing. Only clickable areas are printed. Each is numbered by its index in the
// full list, so the numbers match the mouse list's entries.
void PrintAreaNames(const std::string& prefix, const std::string& module_path) {
    std::vector<AreaName> names;
    try {
        names = LearnAreaNames(module_path);
    } catch (const std::exception& failure) {
        std::printf("%sthe areas' names could not be learned: %s\n", prefix.c_str(), failure.what());
        return;
    }
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].clickable) std::printf("%s%zu %s\n", prefix.c_str(), i, names[i].name.c_str());
}

// Prints one problem per line to standard error.
int ReportProblems(const std::vector<PanelProblem>& problems) {
    for (const PanelProblem& problem : problems) std::fprintf(stderr, "%s\n", problem.text.c_str());
    return problems.empty() ? ExitDone : ExitProblems;
}

}  // namespace panel::cli
