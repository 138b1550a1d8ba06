// What the verbs share of the command line: usage errors, numbers and the
// options that several verbs take in the same form.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/panel_host.h"
#include "core/radio_environment.h"
#include "drawing/bitmaps.h"
#include "panels/panel_layout.h"

namespace panel::cli {

// What panelhost's exit status says, for scripts.
enum ExitStatus : int {
    ExitDone = 0,
    ExitProblems = 1,   // done, with problems listed (the picture is still written)
    ExitUsage = 2,      // the command line asks for something impossible
    ExitFailed = 3,     // could not do it (an output that cannot be written, say)
};
// The same for the help.
constexpr const char* ExitStatusText =
    "Exit status: 0 done; 1 done, with problems listed (the picture is still written); 2 a usage\n"
    "error; 3 could not do it (an output that cannot be written, a module that cannot be loaded).";

// A command line that asks for something impossible: exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void Fail(const std::string& message);

// What every verb knows of how it was called.
struct Invocation {
    std::string program;  // argv[0]
};

// A number, as ParseNumber reads one; anything else is a usage error.
double NumberArgument(const std::string& text, const std::string& what);
// A whole number from `low` to `high`; anything else (not a number, an
// infinity, a fraction) is a usage error that says what is taken.
int WholeArgument(const std::string& text, const std::string& what, double low, double high);
// --cycles N, or `fallback` when not given.
int CyclesOr(const std::string& text, int fallback);
// The most cycles a run may ask for, as the help texts write it.
std::string MaxCyclesText();
std::vector<std::string> SplitCommas(const std::string& text);
// A screen's size from "WxH" (--screen), each side 1 to the largest picture.
std::pair<int, int> ParseScreen(const std::string& text);

// Where the build keeps modules: <build>/modules beside <build>/host.
std::string DefaultModuleFolder(const Invocation& invocation);

// --set NAME=VALUE and --cycles N.
struct Settings {
    std::vector<std::string> sets;
    std::string cycles;
    void Add(CLI::App& command);
    std::vector<std::pair<uint32_t, double>> Values() const;
};

// --click X,Y[,secondary]: whole gauge pixels, or design units (which may
// have fractions) on a panel.
struct Click {
    double x, y;
    MouseButton button;
};
Click ParseClick(const std::string& click, bool fractions);

// The host's selection for highlighted text, from --select.
std::optional<int32_t> ParseSelection(const std::string& text);
// The power bus as another gauge writes it, from --bus C1,C2[,MARK].
std::unique_ptr<PowerBus> ParseBus(const std::string& text);

// Prints what each mouse area of the module does, one line an area, each
// beginning with PREFIX and the area's number ("2:27 COM active: kHz up"),
// to go with a picture whose areas are outlined and numbered.
void PrintAreaNames(const std::string& prefix, const std::string& module_path);

// Prints a panel's problems to standard error, in line order, and gives
// the exit status: 1 when there was any.
int ReportProblems(const std::vector<PanelProblem>& problems);

// A whole panel window from a panel.cfg, in place of modules.
// A picture's size as a share of its own (--scale F), 0.05 to 16; 1 when
// not given.
double ParseScale(const std::string& text);

struct PanelChoice {
    std::string panel, window, gauges, sky, scale;
    bool scales_gauges = false;  // --scale also sizes single gauges
    // With `scales_gauges`, --scale sizes single gauges as well as a panel.
    void Add(CLI::App& command, bool scales_gauges = false);
    bool given() const { return !panel.empty(); }
    // Modules and a panel are two ways to say what to show: one at a time.
    void CheckAgainst(const std::vector<std::string>& modules) const;
    int Window() const;
    double Scale() const;
    PanelSetup Setup(const Invocation& invocation) const;
};

}  // namespace panel::cli
