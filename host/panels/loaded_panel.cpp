#include "panels/loaded_panel.h"

namespace panel {

LoadedPanel::LoadedPanel(PanelHost& host, PanelLayout layout)
    : host_(host), layout_(std::move(layout)), picture_(layout_) {
    try {
        for (const PanelPlacement& placement : layout_.gauges) {
            Gauge* gauge = nullptr;
            try {
                gauge = &host_.Load(placement.module_path);
            } catch (const LoadError& error) {
                throw PanelError(AtLine(layout_.path, placement.line.line) + error.what());
            }
            members_.push_back({gauge, nullptr});  // unloaded with the others from here on
            renderers_.push_back(std::make_unique<Renderer>(gauge->library()));
            members_.back().renderer = renderers_.back().get();
            CheckPlacedGauge(layout_, placement, members_.back());
            gauge->Start();
        }
    } catch (...) {
        UnloadAll();
        throw;
    }
}

LoadedPanel::~LoadedPanel() {
    UnloadAll();
}

void LoadedPanel::UnloadAll() {
    renderers_.clear();
    for (auto member = members_.rbegin(); member != members_.rend(); ++member) host_.Unload(*member->gauge);
}

void LoadedPanel::Cycle() {
    for (const PanelMember& member : members_)
        if (member.gauge->state() == GaugeState::Running) member.gauge->Cycle();
}

}  // namespace panel
