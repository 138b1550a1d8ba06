#include "core/area_names.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>

#include "core/element_tree.h"
#include "core/record_limits.h"
#include "core/gauge_names.h"
#include "core/key_events.h"
#include "core/panel_host.h"
#include "core/radio_environment.h"
#include "core/private_world.h"
#include "files/number_text.h"
#include "files/private_folder.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace panel {

namespace {

// The host's words for the events it knows.
const std::map<uint32_t, std::string>& EventWords() {
    static const std::map<uint32_t, std::string> words = {
        {events::ComWholeDown, "COM active: MHz down"},   {events::ComWholeUp, "COM active: MHz up"},
        {events::ComFractionDown, "COM active: kHz down"}, {events::ComFractionUp, "COM active: kHz up"},
        {events::NavWholeDown, "NAV active: MHz down"},   {events::NavWholeUp, "NAV active: MHz up"},
        {events::NavFractionDown, "NAV active: kHz down"}, {events::NavFractionUp, "NAV active: kHz up"},
        {events::CourseDown, "course: down"},             {events::CourseUp, "course: up"},
        {events::Ident, "IDENT"},
    };
    return words;
}

// What the elements of our gauges stand for, most telling first: a click
// is named for the first of them it changes. Another maker's elements go
// by their own names.
struct ElementWords {
    const char* element;
    const char* words;
    const char* shown;   // for an element that a click shows or hides
    const char* hidden;
};
constexpr ElementWords OurElements[] = {
    {"PowerKnobImage", "power", "on", "off"},
    {"StepKnobImage", "COM knob", "pulled, 25 kHz steps", "pushed, 50 kHz steps"},
    {"ComActiveText", "COM active"},
    {"ComStandbyText", "COM standby"},
    {"NavActiveText", "NAV active"},
    {"NavStandbyText", "NAV standby"},
    {"NavModeText", "NAV mode"},
    {"NavNumberText", "course"},
};

// A state a click starts from: powered, swaps allowed, every frequency
// away from the ends of its band, so that a step either way shows.
void SetScene(VariableStore& variables) {
    variables.Set(5, 2);
    variables.SetInteger(0x17, 0x2250);  // COM active 122.50
    variables.SetInteger(0x18, 0x1130);  // NAV active 111.30
    variables.Set(0x2D, 45);             // course 045
    variables.Set(0x19, 90 * 182);       // radial 090
    variables.SetInteger(0x2B, 1);       // TO
    variables.SetInteger(0x2E, 0);       // a usable signal
}

struct Scene {
    std::map<std::string, std::string> texts;
    std::map<std::string, bool> hidden;
    std::map<uint32_t, double> variables;
};

Scene Look(Gauge& gauge, PanelHost& host) {
    Scene scene;
    for (ElementHeader* element : ElementsInOrder(gauge.root())) {
        std::string name = ElementName(gauge, element);
        if (element->kind == StringKind) scene.texts[name] = gauge.Text(element);
        scene.hidden[name] = element->image_flags & ImageHidden;
    }
    scene.variables = host.variables().All();
    return scene;
}

// "COM standby: MHz down" for a frequency text that stepped; "NAV mode:
// OBS to RAD" for another text.
std::string TextChange(const std::string& words, const std::string& before, const std::string& after) {
    auto old_value = ParseNumber(before), new_value = ParseNumber(after);
    if (old_value && new_value) {
        bool whole = static_cast<long>(*old_value) != static_cast<long>(*new_value);
        bool decimals = before.find('.') != std::string::npos;
        std::string step = decimals ? (whole ? "MHz " : "kHz ") : "";
        return words + ": " + step + (*new_value > *old_value ? "up" : "down");
    }
    return words + ": " + (before.empty() ? "(blank)" : before) + " to " + (after.empty() ? "(blank)" : after);
}

std::string Join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : ", ") + part;
    return joined;
}

bool Blank(const std::string& text) {
    return text.find_first_not_of(' ') == std::string::npos;
}

// What one click did, in the words of what tells most: the events it sent
// (a swap when the standby frequency took the active one's place); else
// the first of our elements it changed; else every element of another
// maker's it changed; else the host variables it changed.
std::string Describe(const Scene& before, const Scene& after, const std::vector<KeyEvent>& sent) {
    auto changed = [&](const std::string& element) {
        auto b = before.texts.find(element), a = after.texts.find(element);
        return b != before.texts.end() && a != after.texts.end() && b->second != a->second &&
               !(Blank(b->second) && Blank(a->second));
    };
    auto toggled = [&](const std::string& element) {
        auto b = before.hidden.find(element), a = after.hidden.find(element);
        return b != before.hidden.end() && a != after.hidden.end() && b->second != a->second;
    };
    std::vector<std::string> parts;
    for (const KeyEvent& event : sent) {
        bool com = event.event == events::SetComActive, nav = event.event == events::SetNavActive;
        if (com || nav) {
            std::string band = com ? "Com" : "Nav", radio = com ? "COM" : "NAV";
            std::string active = band + "ActiveText", standby = band + "StandbyText";
            if (changed(standby) && after.texts.at(standby) == before.texts.at(active))
                parts.push_back(radio + ": swap");
            else if (changed(active))
                parts.push_back(TextChange(radio + " active", before.texts.at(active), after.texts.at(active)));
            else
                parts.push_back(radio + " active: set");
            continue;
        }
        auto word = EventWords().find(event.event);
        parts.push_back(word != EventWords().end() ? word->second : "sends event " + std::to_string(event.event));
    }
    if (!parts.empty()) return Join(parts);

    for (const ElementWords& ours : OurElements) {
        if (ours.shown && toggled(ours.element))
            return std::string(ours.words) + ": " + (after.hidden.at(ours.element) ? ours.hidden : ours.shown);
        if (changed(ours.element))
            return TextChange(ours.words, before.texts.at(ours.element), after.texts.at(ours.element));
    }
    for (const auto& [element, text] : after.texts)
        if (changed(element)) parts.push_back(TextChange(element, before.texts.at(element), text));
    for (const auto& [element, hidden] : after.hidden)
        if (toggled(element)) parts.push_back(element + (hidden ? " hidden" : " shown"));
    if (!parts.empty()) return Join(parts);

    for (const auto& [token, value] : after.variables) {
        auto was = before.variables.find(token);
        if (was == before.variables.end() || was->second != value) parts.push_back(TokenLabel(token) + " changes");
    }
    return parts.empty() ? "no change seen" : Join(parts);
}

// Runs cycles until what the gauge shows stays the same from one to the
// next (a read-out takes a few cycles to settle), at most a handful.
void Settle(Gauge& gauge, PanelHost& host) {
    Scene last = Look(gauge, host);
    for (int i = 0; i < 8; ++i) {
        gauge.Cycle();
        Scene now = Look(gauge, host);
        if (now.texts == last.texts && now.hidden == last.hidden) return;
        last = std::move(now);
    }
}

// A point of the area's box that a click reaches the area at, areas
// listed before it overlapping part of the box.
std::optional<std::pair<int, int>> PointIn(const Gauge& gauge, const MouseRect& area, int index, MouseButton button) {
    int cx = area.box_x + area.box_width / 2, cy = area.box_y + area.box_height / 2;
    if (gauge.AreaAt(cx, cy, button) == index) return std::pair{cx, cy};
    for (int y = area.box_y; y < area.box_y + area.box_height; ++y)
        for (int x = area.box_x; x < area.box_x + area.box_width; ++x)
            if (gauge.AreaAt(x, y, button) == index) return std::pair{x, y};
    return std::nullopt;
}

std::string ClickName(const std::string& copy, int index, MouseButton button) {
    PanelHost host;
    SetScene(host.variables());
    Gauge& gauge = host.Load(copy);
    gauge.Start();
    Settle(gauge, host);
    std::string name = "not reachable by a click";
    const MouseRect* area = nullptr;
    for (const MouseAreaEntry& entry : gauge.MouseAreas())
        if (entry.index == index) area = entry.rect;
    if (area) {
        if (auto point = PointIn(gauge, *area, index, button)) {
            Scene before = Look(gauge, host);
            host.ClearLogs();
            gauge.Click(point->first, point->second, button);
            std::vector<KeyEvent> sent = host.events();
            Settle(gauge, host);
            name = Describe(before, Look(gauge, host), sent);
        }
    }
    host.Unload(gauge);
    return name;
}

// What each of the module's mouse areas does, learned in the scratch copy.
std::vector<AreaName> NamesOfAreas(const std::string& copy) {
    std::vector<uint32_t> kinds;
    std::vector<uint32_t> flags;
    {
        PanelHost host;
        Gauge& gauge = host.Load(copy);
        gauge.Start();
        if (const MouseRect* list = gauge.mouse_list())
            for (int i = 0; i < MaxMouseListEntries; ++i) {
                kinds.push_back(list[i].kind);
                flags.push_back(list[i].mouse_flags);
                if (list[i].kind == MouseListEnd) break;
            }
        host.Unload(gauge);
    }
    std::vector<AreaName> names;
    for (size_t i = 0; i < kinds.size(); ++i) {
        switch (kinds[i]) {
        case MouseListEnd: names.push_back({false, "end of the list"}); break;
        case MouseGroupStart: names.push_back({false, "group start"}); break;
        case MouseGroupEnd: names.push_back({false, "group end"}); break;
        case MouseArea: {
            int index = static_cast<int>(i);
            std::string name = ClickName(copy, index, MouseButton::Primary);
            if (flags[i] & MouseSecondaryClick) {
                std::string secondary = ClickName(copy, index, MouseButton::Secondary);
                if (secondary != name) name += " (right click: " + secondary + ")";
            }
            names.push_back({true, name});
            break;
        }
        default: names.push_back({false, "unknown kind " + std::to_string(kinds[i])}); break;
        }
    }
    return names;
}

}  // namespace

std::vector<AreaName> LearnAreaNames(const std::string& module_path) {
    // The user's stored radio settings and power bus stay out of reach
    // while the scratch copies run, which start from standby frequencies
    // away from the ends of their bands.
    PrivateWorld world("panelhost-areas");
    fs::path source(module_path);
    // Its own file name, so that the system loads it apart from the module
    // itself, which may be loaded already.
    fs::path copy = fs::path(world.folder()) / ("scratch-" + source.filename().string());
    std::error_code error;
    fs::copy_file(source, copy, error);
    if (error) throw std::runtime_error("cannot copy " + module_path + ": " + error.message());
    InWorld inside(world);
    StoreStandby(0x1150, 0x124500);
    try {
        return NamesOfAreas(copy.string());
    } catch (const LoadError& failure) {
        throw LoadError(InUsersTerms(failure.what(), copy.string(), module_path));
    } catch (const std::exception& failure) {
        throw std::runtime_error(InUsersTerms(failure.what(), copy.string(), module_path));
    }
}

}  // namespace panel
