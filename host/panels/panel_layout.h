// One window of a panel file, laid out: its background read (holes shown
// as sky), its design size, and each gauge's module found on disk.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "drawing/canvas.h"
#include "panels/panel_file.h"

namespace panel {

class CheckedModule;
class Gauge;
class PanelHost;

// A panel that cannot be shown; what() lists every problem, one a line,
// each with the file and line it comes from.
struct PanelError : std::runtime_error {
    explicit PanelError(const std::string& problem) : std::runtime_error(problem) {}
    explicit PanelError(std::vector<PanelProblem> all) : std::runtime_error(ProblemText(all)), problems(std::move(all)) {}
    std::vector<PanelProblem> problems;  // when it lists them
};

struct PanelSetup {
    // The simulator's Gauges folder (--gauges); when empty, the Gauges folder
    // of the simulator's folder that holds the aircraft, then
    // `fallback_folders` (the build's own modules). Never the current folder.
    std::string gauges_folder;
    std::vector<std::string> fallback_folders;
    // Where the outside view shows through the background's pure black.
    Rgb sky{118, 168, 222};
};

// A gauge's box in design units.
struct PanelBox {
    double x = 0, y = 0, width = 0, height = 0;
    bool Holds(double px, double py) const { return px >= x && py >= y && px < x + width && py < y + height; }
    bool Overlaps(const PanelBox& other) const {
        return x < other.x + other.width && other.x < x + width && y < other.y + other.height && other.y < y + height;
    }
};

struct PanelPlacement {
    PanelGaugeLine line;
    std::string module_path;  // empty when no module was found
    // Why the gauge cannot be shown ("module not found"), drawn at its box
    // as a placeholder; empty while it can be.
    std::string placeholder;
};

// The side of the box a placeholder is drawn in when the line gives no
// width and the gauge's own size is unknown, in design units.
constexpr int PlaceholderSide = 100;

struct PanelLayout {
    std::string path;
    int window = 0;
    std::string title;
    double width = 0, height = 0;  // the design size
    Canvas background;             // as read, holes already sky
    std::vector<PanelPlacement> gauges;  // in drawing order
    std::vector<std::string> folders;    // where modules were looked for
    // Every problem found, in line order: the file's own, the background's
    // and each gauge's. A window with problems is still shown, with
    // placeholders for the gauges that cannot be.
    std::vector<PanelProblem> problems;
};

// The largest picture side a panel may ask for, in pixels.
constexpr int MaxPanelPixels = 8192;

// Lays out window `window` of the file. Throws PanelError, listing every
// problem, only when no picture of the window can be made (no such
// window, no size); the other problems are in the layout.
PanelLayout LayOutPanel(const PanelFile& file, int window, const PanelSetup& setup);

// The folders searched for the modules of the panel file at `panel_path`.
std::vector<std::string> ModuleFolders(const std::string& panel_path, const PanelSetup& setup);
// A file named `name` in `folder`, matched without regard to case as on
// Windows; nothing when there is none.
std::optional<std::string> FindNoCase(const std::string& folder, const std::string& name);
// The module file (.gau in the Windows build, .so in the Linux build, or
// the extension given) of that name in the first folder that has it.
std::optional<std::string> FindModule(const std::vector<std::string>& folders, const std::string& name,
                                      const std::string& extension = "");
// Whether a file is a module of this build, by its extension.
bool IsModuleFile(const std::string& path);

// The gauge's box: at (X, Y), W alone scales it with its shape kept, W and
// H stretch it, neither keeps its natural size (its root bitmap's pixels).
PanelBox BoxOf(const PanelGaugeLine& line, int natural_width, int natural_height);

// A gauge that the panel cannot show as placed: its problem, and the
// short reason its placeholder gives.
struct PlacementError : PanelError {
    PlacementError(const std::string& problem, std::string reason) : PanelError(problem), reason(std::move(reason)) {}
    std::string reason;
};

// Loads the gauge the placement names from its module (or from `checked`,
// the module checked already). Throws PlacementError naming the line when
// the module holds no gauge of that name, LoadError when it cannot load.
Gauge& LoadPlacedGauge(PanelHost& host, const PanelLayout& layout, const PanelPlacement& placement,
                       const CheckedModule* checked = nullptr);
// Throws PlacementError when the gauge's box, once its natural size is
// known, is larger than MaxPanelPixels units a side or lies further than
// that from the window's corner: no picture of the window could show it.
void CheckGaugeBox(const PanelLayout& layout, const PanelPlacement& placement, int natural_width, int natural_height);

// A length in design units as messages and listings write it.
std::string DesignUnits(double value);

}  // namespace panel
