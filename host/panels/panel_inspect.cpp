#include "panels/panel_inspect.h"

#include "panels/loaded_panel.h"

namespace panel {

namespace {

int CountLines(const std::string& text) {
    int lines = 1;
    for (char c : text) lines += c == '\n';
    return lines;
}

}  // namespace

int InspectPanel(const PanelFile& file, const PanelSetup& setup, std::optional<int> only, std::ostream& out) {
    int problems = 0;
    if (!file.errors.empty()) {
        for (const std::string& error : file.errors) out << error << "\n";
        out << file.path << ": " << file.errors.size() << " problems\n";
        return static_cast<int>(file.errors.size());
    }
    for (const PanelWindowSection& section : file.windows) {
        if (only && section.number != *only) continue;
        out << "[" << NumberedName("Window", section.number) << "]"
            << (section.title.empty() ? "" : " \"" + section.title + "\"") << "\n";
        try {
            PanelHost host;
            LoadedPanel panel(host, LayOutPanel(file, section.number, setup));
            const PanelLayout& layout = panel.layout();
            out << "  design size " << DesignUnits(layout.width) << " x " << DesignUnits(layout.height);
            if (!section.background.empty())
                out << ", background " << section.background << " (" << layout.background.width << " x "
                    << layout.background.height << " pixels)";
            out << "\n  modules looked for in";
            for (size_t f = 0; f < layout.folders.size(); ++f) out << (f ? ", " : " ") << layout.folders[f];
            out << "\n";
            const auto& members = panel.members();
            for (size_t i = 0; i < members.size(); ++i) {
                const PanelPlacement& placement = layout.gauges[i];
                PanelBox box = panel.picture().Box(i, members[i]);
                const auto& root = RootPicture(members[i]);
                out << "  " << NumberedName("gauge", placement.line.number) << " "
                    << placement.line.module << "!" << placement.line.name << " from " << placement.module_path
                    << "\n    box " << DesignUnits(box.x) << ", " << DesignUnits(box.y) << ", " << DesignUnits(box.width) << " x "
                    << DesignUnits(box.height) << ", scale " << DesignUnits(box.width / root.width);
                if (box.height / root.height != box.width / root.width) out << " x " << DesignUnits(box.height / root.height);
                std::string overlaps;
                for (size_t j = 0; j < members.size(); ++j) {
                    if (j == i) continue;
                    if (box.Overlaps(panel.picture().Box(j, members[j])))
                        overlaps += (overlaps.empty() ? "" : ", ") + layout.gauges[j].line.name;
                }
                out << (overlaps.empty() ? "" : ", overlaps " + overlaps) << "\n";
                if (box.x < 0 || box.y < 0 || box.x + box.width > layout.width || box.y + box.height > layout.height)
                    out << "    (reaches past the window's " << DesignUnits(layout.width) << " x " << DesignUnits(layout.height)
                        << ")\n";
            }
        } catch (const std::exception& error) {
            out << error.what() << "\n";
            problems += CountLines(error.what());
        }
    }
    if (only && !file.Window(*only)) {
        out << file.path << ": no [" << NumberedName("Window", *only) << "] section\n";
        ++problems;
    }
    if (!file.unused.empty()) {
        out << "kept but not used:\n";
        for (const PanelKey& key : file.unused)
            out << "  line " << key.line << ": [" << key.section << "] " << key.key
                << (key.value.empty() ? "" : "=" + key.value) << "\n";
    }
    out << file.path << ": " << (problems ? std::to_string(problems) + " problems" : "consistent") << "\n";
    return problems;
}

}  // namespace panel
