/*
 * Prints a checked report of a panel file's windows. For each window (or only the one asked for)
 * it lays the window out and loads it into a new PanelHost, then prints its design size,
 * background and module folders. It then prints each gauge's box, scale and overlaps. Problems
 * come from the file, from each window's layout and load, or from the PanelError a window throws.
 * Gather keeps each problem once, and they are printed in line order and counted as the return
 * value.
 */
#include "panels/panel_inspect.h"

#include <algorithm>
#include <filesystem>

#include "panels/loaded_panel.h"

namespace panel {

namespace {

// Walks the members alongside layout.gauges by index, so both must list the same gauges in the
// same order. The scale is the box's width over the root picture's width: a 200-pixel-wide gauge
// placed with a width of 100 prints scale 0.5.
void ListGauges(const LoadedPanel& panel, std::ostream& out) {
    const PanelLayout& layout = panel.layout();
    const auto& members = panel.members();
    for (size_t i = 0; i < members.size(); ++i) {
        const PanelPlacement& placement = layout.gauges[i];
        PanelBox box = panel.picture().Box(i, members[i]);
        out << "  " << NumberedName("gauge", placement.line.number) << " " << placement.line.module << "!"
            << placement.line.name;
        if (!members[i].gauge) {
            out << ": placeholder (" << placement.placeholder << ")\n    box " << DesignUnits(box.x) << ", "
                << DesignUnits(box.y) << ", " << DesignUnits(box.width) << " x " << DesignUnits(box.height) << "\n";
            continue;
        }
        const auto& root = RootPicture(members[i]);
        out << " from " << placement.module_path << "\n    box " << DesignUnits(box.x) << ", " << DesignUnits(box.y)
            << ", " << DesignUnits(box.width) << " x " << DesignUnits(box.height) << ", scale "
            << DesignUnits(box.width / root.width);
        // A second scale is printed only when W and H stretch the gauge out of its shape.
        if (box.height / root.height != box.width / root.width) out << " x " << DesignUnits(box.height / root.height);
        std::string overlaps;
        for (size_t j = 0; j < members.size(); ++j) {
            // Placeholders are skipped, so overlaps are listed only between gauges that loaded.
            if (j == i || !members[j].gauge) continue;
            if (box.Overlaps(panel.picture().Box(j, members[j])))
                overlaps += (overlaps.empty() ? "" : ", ") + layout.gauges[j].line.name;
        }
        out << (overlaps.empty() ? "" : ", overlaps " + overlaps) << "\n";
        // The box is tested against the window's design size, not its pixels, so the warning holds
        // at any scale.
        if (box.x < 0 || box.y < 0 || box.x + box.width > layout.width || box.y + box.height > layout.height)
            out << "    (reaches past the window's " << DesignUnits(layout.width) << " x " << DesignUnits(layout.height)
                << ")\n";
    }
}

}  // namespace

int InspectPanel(const PanelFile& file, const PanelSetup& setup, std::optional<int> only, std::ostream& out) {
    // The file's own problems, and those of the windows listed.
    std::vector<PanelProblem> problems;
    // With no window asked for, every file problem is kept; otherwise only whole-file ones (window
    // -1) and those of that window.
    for (const PanelProblem& problem : file.errors)
        if (!only || problem.window < 0 || problem.window == *only) problems.push_back(problem);
    for (const PanelWindowSection& section : file.windows) {
        if (only && section.number != *only) continue;
        out << "[" << NumberedName("Window", section.number) << "]"
            << (section.title.empty() ? "" : " \"" + section.title + "\"") << "\n";
        try {
            PanelHost host;
            LoadedPanel panel(host, LayOutPanel(file, section.number, setup));
            const PanelLayout& layout = panel.layout();
            out << "  design size " << DesignUnits(layout.width) << " x " << DesignUnits(layout.height);
            // A nonzero background width means it was decoded; otherwise the folder is searched
            // again to tell a missing file from one that failed to read.
            if (!section.background.empty() && layout.background.width)
                out << ", background " << section.background << " (" << layout.background.width << " x "
                    << layout.background.height << " pixels)";
            else if (!section.background.empty()) {
                std::string folder = std::filesystem::path(file.path).parent_path().string();
                bool there = FindNoCase(folder.empty() ? "." : folder, section.background).has_value();
                out << ", background " << section.background << (there ? " (cannot be read: see its problem)" : " (missing)");
            }
            out << "\n  modules looked for in";
            for (size_t f = 0; f < layout.folders.size(); ++f) out << (f ? ", " : " ") << layout.folders[f];
            out << "\n";
            ListGauges(panel, out);
            // The layout's problems repeat the file's own, which Gather drops as already listed.
            Gather(problems, panel.problems());
        } catch (const PanelError& error) {
            // No picture of the window can be made: its problems are listed.
            Gather(problems, error.problems.empty() ? std::vector<PanelProblem>{{0, error.what()}} : error.problems);
        }
    }
    // When the asked-for window has no section the loop printed nothing, so this problem is the
    // only account of it.
    if (only && !file.Window(*only)) problems.push_back({0, file.path + ": no [" + NumberedName("Window", *only) + "] section"});
    if (!file.unused.empty()) {
        out << "kept but not used:\n";
        for (const PanelKey& key : file.unused)
            out << "  line " << key.line << ": [" << key.section << "] " << key.key
                << (key.value.empty() ? "" : "=" + key.value) << "\n";
    }
    if (!problems.empty()) out << "problems:\n" << ProblemText(problems) << "\n";
    out << file.path << ": " << (problems.empty() ? "consistent" : std::to_string(problems.size()) + " problems") << "\n";
    // Zero means the file was printed as consistent.
    return static_cast<int>(problems.size());
}

}  // namespace panel
