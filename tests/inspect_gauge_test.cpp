// The inspector's consistency check: each kind of inconsistent record,
// made in a running copy of a consistent gauge, is named as a problem, and
// an unusual but consistent one is not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <vector>

#include "cli/arguments.h"
#include "cli/inspect_gauge.h"
#include "ours/element_names.h"
#include "test_support.h"

namespace {

template <typename Element>
Element& Named(panel::Gauge& gauge, const char* name) {
    ElementHeader* header = panel::FindElement(gauge, name);
    if (!header) throw std::runtime_error(std::string("no element ") + name);
    return *reinterpret_cast<Element*>(header);
}

TEST(InspectGauge, EachInconsistentRecordIsNamed) {
    struct Case {
        const char* module;
        std::function<void(panel::Gauge&)> damage;
        std::vector<const char*> problems;  // none: consistent still
    };
    std::vector<Case> cases = {
        {"ORIM_TR410",
         [](panel::Gauge& g) {
             auto& bar = Named<MovingImageElement>(g, "DeviationBarLeft");
             bar.range_max = bar.range_min;
         },
         {"DeviationBarLeft: range_max is not above range_min"}},
        {"QAV_MetricOnly_US_450",
         [](panel::Gauge& g) {
             auto& needle = Named<NeedleElement>(g, "AirspeedNeedle");
             needle.scale[3].value = needle.scale[2].value;
         },
         {"AirspeedNeedle: scale values do not ascend at entry 3"}},
        {"QAV_MetricOnly_US_450", [](panel::Gauge& g) { Named<NeedleElement>(g, "AirspeedNeedle").tip_point.x += 1; },
         {"AirspeedNeedle: tip_point (60, 5) does not match the bitmap, (59, 5)"}},
        // A runaway scale count is followed no further than the 256 entries
        // listed, which ascend: nothing is read past them (the sanitizer
        // build would stop the test).
        {"QAV_MetricOnly_US_450",
         [](panel::Gauge& g) {
             static std::vector<NonlinearityEntry> scale(256);
             for (size_t i = 0; i < scale.size(); ++i) scale[i].value = double(i);
             auto& needle = Named<NeedleElement>(g, "AirspeedNeedle");
             needle.scale = scale.data();
             needle.scale_count = 0x7FFFFFFF;
         },
         {}},
        {"ORIM_TR410",
         [](panel::Gauge& g) {
             auto& text = Named<StringElement>(g, "NavModeText");
             std::memset(text.font_name, 'A', sizeof text.font_name);
         },
         {"NavModeText: font_name is not terminated"}},
        {"ORIM_TR410", [](panel::Gauge& g) { Named<StringElement>(g, "NavModeText").header.image_id = 0x1000; },
         {"NavModeText: a text names a bitmap"}},
        {"ORIM_TR410", [](panel::Gauge& g) { Named<StaticImageElement>(g, "IdentKnobImage").header.image_id = 0x7000; },
         {"IdentKnobImage names bitmap 0x7000, which the module lacks"}},
        // Each of an icon's images, its first too.
        {"QAV_MetricOnly_US_450",
         [](panel::Gauge& g) { Named<IconElement>(g, "AirspeedFaceIcon").header.image_id = 0x7000; },
         {"AirspeedFaceIcon names bitmap 0x7000, which the module lacks",
          "AirspeedFaceIcon names bitmap 0x7003, which the module lacks"}},
        {"QAV_MetricOnly_US_450", [](panel::Gauge& g) { Named<IconElement>(g, "AirspeedFaceIcon").image_count = 0; },
         {"AirspeedFaceIcon: image_count is 0"}},
        {"ORIM_TR410", [](panel::Gauge& g) { Named<StringElement>(g, "NavModeText").max_chars = 0; },
         {"NavModeText: max_chars is 0"}},
        // Its highlights reach the sixth character.
        {"ORIM_TR410", [](panel::Gauge& g) { Named<StringElement>(g, "NavActiveText").max_chars = 5; },
         {"NavActiveText: highlight range outside the text"}},
        {"ORIM_TR410", [](panel::Gauge& g) { g.library().linkage().tag = 20; }, {"Linkage.tag is 20, not 19"}},
        {"ORIM_TR410", [](panel::Gauge& g) { g.library().import_table().entry_id = 16; },
         {"ImportTable.entry_id is 16, not 15"}},
        {"ORIM_TR410", [](panel::Gauge& g) { g.header().version = 611; }, {"GaugeHeader.version is 611, not 610"}},
        {"ORIM_TR410", [](panel::Gauge& g) { g.mouse_list()[1].box_height = 0; }, {"mouse area 1 has an empty box"}},
        {"ORIM_TR410", [](panel::Gauge& g) { g.mouse_list()[2].box_width = -1; }, {"mouse area 2 has an empty box"}},
        {"ORIM_TR410", [](panel::Gauge& g) { g.mouse_list()[1].mouse_flags &= ~MousePrimaryClick; },
         {"mouse area 1 takes no primary click"}},
        {"ORIM_TR410", [](panel::Gauge& g) { g.mouse_list()[1].handler = nullptr; }, {"mouse area 1 has no handler"}},
        {"ORIM_TR410", [](panel::Gauge& g) { g.mouse_list()[0].kind = 7; },
         {"the mouse list does not start with a group start", "mouse entry 0 has unknown kind 7"}},
        // A thin area is still an area.
        {"ORIM_TR410", [](panel::Gauge& g) { g.mouse_list()[1].box_height = 1; }, {}},
        {"ORIM_TR410", [](panel::Gauge& g) { g.mouse_list()[1].box_width = 1; }, {}},
    };
    // Each of the seven routines left out.
    for (auto clear : {+[](GaugeHeader& h) { h.query = nullptr; }, +[](GaugeHeader& h) { h.install = nullptr; },
                       +[](GaugeHeader& h) { h.initialise = nullptr; }, +[](GaugeHeader& h) { h.update = nullptr; },
                       +[](GaugeHeader& h) { h.generate = nullptr; }, +[](GaugeHeader& h) { h.draw = nullptr; },
                       +[](GaugeHeader& h) { h.kill = nullptr; }})
        cases.push_back({"QAV_98_200L_Fuel_Quantity", [clear](panel::Gauge& g) { clear(g.header()); },
                         {"GaugeHeader lacks a routine"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problems.empty() ? "no problem" : c.problems[0]);
        panel::PanelHost host;
        panel::Gauge& gauge = host.Load(ModulePath(c.module));
        gauge.Install();  // hands over the mouse list, as the inspector's gauge does
        std::ostringstream listing;
        ASSERT_THAT(panel::InspectGauge(gauge, listing), testing::IsEmpty()) << listing.str();
        const GaugeHeader header = gauge.header();  // put back for the gauge's unloading
        c.damage(gauge);
        std::ostringstream damaged;
        std::vector<std::string> problems = panel::InspectGauge(gauge, damaged);
        gauge.header() = header;
        ASSERT_EQ(problems.size(), c.problems.size()) << testing::PrintToString(problems);
        for (size_t i = 0; i < problems.size(); ++i) EXPECT_THAT(problems[i], testing::HasSubstr(c.problems[i]));
    }
    // A gauge that has handed over no mouse list (this one was never
    // installed) is told so.
    panel::PanelHost host;
    std::ostringstream listing;
    EXPECT_THAT(panel::InspectGauge(host.Load(ModulePath("QAV_MetricOnly_US_450")), listing),
                testing::ElementsAre("the gauge never handed over a mouse list"));
}

// What --areas prints: every clickable area by its entry, the first one
// too (this gauge's list begins with an area).
TEST(AreaNames, EveryClickableAreaIsPrintedByItsEntry) {
    testing::internal::CaptureStdout();
    panel::cli::PrintAreaNames("gauge00:", ModulePath("first_area_gauge"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "gauge00:0 element 1: (blank) to 121\n");
}

}  // namespace
