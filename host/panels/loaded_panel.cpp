/*
 * Loads and starts each gauge placed in a panel layout, recording in the layout's problems why a
 * gauge became a placeholder instead. members_ owns no gauge or renderer: renderers_ owns the
 * renderers, and UnloadAll releases them before it unloads the gauges, both in the destructor and
 * when construction throws.
 */
#include "panels/loaded_panel.h"

namespace panel {

LoadedPanel::LoadedPanel(PanelHost& host, PanelLayout layout)
    : host_(host), layout_(std::move(layout)), picture_(layout_) {
    try {
        for (PanelPlacement& placement : layout_.gauges) {
            // A slot is pushed before any check, so members_ has one entry per placement, and a
            // placeholder's entry stays empty, which Cycle and UnloadAll skip.
            members_.push_back({});
            if (!placement.placeholder.empty()) continue;
            Gauge* gauge = nullptr;
            try {
                gauge = &LoadPlacedGauge(host_, layout_, placement);
            } catch (const PlacementError& error) {
                placement.placeholder = error.reason;
                layout_.problems.push_back({placement.line.line, error.what(), layout_.window});
                continue;
            } catch (const LoadError& error) {
                placement.placeholder = "load failed";
                layout_.problems.push_back(
                    {placement.line.line, AtLine(layout_.path, placement.line.line) + error.what(), layout_.window});
                continue;
            }
            renderers_.push_back(std::make_unique<Renderer>(gauge->library()));
            try {
                CheckPlacedGauge(layout_, placement, {gauge, renderers_.back().get()});
            } catch (const PanelError& error) {
                auto* placed = dynamic_cast<const PlacementError*>(&error);
                placement.placeholder = placed ? placed->reason : "load failed";
                layout_.problems.push_back({placement.line.line, error.what(), layout_.window});
                // members_ does not point at this gauge yet, so UnloadAll would miss it: its
                // renderer and the gauge itself are released here.
                renderers_.pop_back();
                host_.Unload(*gauge);
                continue;
            }
            members_.back() = {gauge, renderers_.back().get()};  // unloaded with the others from here on
            gauge->Start();
        }
    } catch (...) {
        // A constructor that throws runs no destructor, so the gauges already in members_ are
        // unloaded here before the exception goes on.
        UnloadAll();
        throw;
    }
    // Gauge problems were appended after the file's own, so sorting again puts them back in line
    // order.
    layout_.problems = InLineOrder(std::move(layout_.problems));
}

LoadedPanel::~LoadedPanel() {
    UnloadAll();
}

void LoadedPanel::UnloadAll() {
    renderers_.clear();
    for (auto member = members_.rbegin(); member != members_.rend(); ++member)
        if (member->gauge) host_.Unload(*member->gauge);
}

void LoadedPanel::Cycle() {
    for (const PanelMember& member : members_)
        if (member.gauge && member.gauge->state() == GaugeState::Running) member.gauge->Cycle();
}

}  // namespace panel
