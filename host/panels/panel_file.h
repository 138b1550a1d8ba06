// A panel configuration file as the simulator reads it: windows, each with
// a background and gauges placed in design units. Read leniently: keys it
// does not use are kept, never fatal; real mistakes are listed with their
// lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/name_text.h"

namespace panel {

// One problem of a panel file: "FILE:LINE: what", and its line (0 for the
// file as a whole), by which problems are listed.
struct PanelProblem {
    int line = 0;
    std::string text;
    // The [WindowNN] whose section holds the line, or -1 for the file as a
    // whole (a line outside any window's section).
    int window = -1;
};
// "[Window01]", or "the file" for a problem of none.
std::string WindowOf(const PanelProblem& problem);
// The problems in line order (those of the file as a whole first), one a
// line.
std::string ProblemText(std::vector<PanelProblem> problems);
std::vector<PanelProblem> InLineOrder(std::vector<PanelProblem> problems);
// Adds those of `more` not listed yet (each window's problems repeat the
// file's own).
void Gather(std::vector<PanelProblem>& all, const std::vector<PanelProblem>& more);

struct PanelGaugeLine {
    int number = 0;      // NN of gaugeNN: the drawing order
    std::string module;  // the module's file name without its extension
    std::string name;    // the gauge's name in its header
    double x = 0, y = 0;
    std::optional<double> width, height;
    int line = 0;
    // Why the line is not shown although it places a gauge (its key given
    // twice, the same gauge placed twice, a bad size): the short reason its
    // placeholder gives. Its problems are the file's.
    std::string refused;
    // Whether `module` is a plain file name, to be looked for at all.
    bool module_named = true;
};

// A key the host keeps but does not use, reported as it was written.
struct PanelKey {
    std::string section, key, value;
    int line = 0;
};

struct PanelWindowSection {
    int number = 0;
    std::string title;       // from [Window Titles], when given
    std::string background;  // file=
    int background_line = 0;
    std::optional<double> width, height;  // size_mm=
    int position = 0;                     // position=: the screen's cell, 0 to 8
    bool visible = false;                 // visible=1: shown when the panel opens
    std::vector<PanelGaugeLine> gauges;   // in NN order
    int line = 0;
};

struct PanelFile {
    std::string path;
    std::string text;  // the bytes it was read from
    std::vector<PanelWindowSection> windows;  // in NN order
    std::vector<PanelKey> unused;
    // "FILE:LINE: problem", in line order.
    std::vector<PanelProblem> errors;

    const PanelWindowSection* Window(int number) const;
};

// "Window00", "gauge12": a name as the file writes it, two digits at least.
std::string NumberedName(std::string_view prefix, int number);
// Where a line's comment begins ("//" or ";"), or its length when it has
// none: the simulator reads nothing after it.
size_t CommentStart(std::string_view line);
// "FILE:LINE: ", how every message about a line of a panel file begins.
std::string AtLine(const std::string& path, int line);

// Parses a panel file's text; `path` names it in errors.
PanelFile ParsePanelText(std::string_view text, const std::string& path);
// Reads and parses the file (an unreadable file is an error in the result).
PanelFile ReadPanelFile(const std::string& path);

}  // namespace panel
