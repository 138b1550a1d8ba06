/*
 * Builds a screen from a panel file's visible windows. Each window is laid out, loaded and scaled
 * by the screen width over ScreenDesignWidth, then placed in its position cell. A window that
 * throws PanelError is dropped, and its problems join the file's. Draw fills the sky and pastes
 * each window over it in file order.
 */
#include "panels/panel_screen.h"

#include <algorithm>
#include <cmath>

namespace panel {

std::pair<int, int> CellOrigin(int cell, int width, int height, int screen_width, int screen_height) {
    // 0 puts the window at the start, 1 centres it, 2 at the end; cell 4 of a 300-wide window on a
    // 1024 screen gives x = 362.
    auto along = [](int place, int size, int screen) { return place == 0 ? 0 : place == 1 ? (screen - size) / 2 : screen - size; };
    return {along(cell % 3, width, screen_width), along(cell / 3, height, screen_height)};
}

PanelScreen::PanelScreen(PanelHost& host, const PanelFile& file, const PanelSetup& setup, int width, int height)
    : width_(width), height_(height), sky_(setup.sky), problems_(file.errors) {
    // A 1280-wide screen gives 1.25.
    double scale = double(width) / ScreenDesignWidth;
    for (const PanelWindowSection& section : file.windows) {
        if (!section.visible) continue;
        try {
            auto panel = std::make_unique<LoadedPanel>(host, LayOutPanel(file, section.number, setup));
            Gather(problems_, panel->problems());
            auto [w, h] = panel->picture().PixelSize(scale);
            auto [x, y] = CellOrigin(section.position, w, h, width, height);
            windows_.push_back({std::move(panel), scale, x, y});
        } catch (const PanelError& error) {
            // An error listing no problems of its own is reported against the section's line.
            Gather(problems_, error.problems.empty() ? std::vector<PanelProblem>{{section.line, error.what()}} : error.problems);
        }
    }
    // A file whose windows all failed already has their problems; this note is for one with no
    // visible window.
    if (file.windows.size() && windows_.empty() && std::none_of(file.windows.begin(), file.windows.end(),
                                                                 [](const auto& w) { return w.visible; }))
        problems_.push_back({0, file.path + ": no window has visible=1: the screen shows none"});
    problems_ = InLineOrder(std::move(problems_));
}

void PanelScreen::Cycle() {
    for (Shown& shown : windows_) shown.panel->Cycle();
}

Canvas PanelScreen::Draw() {
    Canvas screen(width_, height_);
    screen.Fill(0, 0, width_, height_, sky_);
    for (Shown& shown : windows_) screen.Paste(shown.panel->Draw(shown.scale), shown.x, shown.y);
    return screen;
}

}  // namespace panel
