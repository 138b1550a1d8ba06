// panelhost panel set: move or resize a gauge in a panel file, as the
// viewer's Save does.
#include <cstdio>
#include <memory>

#include "cli/verbs.h"
#include "panels/panel_edit.h"

namespace panel::cli {

namespace {

// Help footer for the panel verb, attached by DefinePanel. Its promises about what the rewrite
// keeps and refuses rest on MoveGaugeLine and SavePanelEdit, so check this text whenever either of
// them changes.
const char* PanelDetails =
    "set FILE gaugeNN X Y [W [H]] rewrites that gauge's line of the window (--window, default 0)\n"
    "to the new place and size, in whole design units. Only the numbers given change, each where\n"
    "it stands: X and Y alone keep W and H; comments, spacing, fields after H, key case, line ends,\n"
    "unknown keys and sections stay byte for byte. A link is followed and stays a link; the file\n"
    "keeps its permissions. The previous file is kept as FILE.bak, the file as it was before the\n"
    "first edit as FILE.orig (never overwritten). The edit is refused for a read-only file, a line\n"
    "holding a control byte, and when the file changes on disk while it is made.";

// CLI11 writes the parsed words into these fields; Set reads them only after parsing is done.
struct SetArguments {
    std::string file, gauge, window;
    std::vector<std::string> numbers;
};

int Set(const SetArguments& a) {
    std::string key = CaseFolded(a.gauge);
    // The key is case-folded, so "Gauge07" is accepted. A key of exactly "gauge" (five characters)
    // has no number and is refused. The number is then cut from the key as typed: "gauge12" gives
    // "12", which gives 12.
    if (key.rfind("gauge", 0) != 0 || key.size() == 5) Fail("gauge " + a.gauge + ": name it gaugeNN, as the file does");
    int gauge = WholeArgument(a.gauge.substr(5), "gaugeNN", 0, 9999);
    // An empty --window means window 0, the main panel.
    int window = a.window.empty() ? 0 : WholeArgument(a.window, "--window", 0, 9999);
    // X and Y are always needed and W and H are optional, so two to four numbers are allowed. For
    // example, "10 20 300" changes the width and keeps the height.
    if (a.numbers.size() < 2 || a.numbers.size() > 4) Fail("set takes X Y [W [H]]");
    // Whole design units, as a builder writes them: a file saved by us
    // never holds "35.5" or "1e-05".
    GaugePlace place{WholeArgument(a.numbers[0], "X", -MaxPanelPixels, MaxPanelPixels),
                     WholeArgument(a.numbers[1], "Y", -MaxPanelPixels, MaxPanelPixels), {}, {}};
    // Width and height must be at least 1. A field left empty keeps the value the file already
    // has.
    if (a.numbers.size() > 2) place.width = WholeArgument(a.numbers[2], "W", 1, MaxPanelPixels);
    if (a.numbers.size() > 3) place.height = WholeArgument(a.numbers[3], "H", 1, MaxPanelPixels);
    PanelFile file = ReadPanelFile(a.file);
    // Only a file that gave no text at all stops here, with its first error. main prints a
    // PanelError without any prefix.
    if (file.text.empty() && !file.errors.empty()) throw PanelError(file.errors.front().text);
    std::string edited = MoveGaugeLine(file, window, gauge, place);
    std::string kept = SavePanelEdit(file, edited);
    // The output is the file, the line's text for the new place, and in parentheses what
    // SavePanelEdit returned.
    std::printf("%s: %s (%s)\n", a.file.c_str(), GaugeLineText(file, window, gauge, place).c_str(), kept.c_str());
    return 0;
}

}  // namespace

VerbWork DefinePanel(CLI::App& command, const Invocation&) {
    // The options bind to fields of this shared object. The returned work captures it and runs
    // after this function has returned.
    auto a = std::make_shared<SetArguments>();
    // Exactly one subcommand is required, so "panel" on its own is a usage error.
    command.require_subcommand(1);
    CLI::App* set = command.add_subcommand("set", "move or resize a gauge: rewrite its gaugeNN line");
    set->add_option("FILE", a->file, "the panel file (panel.cfg)")->required();
    set->add_option("GAUGE", a->gauge, "the gauge's key, gaugeNN")->required();
    set->add_option("NUMBERS", a->numbers, "X Y [W [H]] in design units")->required();
    set->add_option("--window", a->window, "the window's number (default 0, the main panel)")->type_name("N");
    command.footer(PanelDetails);
    return [a] { return Set(*a); };
}

}  // namespace panel::cli
