/*
 * Turns one window of a parsed panel file into a PanelLayout. It finds and decodes the window's
 * background, settles its design size, picks the folders to search for modules, and resolves each
 * gauge line to a module path or a placeholder reason. Every problem is recorded with its file and
 * line. Only fatal ones (no such window, no size, a size out of bounds) make LayOutPanel throw,
 * and only after all have been gathered. The other helpers here are used by the picture and
 * inspection code: box sizing and limits, gauge loading, lookup without regard to case, and number
 * formatting.
 */
#include "panels/panel_layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "core/panel_host.h"
#include "drawing/bmp_file.h"
#include "files/input_file.h"
#include "files/output_file.h"

namespace fs = std::filesystem;

namespace panel {

namespace {

#if defined(_WIN32)
// Used both to form a module's file name and, in IsModuleFile, to recognise one by its extension.
constexpr const char* ModuleExtension = ".gau";
#else
constexpr const char* ModuleExtension = ".so";
#endif

// A Windows bitmap (8 or 24 bits, as panels have), its pure black made sky.
Canvas ReadBackground(const std::string& path, Rgb sky) {
    // BitmapBound and MaxPanelPixels are passed as the limits of the read and the decode.
    Canvas canvas = DecodeBmpPicture(ReadInputFile(path, BitmapBound), MaxPanelPixels);
    // Three bytes a pixel: only exact 0,0,0 becomes sky, so near-black stays as drawn.
    for (size_t i = 0; i < canvas.rgb.size(); i += 3)
        if (!canvas.rgb[i] && !canvas.rgb[i + 1] && !canvas.rgb[i + 2])
            canvas.rgb[i] = sky.r, canvas.rgb[i + 1] = sky.g, canvas.rgb[i + 2] = sky.b;
    return canvas;
}

}  // namespace

// The exact name is tried first. Otherwise the folder's entries are compared after CaseFolded, and
// the first match in directory order wins.
std::optional<std::string> FindNoCase(const std::string& folder, const std::string& name) {
    std::error_code error;
    // Whatever it is: what cannot be read there (a folder, a pipe) is
    // refused by its reader, naming it, rather than called missing.
    fs::path exact = fs::path(folder) / name;
    // The error_code forms never throw: a failed check counts as not there.
    if (fs::exists(exact, error)) return exact.string();
    std::string wanted = CaseFolded(name);
    // The scan stops at the first error, so an unreadable folder yields nothing rather than an
    // exception.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        if (CaseFolded(entry->path().filename().string()) == wanted && entry->exists(error))
            return entry->path().string();
    return std::nullopt;
}

std::vector<std::string> ModuleFolders(const std::string& panel_path, const PanelSetup& setup) {
    // Every folder is absolute, named by the user or found from the panel's
    // own place, never the folder panelhost happens to run in.
    auto absolute = [](const fs::path& folder) { return fs::absolute(folder).lexically_normal().string(); };
    // A folder given by the user replaces all others, fallbacks included.
    if (!setup.gauges_folder.empty()) return {absolute(setup.gauges_folder)};
    std::vector<std::string> folders;
    // The simulator keeps aircraft in Aircraft/NAME/Panel/ and the modules
    // in its Gauges folder.
    fs::path panel_folder = fs::absolute(fs::path(panel_path)).lexically_normal().parent_path();
    // For /sim/Aircraft/Plane/Panel/panel.cfg the panel folder is /sim/Aircraft/Plane/Panel, its
    // grandparent is Aircraft, and the simulator folder is /sim.
    fs::path simulator = panel_folder.parent_path().parent_path().parent_path();
    std::error_code error;
    if (CaseFolded(panel_folder.parent_path().parent_path().filename().string()) == "aircraft") {
        // Any directory of the simulator folder named gauges in any case is searched, not only one
        // spelled exactly so.
        for (fs::directory_iterator entry(simulator, error), end; !error && entry != end; entry.increment(error))
            if (CaseFolded(entry->path().filename().string()) == "gauges" && entry->is_directory(error))
                folders.push_back(absolute(entry->path()));
    }
    // Fallbacks come after the simulator's folders, so a module there is used only when no Gauges
    // folder has it.
    for (const std::string& fallback : setup.fallback_folders) folders.push_back(absolute(fallback));
    return folders;
}

std::optional<std::string> FindModule(const std::vector<std::string>& folders, const std::string& name,
                                      const std::string& extension) {
    // The first folder in the list that has the name wins; an empty extension means this build's
    // own.
    for (const std::string& folder : folders)
        if (auto found = FindNoCase(folder, name + (extension.empty() ? ModuleExtension : extension))) return found;
    return std::nullopt;
}

bool IsModuleFile(const std::string& path) {
    return CaseFolded(fs::path(path).extension().string()) == ModuleExtension;
}

// With natural size 200 x 100 and a width of 50 alone, the height is 50 * 100 / 200 = 25. A height
// given without a width is ignored. std::max keeps a zero natural width from dividing by zero.
PanelBox BoxOf(const PanelGaugeLine& line, int natural_width, int natural_height) {
    PanelBox box{line.x, line.y, double(natural_width), double(natural_height)};
    if (line.width) {
        box.width = *line.width;
        box.height = line.height ? *line.height : *line.width * natural_height / std::max(1, natural_width);
    }
    return box;
}

Gauge& LoadPlacedGauge(PanelHost& host, const PanelLayout& layout, const PanelPlacement& placement,
                       const CheckedModule* checked) {
    try {
        return checked ? host.Load(*checked, placement.line.name) : host.Load(placement.module_path, placement.line.name);
    } catch (const NoSuchGauge& missing) {
        std::string names;
        // Builds the list of names the module does have, quoted and comma-separated ('a', 'b'), so
        // the message can offer them.
        for (const std::string& name : missing.names) names += (names.empty() ? "'" : ", '") + name + "'";
        throw PlacementError(AtLine(layout.path, placement.line.line) + "module " + placement.line.module +
                                 " has no gauge named '" + placement.line.name + "' (" +
                                 (missing.names.size() == 1 ? "its gauge is " : "its gauges are ") + names + ")",
                             "no gauge of that name");
    }
}

// The tests are written as !(a <= max) so that a NaN width, height or position is refused as well.
void CheckGaugeBox(const PanelLayout& layout, const PanelPlacement& placement, int natural_width, int natural_height) {
    PanelBox box = BoxOf(placement.line, natural_width, natural_height);
    if (!(box.width <= MaxPanelPixels && box.height <= MaxPanelPixels))
        throw PlacementError(AtLine(layout.path, placement.line.line) + "the gauge's box would be " +
                                 DesignUnits(box.width) + " x " + DesignUnits(box.height) + " units; at most " +
                                 std::to_string(MaxPanelPixels) + " a side",
                             "too large");
    // Positions are bounded by absolute value: a gauge may start left of or above the corner by up
    // to MaxPanelPixels.
    if (!(std::abs(box.x) <= MaxPanelPixels && std::abs(box.y) <= MaxPanelPixels))
        throw PlacementError(AtLine(layout.path, placement.line.line) + "the gauge lies at " + DesignUnits(box.x) + ", " +
                                 DesignUnits(box.y) + ", more than " + std::to_string(MaxPanelPixels) +
                                 " units from the window's corner",
                             "too far away");
}

// Six significant digits: 12.5 prints as 12.5 and 1.0 / 3 as 0.333333.
std::string DesignUnits(double value) {
    std::ostringstream text;
    text << std::setprecision(6) << value;
    return text.str();
}

PanelLayout LayOutPanel(const PanelFile& file, int window_number, const PanelSetup& setup) {
    PanelLayout layout;
    layout.path = file.path;
    layout.window = window_number;
    // The file's own problems, and this window's; another window's are
    // that window's.
    for (const PanelProblem& problem : file.errors)
        if (problem.window < 0 || problem.window == window_number) layout.problems.push_back(problem);
    // Problems after which no picture of the window can be made.
    bool unshowable = false;
    auto problem = [&](int line, const std::string& text, bool fatal = false) {
        layout.problems.push_back(
            {line, (line ? AtLine(layout.path, line) : layout.path + ": ") + text, line ? window_number : -1});
        unshowable |= fatal;
    };
    const PanelWindowSection* window = file.Window(window_number);
    if (!window) {
        std::string have;
        for (const auto& w : file.windows) have += (have.empty() ? "" : ", ") + std::to_string(w.number);
        // A file with no windows that already has errors gets no extra problem, since its errors
        // explain the absence. The window is unshowable either way.
        if (!file.windows.empty() || file.errors.empty())
            problem(0, "no [" + NumberedName("Window", window_number) + "] section" +
                           (have.empty() ? " (it has no windows)" : " (it has windows " + have + ")"));
        unshowable = true;
    }
    if (window) {
        layout.title = window->title;
        fs::path folder = fs::path(file.path).parent_path();
        // A bare file name has an empty parent, so "." is searched.
        std::string where = folder.empty() ? "." : folder.string();
        if (!window->background.empty()) {
            auto found = FindNoCase(where, window->background);
            if (!found) {
                problem(window->background_line, "the background " + window->background + " is not in " + where);
            } else {
                try {
                    NoteInput(*found);
                    // If the read fails, layout.background stays empty (width 0), and the size
                    // must then come from size_mm= or the window is unshowable.
                    layout.background = ReadBackground(*found, setup.sky);
                } catch (const std::exception& error) {
                    problem(window->background_line, "the background " + *found + ": " + error.what());
                }
            }
        }
        // With size_mm= width 400 and an 800 x 600 background, the height is 400 * 600 / 800 =
        // 300. Without a background the window is square.
        if (window->width) {
            layout.width = *window->width;
            layout.height = window->height ? *window->height
                            : layout.background.width ? *window->width * layout.background.height / layout.background.width
                                                       : *window->width;
        } else {
            // Without size_mm=, one background pixel is one design unit.
            layout.width = layout.background.width;
            layout.height = layout.background.height;
            if (window->background.empty())
                problem(window->line, "the window has neither a background (file=) nor a size (size_mm=)", true);
            else if (!layout.width)
                problem(window->line, "the window's size is unknown without its background: give it a size_mm=", true);
        }
        if (layout.width > MaxPanelPixels || layout.height > MaxPanelPixels)
            problem(window->line, "the window is larger than " + std::to_string(MaxPanelPixels) + " units a side", true);
        // The window's own size bounds how far a picture of it may be scaled
        // up; a window of less than a unit is a slip, not a panel.
        if (layout.width && layout.height && (layout.width < 1 || layout.height < 1))
            problem(window->line, "the window is " + DesignUnits(layout.width) + " x " + DesignUnits(layout.height) +
                                      " units; at least 1 a side", true);
        layout.folders = ModuleFolders(file.path, setup);
        std::string searched;
        for (const auto& f : layout.folders) searched += (searched.empty() ? "" : ", ") + f;
        // Each gauge line yields a placement, even a refused one, so layout.gauges keeps the
        // file's drawing order.
        for (const PanelGaugeLine& line : window->gauges) {
            // A line refused by the file's own checks is a placeholder; its
            // module is still looked for, so that one fault hides no other.
            PanelPlacement placement{line, "", line.refused};
            // A module that is not a plain file name is not searched for, and no problem is added
            // here.
            if (!line.module_named) {
            } else if (auto module = FindModule(layout.folders, line.module)) {
                placement.module_path = *module;
            } else if (auto windows = FindModule(layout.folders, line.module, ".gau"); windows && !IsModuleFile(*windows)) {
                // A reason the file already gave is kept, so the first fault stays the one shown.
                if (placement.placeholder.empty()) placement.placeholder = "a Windows module in the Linux build";
                problem(line.line, *windows + " is a Windows module: the Windows build's panelhost.exe loads it");
            } else {
                if (placement.placeholder.empty()) placement.placeholder = "module not found";
                problem(line.line, "no module " + line.module + ModuleExtension + " in " + searched);
            }
            layout.gauges.push_back(std::move(placement));
        }
    }
    // Sorted before the throw as well, so the error and the layout list problems alike.
    layout.problems = InLineOrder(std::move(layout.problems));
    if (unshowable) throw PanelError(layout.problems);
    return layout;
}

}  // namespace panel
