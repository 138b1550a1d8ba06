#include "scenarios/scenario_state.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "ours/element_names.h"
#include "drawing/png_io.h"
#include "drawing/transparent_outside.h"
#include "files/output_file.h"
#include "panels/panel_picture.h"

namespace panel {

Gauge& ScenarioState::Current() {
    if (panel_) throw std::runtime_error("a panel is loaded: this command is for one gauge ('load MODULE')");
    RequireLoaded();
    return *gauge_;
}

std::vector<Gauge*> ScenarioState::Gauges() {
    if (!panel_) return {&Current()};
    std::vector<Gauge*> gauges;
    for (const PanelMember& member : panel_->members())
        if (member.gauge) gauges.push_back(member.gauge);  // a placeholder has none
    return gauges;
}

std::pair<Gauge*, ElementHeader*> ScenarioState::Element(const std::string& name) {
    if (panel_) {
        for (const PanelMember& member : panel_->members())
            if (ElementHeader* element = member.gauge ? FindElement(*member.gauge, name) : nullptr)
                return {member.gauge, element};
        throw std::runtime_error("no gauge of the panel has an element '" + name + "'");
    }
    ElementHeader* element = FindElement(Current(), name);
    if (!element) throw std::runtime_error("the gauge has no element '" + name + "'");
    return {gauge_, element};
}

void ScenarioState::RequireLoaded() const {
    if (!gauge_ && !panel_) throw std::runtime_error("no module loaded yet (use 'load MODULE' or 'panel FILE')");
}

void ScenarioState::Unload() {
    panel_.reset();
    if (gauge_) host_.Unload(*gauge_);
    gauge_ = nullptr;
    renderer_.reset();
}

void ScenarioState::LoadModule(const std::string& file) {
    Unload();
    gauge_ = &host_.Load(file);
    renderer_ = std::make_unique<Renderer>(gauge_->library());
    gauge_->Start();
    StartRecording();
}

void ScenarioState::LoadPanel(const std::string& name, int window) {
    // A relative panel file is found beside the scenario.
    std::filesystem::path file(name);
    if (file.is_relative()) file = std::filesystem::path(path_).parent_path() / file;
    PanelSetup setup;
    setup.gauges_folder = options_.gauges_folder.empty() ? options_.module_folder : options_.gauges_folder;
    PanelLayout layout = LayOutPanel(ReadPanelFile(file.string()), window, setup);
    sky_ = setup.sky;
    Unload();
    panel_ = std::make_unique<LoadedPanel>(host_, std::move(layout));
    for (const PanelProblem& problem : panel_->problems()) result_.panel_problems.push_back(problem.text);
    StartRecording();
}

void ScenarioState::CycleOnce() {
    if (panel_)
        panel_->Cycle();
    else
        Current().Cycle();
    ++result_.cycles;
    Record();
}

Canvas ScenarioState::Picture() {
    return Drawn();
}

const Canvas& ScenarioState::Drawn() {
    if (panel_) {
        const Canvas& picture = panel_->Draw(options_.scale, render_options_);
        // Whatever draws the panel between two recorded frames (a snapshot)
        // adds to where the next frame may differ from the last.
        const std::optional<PixelRect>& change = panel_->LastChange();
        if (unrecorded_ && change)
            unrecorded_ = Union(*unrecorded_, *change);
        else
            unrecorded_.reset();
        return picture;
    }
    unrecorded_.reset();
    drawn_ = DrawScaled(*renderer_, Current(), options_.scale, render_options_);
    return drawn_;
}

PowerBus& ScenarioState::Bus() {
    if (!bus_) bus_ = std::make_unique<PowerBus>();
    return *bus_;
}

void ScenarioState::Check(bool ok, const std::string& what) {
    ++result_.checks;
    if (!ok) result_.failures.push_back(path_ + ":" + std::to_string(line_number_) + ": " + what);
}

std::pair<int, int> ScenarioState::RingCentre(const ClickRing& ring) const {
    return {int(std::floor(ring.x * options_.scale)), int(std::floor(ring.y * options_.scale))};
}

void ScenarioState::Record() {
#if defined(PANELHOST_GIF)
    if (!animation_) return;
    if (std::exchange(first_update_, false)) return;
    if (cycles_recorded_++ % options_.cycles_per_frame == 0) {
        const Canvas& drawn = Drawn();
        // Where this frame may differ from the last: the panel's changes,
        // and the rings drawn on either.
        PixelRect rings;
        for (const ClickRing& ring : rings_) {
            auto [x, y] = RingCentre(ring);
            rings = Union(rings, ClickRingBox(x, y));
        }
        std::optional<PixelRect> within = unrecorded_;
        if (within) within = Union(Union(*within, rings), rings_recorded_);
        rings_recorded_ = rings;
        unrecorded_ = PixelRect{};
        if (rings_.empty() && !options_.transparent) {
            animation_->Add(drawn, within);  // as drawn, without a copy
        } else {
            // A copy for the rings, in memory kept from frame to frame.
            Canvas& frame = recorded_;
            frame = drawn;
            // Rings over the outside are left out with it: it stays transparent.
            std::vector<uint8_t> outside;
            if (options_.transparent) outside = panel_ ? OutsideOf(frame, sky_) : OutsideOfGauge(frame);
            for (const ClickRing& ring : rings_) {
                auto [x, y] = RingCentre(ring);
                DrawClickRing(frame, x, y);
            }
            if (options_.transparent) KeyOutside(frame, outside);
            // (Keyed, the outside may change wherever the picture does.)
            animation_->Add(frame, options_.transparent ? std::nullopt : within);
        }
    }
    for (ClickRing& ring : rings_) --ring.cycles;
    std::erase_if(rings_, [](const ClickRing& ring) { return ring.cycles <= 0; });
#endif
}

// The folder snapshots (or renewed golden pictures) go to, made with the
// first of them, parents and all; never in place of a file.
void MakeFolder(const std::string& folder) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error))
        throw std::runtime_error("cannot make the folder " + folder + (error ? ": " + error.message() : ""));
}

void ScenarioState::RenewGoldens() {
    if (goldens_.empty()) return;
    if (!result_.failures.empty() || !result_.error.empty()) {
        result_.goldens_held = goldens_.size();
        return;
    }
    // Any other file that was read (the scenario, a module) is never
    // written over.
    MakeFolder(options_.golden_folder);
    for (const auto& [path, picture] : goldens_) {
        WritePng(picture, path, Replace::GoldenToo);
        result_.snapshots.push_back(path);
    }
}

void ScenarioState::StartRecording() {
    first_update_ = true;
#if defined(PANELHOST_GIF)
    if (!options_.animation_path.empty() && !animation_)
        animation_ = std::make_unique<Animation>(options_.cycles_per_frame,
                                                 options_.transparent ? std::optional(TransparentKey) : std::nullopt);
#endif
}

void ScenarioState::MarkClick(double x, double y) {
#if defined(PANELHOST_GIF)
    if (animation_ && options_.click_rings) rings_.push_back({x, y, ClickRingCycles});
#else
    (void)x, (void)y;
#endif
}

void ScenarioState::OpenRecording() {
#if defined(PANELHOST_GIF)
    if (!options_.animation_path.empty()) animation_file_ = std::make_unique<OutputFile>(options_.animation_path);
#endif
}

void ScenarioState::FinishRecording() {
#if defined(PANELHOST_GIF)
    if (!animation_) {
        // Recording starts at the first load or panel: without one there is
        // nothing to record, which is said rather than passed over.
        if (!options_.animation_path.empty() && result_.error.empty())
            result_.error = path_ + ": nothing to record: the scenario loads no module and no panel, so " +
                            options_.animation_path + " was not written";
        return;
    }
    try {
        // Written as it is encoded, never whole in memory.
        animation_->WriteGif(*animation_file_);
        animation_file_->Commit();
        result_.frames = animation_->frames();
    } catch (const std::exception& failure) {
        if (result_.error.empty()) result_.error = path_ + ": the animation: " + failure.what();
    }
#endif
}

}  // namespace panel
