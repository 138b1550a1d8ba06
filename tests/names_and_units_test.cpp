// What panelhost tells a user in words: what each mouse area does, learned
// from the module, and the closest name for a misspelt variable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "ours/area_names.h"
#include "core/radio_environment.h"
#include "core/variable_uses.h"
#include "core/variables.h"
#include "test_support.h"

namespace {

TEST(AreaNames, EveryEntryOfTheRadiosListIsNamedForWhatItDoes) {
    // Written from what each control of the radio is for.
    const std::vector<std::string> expected = {
        "group start",
        "power: off",
        "NAV mode: OBS to BRG (right click: NAV mode: OBS to RAD)",
        "course: down",
        "course: up",
        "COM active: MHz down",
        "COM active: MHz up",
        "COM active: kHz down",
        "COM active: kHz up",
        "COM standby: MHz down",
        "COM standby: MHz up",
        "COM standby: kHz down",
        "COM standby: kHz up",
        "COM: swap",
        "NAV active: MHz down",
        "NAV active: MHz up",
        "NAV active: kHz down",
        "NAV active: kHz up",
        "NAV standby: MHz down",
        "NAV standby: MHz up",
        "NAV standby: kHz down",
        "NAV standby: kHz up",
        "NAV: swap",
        "NAV active: kHz down",  // the NAV knob's left part
        "NAV active: kHz up",    // and its right part
        "COM active: kHz down",  // the COM knob's left part
        "COM knob: pulled, 25 kHz steps",
        "COM active: kHz up",    // the COM knob's right part
        "IDENT",
        "group end",
        "end of the list",
    };
    std::vector<panel::AreaName> names = panel::LearnAreaNames(ModulePath("ORIM_TR410"));
    std::vector<std::string> texts;
    for (const panel::AreaName& name : names) texts.push_back(name.name);
    EXPECT_EQ(texts, expected);
    ASSERT_EQ(names.size(), 31u);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i].clickable, i >= 1 && i <= 28) << i;
}

TEST(AreaNames, AGaugeWithoutAreasHasOnlyItsListsMarkers) {
    std::vector<panel::AreaName> names = panel::LearnAreaNames(ModulePath("QAV_MetricOnly_US_450"));
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].name, "group start");
    EXPECT_EQ(names[1].name, "group end");
    EXPECT_EQ(names[2].name, "end of the list");
    for (const panel::AreaName& name : names) EXPECT_FALSE(name.clickable);
}

// Another maker's gauge goes by its elements' own numbers; a text that
// was blank is named with what it became.
TEST(AreaNames, AnotherMakersTextNamedFromBlankToWhatItShows) {
    std::vector<panel::AreaName> names = panel::LearnAreaNames(ModulePath("first_area_gauge"));
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].name, "element 1: (blank) to 121");
    EXPECT_TRUE(names[0].clickable);
}

TEST(AreaNames, LearningLeavesTheUsersStoredFrequenciesAsTheyWere) {
    // The swaps and steps the learning clicks would store new standby
    // frequencies: the user's own stay as they were.
    panel::StoreStandby(0x1795, 0x136975);
    auto before = panel::ReadStoredValue();
    const char* file = std::getenv("ORIM_REGISTRY_FILE");
    std::string file_before = file ? file : "";
    panel::LearnAreaNames(ModulePath("ORIM_TR410"));
    auto after = panel::ReadStoredValue();
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->type, before->type);
    EXPECT_EQ(after->bytes, before->bytes);
    file = std::getenv("ORIM_REGISTRY_FILE");
    EXPECT_EQ(file ? file : "", file_before);
    panel::ClearStoredStandby();
}

TEST(AreaNames, AModuleThatCannotBeCopiedIsNamed) {
    try {
        panel::LearnAreaNames("/nonexistent/gauge.so");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), testing::HasSubstr("/nonexistent/gauge.so"));
    }
}

TEST(VariableNames, AMisspeltNameGetsTheClosestOneAndAnUnlikeOneTheList) {
    struct Case {
        const char* typed;
        const char* said;
    };
    const Case cases[] = {
        {"airspeed_knot", "unknown variable 'airspeed_knot' (did you mean airspeed_knots?)"},
        {"Airspeed_Knots", "(did you mean airspeed_knots?)"},
        {"com_activ", "(did you mean com_active?)"},
        {"nav_actve", "(did you mean nav_active?)"},
        {"navobs", "(did you mean nav_obs?)"},
        {"nav_deviaton", "(did you mean nav_deviation?)"},
        {"fuel_quantity1", "(did you mean fuel_quantity_1?)"},
        {"token5", "(did you mean token_5?)"},
        {"speed", "unknown variable 'speed'; the names are token_1 token_5"},
        {"", "unknown variable ''; the names are"},
        {"0x", "unknown variable '0x'"},
        {"-1", "unknown variable '-1'"},
    };
    for (const Case& c : cases) {
        try {
            panel::RequireToken(c.typed);
            ADD_FAILURE() << c.typed << " was taken";
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), testing::HasSubstr(c.said)) << c.typed;
        }
    }
    EXPECT_EQ(panel::RequireToken("airspeed_knots"), 0x3Du);
    EXPECT_EQ(panel::RequireToken("0x14F"), 0x14Fu);
}

}  // namespace

namespace {

// A gauge's variables are its elements' and those its own records ask for
// by service: an InitialiseVariable or RefreshVariable call names its token
// second; another service's second argument (a key event's value, say) is
// no token.
TEST(VariableUses, OnlyAVariableServiceNamesAToken) {
    panel::PanelHost host;
    panel::Gauge& gauge = host.Load(ModulePath("bare_gauge"));
    gauge.Start();
    struct Row {
        panel::Service service;
        uintptr_t token;
        bool listed;
    };
    const Row rows[] = {
        {panel::Service::InitialiseVariable, 0x3D, true},
        {panel::Service::RefreshVariable, 0x129, true},
        {panel::Service::RefreshVariable, 0, false},
        {panel::Service::SendKeyEvent, 0x1805, false},
        {panel::Service::UpdateElements, 0x7, false},
    };
    for (const Row& row : rows) {
        std::vector<panel::VariableUse> uses = panel::VariablesUsed(gauge, {{row.service, {0x1000, row.token}}});
        bool listed = std::any_of(uses.begin(), uses.end(), [&](const panel::VariableUse& use) {
            return use.token == row.token && use.element == nullptr;
        });
        EXPECT_EQ(listed, row.listed) << panel::ServiceName(row.service) << " " << row.token;
    }
}

}  // namespace
