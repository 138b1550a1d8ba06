// Every value of the radio's records that the simulator reads, typed from
// the radio's tables, and what each of its mouse areas does when clicked
// in its middle. A slip in any of them breaks the radio in the simulator
// alone, so each is held here to the value written down for it.
#include <gmock/gmock.h>

#include "binding_support.h"
#include "radio_support.h"
#include "test_support.h"

namespace {

using binding::ElementRow;
using binding::MouseRow;

// Set in the image_flags of the three knob images and LcdOffImage only; every other row carries
// just its low flag value, so those four are the only records expected to start with this bit.
constexpr uint32_t HiddenBit = 0x40000000;

// Every element shares one failure list.
const std::vector<std::pair<uint32_t, uint32_t>> RadioFailures = {{9, 0}, {1, 2}, {16, 0}};

// The elements in drawing order (depth first), with the fields every kind has.
const ElementRow Elements[] = {
    // name                kind id          position     offset   image_flags
    {"FaceImage",          0, 0x1000,     {0, 0},      {0, 0}, 0x1},
    {"NavActiveText",      2, 0xFFFFFFFF, {356, 16},   {0, 0}, 0x1},
    {"NavStandbyText",     2, 0xFFFFFFFF, {356, 48},   {0, 0}, 0x1},
    {"ComStandbyText",     2, 0xFFFFFFFF, {34, 48},    {0, 0}, 0x1},
    {"IdentKnobImage",     0, 0x2000,     {326, 114},  {0, 0}, HiddenBit | 0x2},
    {"PowerKnobImage",     0, 0x3300,     {40, 115},   {0, 0}, HiddenBit | 0x2},
    {"StepKnobImage",      0, 0x3000,     {143, 97},   {0, 0}, HiddenBit | 0x2},
    {"NavNumberText",      2, 0xFFFFFFFF, {210, 45},   {0, 0}, 0x1},
    {"NavModeText",        2, 0xFFFFFFFF, {160, 60},   {0, 0}, 0x1},
    {"NavFlagText",        2, 0xFFFFFFFF, {285, 60},   {0, 0}, 0x1},
    {"ComActiveText",      2, 0xFFFFFFFF, {34, 16},    {0, 0}, 0x1},
    {"DeviationBarRight",  5, 0x4500,     {250, 17},   {0, 0}, 0x3},
    {"DeviationBarLeft",   5, 0x3500,     {160, 17},   {0, 0}, 0x3},
    {"LcdOffImage",        0, 0x1200,     {31, 15},    {0, 0}, HiddenBit | 0x3},
    {"MessageText",        2, 0xFFFFFFFF, {160, 137},  {0, 0}, 0x1},
};
constexpr size_t ElementCount = sizeof Elements / sizeof Elements[0];

// Children lists, by element name; elements not named have none.
const std::map<std::string, std::vector<std::string>> Children = {
    {"FaceImage", {"NavActiveText", "NavStandbyText", "ComStandbyText", "IdentKnobImage", "PowerKnobImage",
                   "StepKnobImage", "NavNumberText", "NavModeText", "NavFlagText", "ComActiveText", "MessageText"}},
    {"ComActiveText", {"DeviationBarRight"}},
    {"DeviationBarRight", {"DeviationBarLeft"}},
    {"DeviationBarLeft", {"LcdOffImage"}},
};

struct MovingRow {
    const char* name;
    uint32_t token;
    const char* callback;
    double range_min, range_max;
};

// Both bars read the same token 0x28 and share the 0 to 128 range; only their callbacks differ.
const MovingRow MovingImages[] = {
    {"DeviationBarRight", 0x28, "RightBarValue", 0.0, 128.0},
    {"DeviationBarLeft", 0x28, "LeftBarValue", 0.0, 128.0},
};

struct Slot {
    uint32_t token;
    const char* callback;  // "" for none
};

struct StringRow {
    const char* name;
    int32_t box_width, box_height;
    uint32_t max_chars;
    const char* font;
    uint32_t weight;
    uint32_t text_colour, background_colour, highlight_colour;
    Slot sources[3];
    const char* text_callback;
    std::vector<HighlightRange> highlights;  // without the end entry
};

const StringRow Strings[] = {
    {"NavActiveText", 115, 40, 6, "Arial", 400, 0x000000, 0x00C0C0, 0xFF0000,
     {{0x18, ""}, {1, ""}, {0, ""}}, "ShowNavActive", {{6, 0, 2}, {7, 4, 5}}},
    {"NavStandbyText", 115, 40, 6, "Arial", 400, 0x000000, 0x00C0C0, 0xFF0000,
     {{1, ""}, {0, ""}, {0, ""}}, "ShowNavStandby", {}},
    {"ComActiveText", 115, 40, 6, "Arial", 400, 0x000000, 0x00C0C0, 0xFF0000,
     {{0x17, ""}, {1, ""}, {0, ""}}, "ShowComActive", {{4, 0, 2}, {5, 4, 5}}},
    {"ComStandbyText", 115, 40, 6, "Arial", 400, 0x000000, 0x00C0C0, 0xFF0000,
     {{1, ""}, {0, ""}, {0, ""}}, "ShowComStandby", {}},
    {"NavNumberText", 80, 40, 3, "Arial Narrow", 700, 0x000000, 0x00C0C0, 0xFF0000,
     {{0x2D, "ReadObs"}, {1, "PassValue"}, {0x19, "ReadRadial"}}, "", {}},
    {"NavModeText", 50, 25, 3, "Arial", 400, 0x000000, 0x00C0C0, 0xFF0000,
     {{1, "PassValue"}, {0, ""}, {0, ""}}, "", {}},
    {"NavFlagText", 60, 25, 4, "Arial", 400, 0x000000, 0x00C0C0, 0xFF0000,
     {{1, "UpdateNavReadout"}, {0x2B, "ReadToFrom"}, {0x2E, "ReadNavFlags"}}, "", {}},
    {"MessageText", 180, 18, 13, "Arial", 400, 0x0000FF, 0x000000, 0x0064FF,
     {{0x10, ""}, {0x11, ""}, {5, ""}}, "", {}},
};

// Area numbers in the trailing comments are the indices that ClickRow::area selects; kind 1 opens
// and kind 3 closes the group, and the kind 0 row ends the list without a handler.
const std::vector<MouseRow> Mouse = {
    // kind   x    y    w   h  cursor  flags       handler
    {1,   0,   0,  0,  0, -1, 0x00000000, false},  // 0 group start
    {2,  19, 100, 90, 40,  5, 0x20000000, true},   // 1 power knob
    {2, 225, 100, 60, 40,  5, 0xA0000000, true},   // 2 MODE
    {2, 180,  60, 60, 25,  5, 0x20200000, true},   // 3
    {2, 240,  60, 60, 25,  5, 0x20200000, true},   // 4
    {2,  34,  16, 30, 45,  2, 0x20000000, true},   // 5 COM active window
    {2,  65,  16, 30, 45,  1, 0x20000000, true},   // 6
    {2, 100,  16, 20, 45,  2, 0x20000000, true},   // 7
    {2, 125,  16, 20, 45,  1, 0x20000000, true},   // 8
    {2,  34,  50, 30, 45,  2, 0x20000000, true},   // 9 COM standby window
    {2,  65,  50, 30, 45,  1, 0x20000000, true},   // 10
    {2, 100,  50, 20, 45,  2, 0x20000000, true},   // 11
    {2, 125,  50, 20, 45,  1, 0x20000000, true},   // 12
    {2,   2,  25, 25, 40,  5, 0x20000000, true},   // 13 COM swap
    {2, 358,  16, 30, 45,  2, 0x20000000, true},   // 14 NAV active window
    {2, 389,  16, 30, 45,  1, 0x20000000, true},   // 15
    {2, 424,  16, 20, 45,  2, 0x20000000, true},   // 16
    {2, 449,  16, 20, 45,  1, 0x20000000, true},   // 17
    {2, 358,  50, 30, 45,  2, 0x20000000, true},   // 18 NAV standby window
    {2, 389,  50, 30, 45,  1, 0x20000000, true},   // 19
    {2, 424,  50, 20, 45,  2, 0x20000000, true},   // 20
    {2, 449,  50, 20, 45,  1, 0x20000000, true},   // 21
    {2, 477,  25, 25, 40,  5, 0x20000000, true},   // 22 NAV swap
    {2, 415, 100, 25, 50,  2, 0x20200000, true},   // 23 NAV knob
    {2, 463, 100, 25, 50,  1, 0x20200000, true},   // 24
    {2, 130, 100, 25, 50,  2, 0x20200000, true},   // 25 COM knob
    {2, 156, 100, 20, 50,  5, 0x20200000, true},   // 26
    {2, 177, 100, 25, 50,  1, 0x20200000, true},   // 27
    {2, 293, 112, 70, 50,  5, 0x20000000, true},   // 28 IDENT
    {3,   0,   0,  0,  0, -1, 0x00000000, false},  // 29 group end
    {0,   0,   0,  0,  0, -1, 0x00000000, false},  // 30 end of the list
};

// What a primary click in the middle of each area does to a powered radio
// whose COM active frequency is 122.50 (0x2250), NAV active 110.80
// (0x1080), stored standby frequencies NAV 113.00 (0x1300) and COM 125.000
// (0x25000), with the COM step of 50 kHz it is loaded with: the handler's
// result, the key events sent, and the texts and pictures after the next
// cycle. The step toggle comes last, since its change outlives a restart.
struct ClickRow {
    // Index into the Mouse list, passed to ClickArea.
    int area;
    // Value the area's handler returns; areas 3 and 4 expect 0, as do 1 and 2, and every other
    // area expects 1.
    int32_t result;
    // Key events in the order they were sent, as (event, value) pairs; an empty list means the
    // click must send none.
    std::vector<std::pair<uint32_t, uint32_t>> events;
    std::vector<std::pair<RadioElement, std::string>> texts;
    // Visibility of each listed element after that same cycle; elements not listed are not
    // checked.
    std::vector<std::pair<RadioElement, bool>> hidden;
};

// Traced from the rows: area 9 moves COM standby 125.00 to 124.00 and area 11 to 124.95, so the
// window pairs step by whole units and by the 50 kHz step. Area 13 swaps: 125.000 goes active,
// sent as value 0x2500 and shown as "125.00". Areas 25 and 27 turn COM active 122.50 down or up
// one step to 122.45 or 122.55.
const ClickRow Clicks[] = {
    {1, 0, {}, {}, {{LcdOff, false}, {PowerKnob, true}}},
    {2, 0, {}, {{NavModeLegend, "BRG"}, {NavFlag, "TO"}}, {{BarLeft, true}, {BarRight, true}}},
    {3, 0, {{65662, 0}}, {}, {}},
    {4, 0, {{65663, 0}}, {}, {}},
    {5, 1, {{65636, 0}}, {}, {}},
    {6, 1, {{65637, 0}}, {}, {}},
    {7, 1, {{65638, 0}}, {}, {}},
    {8, 1, {{65639, 0}}, {}, {}},
    {9, 1, {}, {{ComStandby, "124.00"}}, {}},
    {10, 1, {}, {{ComStandby, "126.00"}}, {}},
    {11, 1, {}, {{ComStandby, "124.95"}}, {}},
    {12, 1, {}, {{ComStandby, "125.05"}}, {}},
    {13, 1, {{65707, 0x2500}}, {{ComStandby, "122.50"}, {ComActive, "125.00"}, {Message, "    "}}, {}},
    {14, 1, {{65640, 0}}, {}, {}},
    {15, 1, {{65641, 0}}, {}, {}},
    {16, 1, {{65642, 0}}, {}, {}},
    {17, 1, {{65643, 0}}, {}, {}},
    {18, 1, {}, {{NavStandby, "112.00"}}, {}},
    {19, 1, {}, {{NavStandby, "114.00"}}, {}},
    {20, 1, {}, {{NavStandby, "112.95"}}, {}},
    {21, 1, {}, {{NavStandby, "113.05"}}, {}},
    {22, 1, {{65708, 0x1300}}, {{NavStandby, "110.80"}, {NavActive, "113.00"}, {Message, "    "}}, {}},
    {23, 1, {{65708, 0x1075}}, {{NavActive, "110.75"}}, {}},
    {24, 1, {{65708, 0x1085}}, {{NavActive, "110.85"}}, {}},
    {25, 1, {{65707, 0x2245}}, {{ComActive, "122.45"}}, {}},
    {27, 1, {{65707, 0x2255}}, {{ComActive, "122.55"}}, {}},
    {28, 1, {{65842, 0}}, {}, {{IdentKnob, false}}},
    {26, 1, {}, {}, {{StepKnob, false}}},
};

using RadioBinding = RadioTest;

// Runs in three stages that must keep this order: records before Install, the mouse list after
// Install, then clicks after Initialise.
TEST_F(RadioBinding, RecordsAreasAndClicksAreAsTheRadioTablesSay) {
    radio = &host.Load(ModulePath("ORIM_TR410"));
    binding::ExpectHeader(*radio, {.name = "ORIM_TR410", .gauge_size = 170, .one_routine_for_init_and_deinit = false});

    // Before install: the records exactly as the module declares them.
    std::vector<ElementHeader*> elements = panel::ElementsInOrder(radio->root());
    // ASSERT rather than EXPECT, since the loops below index elements by Elements' positions and
    // would read past the end if the counts differed.
    ASSERT_EQ(elements.size(), ElementCount);
    std::map<std::string, ElementHeader*> named;
    // Filled before any checks so the moving image and string loops can reach each live record by
    // name.
    for (size_t i = 0; i < ElementCount; ++i) named[Elements[i].name] = elements[i];
    for (size_t i = 0; i < ElementCount; ++i) {
        binding::ExpectElementHeader(*elements[i], Elements[i], radio->header(), RadioFailures);
        std::vector<std::string> expected;
        if (auto found = Children.find(Elements[i].name); found != Children.end()) expected = found->second;
        std::vector<std::string> actual;
        // Walks the null-terminated children array; a null array means no children. Each child is
        // mapped back to a name by pointer identity, so both membership and order are compared.
        for (ElementHeader** child = elements[i]->children; child && *child; ++child)
            for (size_t j = 0; j < ElementCount; ++j)
                if (elements[j] == *child) actual.push_back(Elements[j].name);
        EXPECT_EQ(actual, expected) << Elements[i].name << "'s children";
        // Before install, a static image must not yet hold a host image or any host data.
        if (elements[i]->kind == StaticImageKind) {
            auto* image = panel::As<StaticImageElement>(elements[i]);
            EXPECT_EQ(image->host_image, nullptr) << Elements[i].name;
            EXPECT_TRUE(binding::Zero(image->host_reserved)) << Elements[i].name;
        }
    }

    // A single instance serves every Expect call below, for moving image and string records alike.
    binding::CallbackNames callbacks;
    for (const MovingRow& row : MovingImages) {
        auto* moving = panel::As<MovingImageElement>(named.at(row.name));
        binding::ExpectVariable(moving->source, row.token, row.name);
        callbacks.Expect(reinterpret_cast<const void*>(moving->callback), row.callback, row.name);
        EXPECT_EQ(moving->range_min, row.range_min) << row.name;
        EXPECT_EQ(moving->range_max, row.range_max) << row.name;
        EXPECT_TRUE(binding::Zero(moving->host_reserved)) << row.name;
    }
    for (const StringRow& row : Strings) {
        auto* text = panel::As<StringElement>(named.at(row.name));
        std::string where = row.name;
        for (int slot = 0; slot < 3; ++slot) {
            std::string at = where + " slot " + std::to_string(slot);
            binding::ExpectVariable(text->sources[slot], row.sources[slot].token, at);
            callbacks.Expect(reinterpret_cast<const void*>(text->source_callbacks[slot]), row.sources[slot].callback, at);
        }
        callbacks.Expect(reinterpret_cast<const void*>(text->text_callback), row.text_callback, where);
        EXPECT_EQ(text->text, nullptr) << where;
        EXPECT_EQ(text->box_width, row.box_width) << where;
        EXPECT_EQ(text->box_height, row.box_height) << where;
        EXPECT_EQ(text->text_colour, row.text_colour) << where;
        EXPECT_EQ(text->background_colour, row.background_colour) << where;
        EXPECT_EQ(text->highlight_colour, row.highlight_colour) << where;
        // NUL-terminated and NUL-padded to its 32 bytes.
        std::string font(row.font);
        // For example, "Arial" is five characters and gains 27 NULs, so the whole field, padding
        // included, must match.
        font.resize(sizeof text->font_name, '\0');
        EXPECT_EQ(std::string(text->font_name, sizeof text->font_name), font) << where;
        EXPECT_EQ(text->font_weight, row.weight) << where;
        // Charset and format are expected to be the same for every string record, so they are not
        // stored in the rows.
        EXPECT_EQ(text->font_charset, 1u) << where;
        EXPECT_EQ(text->format, 0x25u) << where;
        EXPECT_EQ(text->max_chars, row.max_chars) << where;
        EXPECT_TRUE(binding::Zero(text->host_reserved1) && binding::Zero(text->host_reserved2) &&
                    binding::Zero(text->host_reserved3) && binding::Zero(text->host_reserved4) &&
                    binding::Zero(text->host_reserved5) && binding::Zero(text->host_reserved6))
            << where;
        // A row without ranges requires a null highlights pointer; continue skips the range walk.
        if (row.highlights.empty()) {
            EXPECT_EQ(text->highlights, nullptr) << where;
            continue;
        }
        ASSERT_NE(text->highlights, nullptr) << where;
        size_t count = row.highlights.size();
        // Runs count + 1 times; the extra index checks the closing entry. For NavActiveText,
        // indices 0 and 1 come from the row and index 2 must be {0, -1, -1}.
        for (size_t i = 0; i <= count; ++i) {
            HighlightRange expected = i < count ? row.highlights[i] : HighlightRange{0, -1, -1};
            EXPECT_EQ(text->highlights[i].selection, expected.selection) << where << " highlight " << i;
            EXPECT_EQ(text->highlights[i].first_char, expected.first_char) << where << " highlight " << i;
            EXPECT_EQ(text->highlights[i].last_char, expected.last_char) << where << " highlight " << i;
        }
    }

    // The mouse list, as install hands it over.
    radio->Install();
    // The mouse list is checked only after Install, which hands it over.
    binding::ExpectMouseList(radio->mouse_list(), Mouse);

    // And what each area does.
    radio->Initialise();
    // Written once before the loop, so every restart below sees it.
    WriteBus(1, 1);
    host.variables().Set(0x2E, 0);  // a usable signal, TO
    host.variables().Set(0x2B, 1);
    for (const ClickRow& row : Clicks) {
        SCOPED_TRACE(testing::Message() << "area " << row.area);
        // Each row restarts the gauge so no click's change carries into the next; the first pass
        // may find it not yet running.
        if (radio && radio->state() == panel::GaugeState::Running) Kill();
        // Frequencies are restored before Start, so every row begins from 122.50, 110.80 and the
        // stored standbys named above Clicks.
        StoreStandby(0x1300, 0x25000);
        host.variables().Set(0x17, 0x2250);
        host.variables().Set(0x18, 0x1080);
        Start();
        // Two cycles run before the logs are cleared, so startup events are not counted among the
        // click's events.
        Cycle(2);
        host.ClearLogs();
        EXPECT_EQ(ClickArea(row.area), row.result);
        std::vector<std::pair<uint32_t, uint32_t>> events;
        for (const panel::KeyEvent& event : Events()) events.push_back({event.event, event.value});
        EXPECT_EQ(events, row.events);
        // One cycle lets the display catch up with the click before texts and visibility are read.
        Cycle();
        for (const auto& [element, text] : row.texts) EXPECT_EQ(Text(element), text) << "element " << element;
        for (const auto& [element, hidden] : row.hidden) EXPECT_EQ(Hidden(element), hidden) << "element " << element;
    }
}

}  // namespace
