// A panel window's gauges loaded into a host and started, for the verbs
// that draw, click and script a whole panel.
#pragma once

#include <memory>
#include <vector>

#include "core/panel_host.h"
#include "panels/panel_picture.h"

namespace panel {

class LoadedPanel {
public:
    // Loads every gauge of the layout in drawing order and starts it. A
    // gauge that cannot be (its module fails to load, lacks the gauge
    // named, or places it where no picture can show it) stays a
    // placeholder, its problem added to the layout's.
    LoadedPanel(PanelHost& host, PanelLayout layout);
    ~LoadedPanel();
    LoadedPanel(const LoadedPanel&) = delete;
    LoadedPanel& operator=(const LoadedPanel&) = delete;

    const PanelLayout& layout() const { return layout_; }
    // Every problem of the panel file, its window and its gauges, in line
    // order.
    const std::vector<PanelProblem>& problems() const { return layout_.problems; }
    const std::vector<PanelMember>& members() const { return members_; }

    void Cycle();
    const Canvas& Draw(double scale = 1.0, const RenderOptions& options = {}) {
        return picture_.Draw(members_, scale, options);
    }
    // Where the last picture may differ from the one before it (none: anywhere).
    const std::optional<PixelRect>& LastChange() const { return picture_.LastChange(); }
    std::optional<int32_t> Click(double x, double y, MouseButton button) const {
        return picture_.Click(members_, x, y, button);
    }
    const PanelPicture& picture() const { return picture_; }

private:
    // The renderers first, then the gauges in the reverse of their loading.
    void UnloadAll();

    PanelHost& host_;
    PanelLayout layout_;
    std::vector<std::unique_ptr<Renderer>> renderers_;
    std::vector<PanelMember> members_;
    PanelPicture picture_;
};

}  // namespace panel
