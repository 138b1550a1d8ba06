// Every kind of scenario line, each a small function of the scenario's
// state and the line's words, found by its first word in one table.
#include "scenarios/line_kinds.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "core/variables.h"
#include "drawing/png_io.h"
#include "files/output_file.h"
#include "scenarios/line_words.h"

namespace panel {
namespace {

uint32_t Token(const std::string& name) {
    return RequireToken(name);
}

// A bare module name, with no slash or backslash, is looked up in the module folder with the
// platform's extension added: on Linux "altimeter" becomes the module folder + "/altimeter.so", on
// Windows ".gau". A word that holds a path is loaded as given.
void Load(ScenarioState& s, const Words& w) {
    std::string file = w[1];
    if (file.find('/') == std::string::npos && file.find('\\') == std::string::npos) {
#if defined(_WIN32)
        file = s.options().module_folder + "/" + file + ".gau";
#else
        file = s.options().module_folder + "/" + file + ".so";
#endif
    }
    s.LoadModule(file);
}

void Panel(ScenarioState& s, const Words& w) {
    // The third word, when there is one, must be a whole number from 0 to 9999; without it 0 is
    // passed.
    s.LoadPanel(w[1], w.size() == 3 ? WordInt(w[2], 0, 9999) : 0);
}

void Set(ScenarioState& s, const Words& w) {
    s.host().variables().Set(Token(w[1]), WordNumber(w[2]));
}

void Cycle(ScenarioState& s, const Words& w) {
    // Without a count one cycle runs; a count of 0 runs none.
    int cycles = w.size() == 2 ? WordInt(w[1], 0, MaxScenarioCycles) : 1;
    for (int i = 0; i < cycles; ++i) s.CycleOnce();
}

void Wait(ScenarioState& s, const Words& w) {
    // The seconds are turned into cycles; a result of zero or less runs no cycle.
    int cycles = WordSecondsAsCycles(w[1]);
    for (int i = 0; i < cycles; ++i) s.CycleOnce();
}

void Ramp(ScenarioState& s, const Words& w) {
    uint32_t token = Token(w[1]);
    double from = WordNumber(w[2]), to = WordNumber(w[3]);
    // Both ends are checked after parsing, so a word that parses to infinity or NaN is refused
    // with its own text quoted.
    for (auto [end, value] : {std::pair{&w[2], from}, std::pair{&w[3], to}})
        if (!std::isfinite(value)) throw std::runtime_error("a ramp runs between two finite numbers, not '" + *end + "'");
    // A ramp takes at least one cycle, even when its seconds give none.
    int cycles = std::max(1, WordSecondsAsCycles(w[4]));
    // The words are all checked before the scenario's loaded state is required.
    s.RequireLoaded();
    // The first cycle sees FROM and the last exactly TO, in even steps
    // (std::lerp is exact at both ends and cannot overflow between ends of
    // opposite sign).
    for (int i = 0; i < cycles; ++i) {
        // With one cycle the variable goes straight to TO, which also keeps cycles - 1 from being
        // a zero divisor. From 0 to 10 over 3 cycles: i = 0, 1, 2 give 0, 5, 10.
        s.host().variables().Set(token, cycles == 1 ? to : std::lerp(from, to, double(i) / (cycles - 1)));
        s.CycleOnce();
    }
}

void Click(ScenarioState& s, const Words& w) {
    // "secondary" as the last word makes the line one word longer: 4 words instead of 3. So "click
    // 5 secondary" has 3 words where 4 are needed and is refused below.
    bool secondary = w.back() == "secondary";
    MouseButton button = secondary ? MouseButton::Secondary : MouseButton::Primary;
    if (w.size() == 4 && !secondary) throw std::runtime_error("the last word of a click may only be 'secondary'");
    size_t words = secondary ? 4u : 3u;
    // On a panel, coordinates are fractional design units and "area" is refused; on a gauge they
    // are whole pixels or a mouse area. Every click is also marked at the same point.
    if (s.HasPanel()) {
        if (w[1] == "area" || w.size() != words)
            throw std::runtime_error("on a panel, use 'click X Y [secondary]' in its design units");
        double x = WordCoordinate(w[1]), y = WordCoordinate(w[2]);
        s.Panel().Click(x, y, button);
        s.MarkClick(x, y);
        return;
    }
    if (w[1] == "area") {
        if (w.size() != words) throw std::runtime_error("use 'click area N [secondary]'");
        int index = WordInt(w[2]);
        std::vector<MouseAreaEntry> areas = s.Current().MouseAreas();
        // The first area with that index is clicked.
        auto found = std::find_if(areas.begin(), areas.end(), [&](const MouseAreaEntry& area) { return area.index == index; });
        if (found == areas.end()) throw std::runtime_error("the gauge has no mouse area " + w[2]);
        const MouseRect& area = *found->rect;
        // The area is clicked at its box's centre, rounded down: a box at x 10, 5 wide, is clicked
        // at x 12.
        int x = area.box_x + area.box_width / 2, y = area.box_y + area.box_height / 2;
        s.Current().Click(x, y, button);
        s.MarkClick(x, y);
    } else {
        if (w.size() != words) throw std::runtime_error("use 'click X Y [secondary]'");
        int x = WordInt(w[1]), y = WordInt(w[2]);
        s.Current().Click(x, y, button);
        s.MarkClick(x, y);
    }
}

void Bus(ScenarioState& s, const Words& w) {
    // Without a third number, 4321 is passed.
    s.Bus().Set(WordInt(w[1]), WordInt(w[2]), w.size() == 4 ? WordInt(w[3]) : 4321);
}

void Registry(ScenarioState&, const Words& w) {
    // The table lets 1 to 4 words through, so the two accepted shapes are told apart here, and any
    // other count fails with the usage message.
    if (w.size() == 2 && w[1] == "clear") {
        ClearStoredStandby();
    } else if (w.size() == 4 && w[1] == "set") {
        uint32_t nav = WordCode(w[2]);
        uint32_t com = WordCode(w[3]);
        StoreStandby(nav, com);
    } else {
        throw std::runtime_error("use 'registry clear' or 'registry set NAV COM'");
    }
}

void Select(ScenarioState& s, const Words& w) {
    if (w[1] == "none")
        s.render_options().selection.reset();
    else
        s.render_options().selection = WordInt(w[1]);
}

// Each gauge that s.Gauges() returns is killed.
void Kill(ScenarioState& s, const Words&) {
    for (Gauge* gauge : s.Gauges()) gauge->Kill();
}

void Start(ScenarioState& s, const Words&) {
    for (Gauge* gauge : s.Gauges()) gauge->Start();
}

void Snapshot(ScenarioState& s, const Words& w) {
    const std::string& name = w[1];
    const ScenarioOptions& options = s.options();
    // The name is checked before anything is rendered or written, since it becomes part of file
    // paths.
    CheckPlainName(name);
    s.RequireLoaded();
    Canvas picture = s.Picture();
    // With --update and a golden folder, the picture is held for the golden path instead; nothing
    // is written to the output folder and nothing is compared.
    if (options.update_golden && !options.golden_folder.empty()) {
        // Renewing the golden pictures is what --update asks for, once the
        // scenario has shown they are right.
        s.HoldGolden(options.golden_folder + "/" + name + ".png", std::move(picture));
        return;
    }
    // The golden picture is read first, so that it counts as an input that
    // the snapshot may never be written over.
    std::string golden = options.golden_folder + "/" + name + ".png";
    std::optional<Canvas> expected;
    std::error_code missing;
    // With the error_code overload, exists() does not throw, and a failure to check counts as a
    // missing picture.
    if (!options.golden_folder.empty() && !std::filesystem::exists(golden, missing))
        throw std::runtime_error("there is no golden picture " + golden + " yet: run the scenario with --golden " +
                                 options.golden_folder + " --update to draw it, then look at it before you commit it");
    if (!options.golden_folder.empty()) expected = ReadPng(golden, InputKind::Golden);
    std::string file = options.out_folder + "/" + name + ".png";
    // Without a golden folder the picture is only written and listed; nothing is compared.
    MakeFolder(options.out_folder);
    WritePng(picture, file);
    s.result().snapshots.push_back(file);
    if (expected) {
        double difference = PictureDifference(picture, *expected);
        s.Check(difference <= SnapshotTolerance,
                "snapshot " + name + " differs from " + golden + " in " + ShortNumber(difference * 100) + "% of its pixels");
    }
}

void ClearEvents(ScenarioState& s, const Words& w) {
    // The table already ensures exactly two words, so only the second word is checked here.
    if (w[1] != "events") throw std::runtime_error("use 'clear events'");
    s.host().ClearLogs();
}

void ExpectText(ScenarioState& s, const Words& w) {
    auto [gauge, element] = s.Element(w[2]);
    std::string text = gauge->Text(element);
    // The text must match exactly, with no trimming.
    s.Check(text == w[3], "expected text \"" + w[3] + "\" in " + w[2] + ", it is \"" + text + "\"");
}

void ExpectShownOrHidden(ScenarioState& s, const Words& w) {
    // Hidden means the element's ImageHidden flag is set; the second word says which state is
    // expected.
    bool hidden = s.Element(w[2]).second->image_flags & ImageHidden;
    s.Check(hidden == (w[1] == "hidden"), "expected " + w[2] + " " + w[1] + ", it is " + (hidden ? "hidden" : "shown"));
}

void ExpectValue(ScenarioState& s, const Words& w) {
    double expected = WordNumber(w[3]);
    // Without a fifth word, the tolerance is 1e-9; an element with no value always fails, reported
    // as "none".
    double tolerance = w.size() == 5 ? WordNumber(w[4]) : 1e-9;
    auto [gauge, element] = s.Element(w[2]);
    auto value = gauge->ElementValue(element);
    s.Check(value && std::fabs(*value - expected) <= tolerance,
            "expected value " + w[3] + " of " + w[2] + ", it is " + (value ? ShortNumber(*value) : "none"));
}

void ExpectEvent(ScenarioState& s, const Words& w) {
    uint32_t event = WordCode(w[2]);
    std::optional<uint32_t> value;
    if (w.size() == 4) value = WordCode(w[3]);
    bool found = false;
    // A pass needs any one sent event with that code, and with that value when a fourth word gives
    // one.
    for (const KeyEvent& sent : s.host().events()) found |= sent.event == event && (!value || sent.value == *value);
    s.Check(found, "expected event " + w[2] + (w.size() == 4 ? " with value " + w[3] : "") + ", none was sent");
}

void ExpectNoEvents(ScenarioState& s, const Words& w) {
    // The table ensures three words; "expect no" must be followed by "events".
    if (w[2] != "events") throw std::runtime_error("use 'expect no events'");
    s.Check(s.host().events().empty(), "expected no events, " + std::to_string(s.host().events().size()) + " were sent");
}

void ExpectVariable(ScenarioState& s, const Words& w) {
    double value = s.host().variables().Get(Token(w[2]));
    // Unlike "expect value", the comparison is exact, with no tolerance.
    s.Check(value == WordNumber(w[3]), "expected variable " + w[2] + " " + w[3] + ", it is " + ShortNumber(value));
}

// The expectations, by their second word; their word counts include
// "expect" itself.
const LineKind ExpectKinds[] = {
    {"text", 4, 4, ExpectText},
    {"shown", 3, 3, ExpectShownOrHidden},
    {"hidden", 3, 3, ExpectShownOrHidden},
    {"value", 4, 5, ExpectValue},
    {"event", 3, 4, ExpectEvent},
    {"no", 3, 3, ExpectNoEvents},
    {"variable", 4, 4, ExpectVariable},
};

const LineKind* Find(std::span<const LineKind> kinds, const std::string& name) {
    // This is a linear search that returns the first matching name, or null; each caller turns
    // null into an "unknown" error.
    for (const LineKind& kind : kinds)
        if (name == kind.name) return &kind;
    return nullptr;
}

void RunKind(const LineKind& kind, ScenarioState& s, const Words& w, const std::string& what) {
    // Each kind is run only with a word count inside its range, so it may read up to w[min_words -
    // 1] without checking. For example, "set" has the range 3 to 3, so w[2] exists.
    if (w.size() < kind.min_words || w.size() > kind.max_words)
        throw std::runtime_error("wrong number of words for '" + what + "'");
    kind.run(s, w);
}

void Expect(ScenarioState& s, const Words& w) {
    // The table lets "expect" alone through, so it is refused here before w[1] is read.
    if (w.size() < 2) throw std::runtime_error("expect what?");
    const LineKind* kind = Find(ExpectKinds, w[1]);
    if (!kind) throw std::runtime_error("unknown expectation '" + w[1] + "'");
    RunKind(*kind, s, w, "expect " + w[1]);
}

// The word counts include the command itself.
const LineKind LineKinds[] = {
    {"load", 2, 2, Load},
    {"panel", 2, 3, Panel},
    {"set", 3, 3, Set},
    {"cycle", 1, 2, Cycle},
    {"wait", 2, 2, Wait},
    {"ramp", 5, 5, Ramp},
    {"click", 3, 4, Click},
    {"bus", 3, 4, Bus},
    {"registry", 1, 4, Registry},
    {"select", 2, 2, Select},
    {"kill", 1, 1, Kill},
    {"start", 1, 1, Start},
    {"snapshot", 2, 2, Snapshot},
    {"expect", 1, 5, Expect},
    {"clear", 2, 2, ClearEvents},
};

}  // namespace

void RunLine(ScenarioState& state, const Words& words) {
    // words must hold at least one word, since the first one is read unchecked.
    const LineKind* kind = Find(LineKinds, words[0]);
    if (!kind) throw std::runtime_error("unknown command '" + words[0] + "'");
    RunKind(*kind, state, words, words[0]);
}

}  // namespace panel
