// The inspector's consistency check: each kind of inconsistent record,
// made in a running copy of a consistent gauge, is named as a problem.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

#include "cli/inspect_gauge.h"
#include "core/gauge_names.h"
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
        const char* problem;
    };
    const Case cases[] = {
        {"ORIM_TR410",
         [](panel::Gauge& g) {
             auto& bar = Named<MovingImageElement>(g, "DeviationBarLeft");
             bar.range_max = bar.range_min;
         },
         "DeviationBarLeft: range_max is not above range_min"},
        {"QAV_MetricOnly_US_450",
         [](panel::Gauge& g) {
             auto& needle = Named<NeedleElement>(g, "AirspeedNeedle");
             needle.scale[3].value = needle.scale[2].value;
         },
         "AirspeedNeedle: scale values do not ascend at entry 3"},
        {"QAV_MetricOnly_US_450", [](panel::Gauge& g) { Named<NeedleElement>(g, "AirspeedNeedle").tip_point.x += 1; },
         "AirspeedNeedle: tip_point (60, 5) does not match the bitmap, (59, 5)"},
        {"ORIM_TR410",
         [](panel::Gauge& g) {
             auto& text = Named<StringElement>(g, "NavModeText");
             std::memset(text.font_name, 'A', sizeof text.font_name);
         },
         "NavModeText: font_name is not terminated"},
        {"ORIM_TR410", [](panel::Gauge& g) { Named<StringElement>(g, "NavModeText").header.image_id = 0x1000; },
         "NavModeText: a text names a bitmap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        panel::PanelHost host;
        panel::Gauge& gauge = host.Load(ModulePath(c.module));
        gauge.Install();  // hands over the mouse list, as the inspector's gauge does
        std::ostringstream listing;
        ASSERT_THAT(panel::InspectGauge(gauge, listing), testing::IsEmpty()) << listing.str();
        c.damage(gauge);
        std::ostringstream damaged;
        EXPECT_THAT(panel::InspectGauge(gauge, damaged), testing::ElementsAre(testing::HasSubstr(c.problem)));
    }
}

}  // namespace
