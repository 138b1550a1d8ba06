#include "loaded_panel.h"

namespace panel {

LoadedPanel::LoadedPanel(PanelHost& host, PanelLayout layout)
    : host_(host), layout_(std::move(layout)), picture_(layout_) {
    try {
        for (const PanelPlacement& placement : layout_.gauges) {
            std::string where = layout_.path + ":" + std::to_string(placement.line.line) + ": ";
            Gauge* gauge = nullptr;
            try {
                gauge = &host_.Load(placement.module_path);
            } catch (const LoadError& error) {
                throw PanelError(where + error.what());
            }
            members_.push_back({gauge, nullptr});
            CheckGaugeName(layout_, placement, *gauge);
            renderers_.push_back(std::make_unique<Renderer>(gauge->library()));
            members_.back().renderer = renderers_.back().get();
            const Renderer::Picture* root = nullptr;
            try {
                root = &renderers_.back()->PictureFor(gauge->root()->image_id);
            } catch (const std::exception& error) {
                throw PanelError(where + placement.module_path + ": " + error.what());
            }
            CheckGaugeBox(layout_, placement, root->width, root->height);
            gauge->Start();
        }
    } catch (...) {
        renderers_.clear();
        for (auto member = members_.rbegin(); member != members_.rend(); ++member) host_.Unload(*member->gauge);
        throw;
    }
}

LoadedPanel::~LoadedPanel() {
    renderers_.clear();
    for (auto member = members_.rbegin(); member != members_.rend(); ++member) host_.Unload(*member->gauge);
}

void LoadedPanel::Cycle() {
    for (const PanelMember& member : members_)
        if (member.gauge->state() == GaugeState::Running) member.gauge->Cycle();
}

}  // namespace panel
