// Hit-testing clicks against a gauge's mouse list.
#include "core/panel_host.h"
#include "core/record_limits.h"

namespace panel {

namespace {

// Gives the flag bit an area's mouse_flags must carry to take this button. Click passes the same
// bit on as the handler's second argument.
uint32_t ButtonBit(MouseButton button) {
    return button == MouseButton::Primary ? MousePrimaryClick : MouseSecondaryClick;
}

// The box is half-open. With box_x 10 and box_width 5 it holds x from 10 to 14, and x 15 falls
// outside. The same holds for y.
bool Holds(const MouseRect& area, int x, int y) {
    return x >= area.box_x && y >= area.box_y && x - area.box_x < area.box_width &&
           y - area.box_y < area.box_height;
}

}  // namespace

std::vector<MouseAreaEntry> Gauge::MouseAreas() const {
    std::vector<MouseAreaEntry> areas;
    MouseRect* list = mouse_list();
    // The loop stops at the end marker or after MaxMouseListEntries entries. With no list, because
    // none was set up or the list was found damaged, it stops at once.
    for (int index = 0; list && index < MaxMouseListEntries && list[index].kind != MouseListEnd; ++index)
        if (list[index].kind == MouseArea) areas.push_back({index, &list[index]});
    return areas;
}

// Answers -1 unless the list was started and the gauge is running. Where areas overlap, the first
// in list order wins.
int Gauge::AreaAt(int x, int y, MouseButton button) const {
    if (!mouse_active_ || state_ != GaugeState::Running) return -1;
    for (const MouseAreaEntry& area : MouseAreas())
        if ((area.rect->mouse_flags & ButtonBit(button)) && Holds(*area.rect, x, y)) return area.index;
    return -1;
}

std::optional<int32_t> Gauge::Click(int x, int y, MouseButton button) {
    int index = AreaAt(x, y, button);
    if (index < 0 || !mouse_list_[index].handler) return std::nullopt;
    int32_t result = 0;
    {
        // Services the handler calls reach this host only while this scope lasts. EndOnFault comes
        // after it, so a fault noted during the handler ends the gauge (Killed, GaugeFault thrown)
        // only once the handler has returned.
        ActiveHost active(host_);
        // The handler's first argument is ours; the modules never read it.
        result = mouse_list_[index].handler(mouse_anchor_, ButtonBit(button));
    }
    host_.EndOnFault(*this);
    return result;
}

}  // namespace panel
