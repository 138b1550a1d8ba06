#include "ours/area_names.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>

#include "core/element_tree.h"
#include "core/key_events.h"
#include "core/panel_host.h"
#include "core/private_world.h"
#include "core/radio_environment.h"
#include "core/record_limits.h"
#include "files/private_folder.h"
#include "ours/click_words.h"
#include "ours/element_names.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace panel {

namespace {

// A state a click starts from: powered, swaps allowed, every frequency
// away from the ends of its band, so that a step either way shows.
void SetScene(VariableStore& variables) {
    variables.Set(tokens::Token5, 2);
    variables.SetInteger(tokens::ComActive, 0x2250);  // 122.50
    variables.SetInteger(tokens::NavActive, 0x1130);  // 111.30
    variables.Set(tokens::NavObs, 45);                // course 045
    variables.Set(tokens::NavRadial, 90 * 182);       // radial 090
    variables.SetInteger(tokens::NavToFrom, 1);       // TO
    variables.SetInteger(tokens::NavFlags, 0);        // a usable signal
}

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
            name = WhatTheClickDid(before, Look(gauge, host), sent);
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
