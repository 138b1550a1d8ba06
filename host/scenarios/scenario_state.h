// What the lines of one scenario act on: the host, the gauge or panel
// loaded, the recording, and what has been found so far. Each kind of line
// (line_kinds.cpp) is a small function of this state and the line's words.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/panel_host.h"
#include "core/radio_environment.h"
#include "drawing/canvas.h"
#include "drawing/renderer.h"
#include "panels/loaded_panel.h"
#include "scenarios/scenario.h"

#if defined(PANELHOST_GIF)
#include "recording/animation.h"
#endif

namespace panel {

using Words = std::vector<std::string>;

// The folder snapshots (or renewed golden pictures) go to, made with the
// first of them, parents and all; never in place of a file. Throws
// std::runtime_error.
void MakeFolder(const std::string& folder);

class ScenarioState {
public:
    ScenarioState(const std::string& path, const ScenarioOptions& options) : path_(path), options_(options) {}

    const std::string& path() const { return path_; }
    const ScenarioOptions& options() const { return options_; }
    PanelHost& host() { return host_; }
    RenderOptions& render_options() { return render_options_; }
    ScenarioResult& result() { return result_; }
    void set_line(int line) { line_number_ = line; }

    // The one gauge loaded; an error on a panel or before any load.
    Gauge& Current();
    // Every gauge loaded: the one, or the panel's.
    std::vector<Gauge*> Gauges();
    bool HasPanel() const { return panel_ != nullptr; }
    LoadedPanel& Panel() { return *panel_; }
    // The gauge that has the element: the one loaded, or the first of the
    // panel's gauges that has one of that name.
    std::pair<Gauge*, ElementHeader*> Element(const std::string& name);
    void RequireLoaded() const;

    // Replaces whatever is loaded with the module (started) or the panel
    // window (its gauges started), and starts recording with the first.
    void LoadModule(const std::string& file);
    void LoadPanel(const std::string& file, int window);

    // One cycle of whatever is loaded, recorded as a frame when asked for.
    void CycleOnce();
    // A click that shows as a ring in the frames of the next third of a second.
    void MarkClick(double x, double y);
    Canvas Picture();
    // The picture as it is now, valid until the next drawing.
    const Canvas& Drawn();
    PowerBus& Bus();

    // Counts an expectation, and keeps it as "FILE:LINE: what" when it fails.
    void Check(bool ok, const std::string& what);
    // Opens the recording's file, when one is asked for, before any line
    // runs: throws std::runtime_error when it cannot be written.
    void OpenRecording();
    // Writes the recording, when there is one; an error joins the result.
    void FinishRecording();
    // A golden picture to renew (--update), written only once the whole
    // scenario has run with every expectation met.
    void HoldGolden(const std::string& path, Canvas picture) { goldens_.push_back({path, std::move(picture)}); }
    // Writes them, or none when anything failed (then says so in the result).
    void RenewGoldens();

private:
    void Unload();
    void Record();
    void StartRecording();

    std::string path_;
    ScenarioOptions options_;
    int line_number_ = 0;
    PanelHost host_;
    Gauge* gauge_ = nullptr;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<LoadedPanel> panel_;
    std::unique_ptr<PowerBus> bus_;
    struct ClickRing {
        double x, y;  // where the click landed, in the gauge's pixels or the panel's design units
        int cycles;
    };
    // Where a ring is drawn on the picture, at the recording's scale.
    std::pair<int, int> RingCentre(const ClickRing& ring) const;
    Rgb sky_;  // the panel's
    std::vector<ClickRing> rings_;
    int cycles_recorded_ = 0;
    Canvas drawn_;  // a single gauge as last drawn
    // Where the picture may have changed since the last recorded frame
    // (none: anywhere), and the rings that frame showed.
    std::optional<PixelRect> unrecorded_;
    PixelRect rings_recorded_;
    // A gauge's first update after its load works on what a previous
    // update left, which there is none of: the radio's read-out, for one,
    // shows FLAG then, whatever the scenario has set. That update is run
    // but not recorded.
    bool first_update_ = false;
#if defined(PANELHOST_GIF)
    std::unique_ptr<Animation> animation_;
    Canvas recorded_;  // a frame with its rings, its memory used again
    std::unique_ptr<OutputFile> animation_file_;
#endif
    RenderOptions render_options_;
    ScenarioResult result_;
    std::vector<std::pair<std::string, Canvas>> goldens_;
};

}  // namespace panel
