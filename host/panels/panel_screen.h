// A whole panel as the simulator opens it: every window with visible=1,
// each at its position= cell of the screen, its design size scaled with
// the screen's width.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "core/panel_host.h"
#include "panels/loaded_panel.h"

namespace panel {

// A window's design units are pixels of a screen this wide; on a screen
// of another width, every window is scaled by that width over this one.
constexpr int ScreenDesignWidth = 1024;

// The top left corner of a w x h window at a position cell of the screen:
// 0 to 8 are left, centre and right of the top row, then the middle row,
// then the bottom one.
std::pair<int, int> CellOrigin(int cell, int width, int height, int screen_width, int screen_height);

class PanelScreen {
public:
    // Lays out and loads every visible window. A window that cannot be
    // shown is left out, its problems listed with the others.
    PanelScreen(PanelHost& host, const PanelFile& file, const PanelSetup& setup, int width, int height);

    void Cycle();
    // The screen: the sky, and the windows over it in the order of their
    // numbers.
    Canvas Draw();
    // Every problem of the file and its visible windows, in line order.
    const std::vector<PanelProblem>& problems() const { return problems_; }

private:
    struct Shown {
        std::unique_ptr<LoadedPanel> panel;
        double scale;
        int x, y;
    };
    int width_, height_;
    Rgb sky_;
    std::vector<Shown> windows_;
    std::vector<PanelProblem> problems_;
};

}  // namespace panel
