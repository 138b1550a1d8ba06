// Clicks, key events, variables and the table's unused slots.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

#include "core/element_tree.h"
#include "test_support.h"

using panel::Gauge;
using panel::MouseButton;
using panel::PanelHost;
using testing::ElementsAre;

namespace {

class ProbeGauge : public testing::Test {
protected:
    void SetUp() override {
        gauge = &host.Load(ModulePath("probe_gauge"));
        gauge->Start();
        host.ClearLogs();
    }
    PanelHost host;
    Gauge* gauge = nullptr;
};

TEST_F(ProbeGauge, ClickReachesTheFirstAreaThatHoldsThePointAndTakesTheButton) {
    struct Case {
        int x, y;
        MouseButton button;
        std::optional<int32_t> result;
        std::vector<panel::KeyEvent> events;
    };
    const Case cases[] = {
        {10, 10, MouseButton::Primary, 1, {{4001, MousePrimaryClick}}},
        {0, 0, MouseButton::Primary, 1, {{4001, MousePrimaryClick}}},
        {49, 49, MouseButton::Primary, 1, {{4001, MousePrimaryClick}}},
        // A primary-only area takes no secondary click.
        {10, 10, MouseButton::Secondary, std::nullopt, {}},
        {50, 0, MouseButton::Primary, 0, {{4002, MousePrimaryClick}}},
        {99, 49, MouseButton::Secondary, 0, {{4002, MouseSecondaryClick}}},
        {100, 10, MouseButton::Primary, std::nullopt, {}},
        {10, 50, MouseButton::Primary, std::nullopt, {}},
        {-1, 10, MouseButton::Primary, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        host.ClearLogs();
        EXPECT_EQ(gauge->Click(c.x, c.y, c.button), c.result) << c.x << "," << c.y;
        ASSERT_EQ(host.events().size(), c.events.size()) << c.x << "," << c.y;
        for (size_t i = 0; i < c.events.size(); ++i) {
            EXPECT_EQ(host.events()[i].event, c.events[i].event);
            EXPECT_EQ(host.events()[i].value, c.events[i].value);
        }
    }
}

// The first entry of a mouse list may be an area itself, with no group
// around it: a click there reaches it.
TEST(MouseList, AnAreaFirstInTheListTakesClicks) {
    PanelHost host;
    Gauge& gauge = host.Load(ModulePath("first_area_gauge"));
    gauge.Start();
    EXPECT_EQ(gauge.AreaAt(10, 10, MouseButton::Primary), 0);
    EXPECT_EQ(gauge.Click(10, 10, MouseButton::Primary), 1);
    gauge.Cycle();
    EXPECT_EQ(gauge.Text(gauge.root()->children[0]), "121");
}

TEST_F(ProbeGauge, NoHandlerIsCalledAfterEndMouseList) {
    gauge->Kill();
    host.ClearLogs();
    EXPECT_FALSE(gauge->Click(10, 10, MouseButton::Primary).has_value());
    EXPECT_TRUE(host.events().empty());
}

TEST_F(ProbeGauge, ElementVariablesAreCurrentBeforeTheirCallbacks) {
    host.variables().Set(0x3D, 60.25);
    host.variables().Set(0x7A0, -40);  // the bar's variable, unknown to the host
    gauge->Cycle();
    auto elements = panel::ElementsInOrder(gauge->root());
    EXPECT_EQ(gauge->ElementValue(elements[1]), 120.5);
    EXPECT_EQ(gauge->ElementValue(elements[3]), -40.0);
    host.variables().Set(0x3D, 1.0);
    gauge->Cycle();
    EXPECT_EQ(gauge->ElementValue(elements[1]), 2.0);
}

TEST_F(ProbeGauge, IntegerVariablesFillTheFirstFourBytes) {
    auto* text = panel::As<StringElement>(panel::ElementsInOrder(gauge->root())[4]);
    host.variables().Set(0x2E, 0x88);
    host.variables().Set(0x2D, 123.75);
    gauge->Cycle();
    EXPECT_EQ(text->sources[2].value.integer, 0x88);
    EXPECT_EQ(std::memcmp(text->sources[2].value.bytes + 4, "\0\0\0\0", 4), 0);
    EXPECT_EQ(text->sources[0].value.number, 123.75);
}

TEST(Variables, FreeStandingRecordsAreServedByInitialiseAndRefresh) {
    PanelHost host;
    host.variables().Set(0x17, 0x1802);
    host.variables().Set(0x3D, 99.5);
    ModuleVar frequency = {.token = 0x17};
    ModuleVar speed = {.token = 0x3D};
    // As a module calls them, while one of the host's gauges runs.
    panel::ActiveHost running(host);
    host.services()->InitialiseVariable(&frequency);
    host.services()->RefreshVariable(&speed);  // never initialised: still served
    EXPECT_EQ(frequency.value.integer, 0x1802);
    EXPECT_EQ(speed.value.number, 99.5);
    host.variables().Set(0x17, 0x3697);
    host.services()->RefreshVariable(&frequency);
    EXPECT_EQ(frequency.value.integer, 0x3697);
}

TEST(KeyEvents, EveryEventIsLoggedAndTheKnownOnesActOnTheHostVariables) {
    struct Case {
        uint32_t event;
        uint32_t value;
        uint32_t token;
        double before;
        double after;
    };
    const Case cases[] = {
        {65707, 0x1802, 0x17, 0x3697, 0x1802},
        {65708, 0x1795, 0x18, 0x0800, 0x1795},
        {65636, 0, 0x17, 0x1802, 0x3602},  // 118 down wraps to 136
        {65637, 0, 0x17, 0x3697, 0x1897},  // 136 up wraps to 118
        {65638, 0, 0x17, 0x1800, 0x1895},  // fraction wraps within the MHz
        {65639, 0, 0x17, 0x1895, 0x1800},
        {65640, 0, 0x18, 0x0850, 0x1750},
        {65641, 0, 0x18, 0x1750, 0x0850},
        {65642, 0, 0x18, 0x1005, 0x1000},
        {65643, 0, 0x18, 0x1005, 0x1010},
        {65662, 0, 0x2D, 0, 359},
        {65663, 0, 0x2D, 359, 0},
        {65663, 0, 0x2D, 90.7, 91},
        // A course that is no angle starts again at 0.
        {65662, 0, 0x2D, std::numeric_limits<double>::infinity(), 359},
        {65663, 0, 0x2D, std::numeric_limits<double>::quiet_NaN(), 1},
        {65663, 0, 0x2D, -725, 356},
        {65842, 0, 0x2D, 45, 45},
    };
    for (const Case& c : cases) {
        PanelHost host;
        host.variables().Set(c.token, c.before);
        {
            panel::ActiveHost running(host);
            host.services()->SendKeyEvent(c.event, c.value);
        }
        EXPECT_EQ(host.variables().Get(c.token), c.after) << panel::EventLabel(c.event);
        ASSERT_EQ(host.events().size(), 1u);
        EXPECT_EQ(host.events()[0].event, c.event);
        EXPECT_EQ(host.events()[0].value, c.value);
    }
}

// A service that meets an error while the module calls it (here a root
// that is no gauge's) cannot throw through the module's frames: it answers
// the module, which runs on to its return, and then the gauge ends with the
// fault named. The host, and another gauge on it, run on.
TEST_F(ProbeGauge, AServiceThatFailsEndsItsGaugeNotTheHost) {
    Gauge& other = host.Load(ModulePath("bare_gauge"));
    other.Start();
    host.variables().Set(0x3D, -12345);  // the probe then calls UpdateElements(nullptr)
    try {
        gauge->Cycle();
        ADD_FAILURE() << "the cycle went on as if nothing had happened";
    } catch (const panel::GaugeFault& fault) {
        EXPECT_THAT(fault.what(), testing::HasSubstr("stopped: a host fault in UpdateElements: UpdateElements was "
                                                     "given an element that is no loaded gauge's root"));
    }
    // The module ran on to its return: its callback's event and the draw
    // after it were still made.
    EXPECT_EQ(host.calls().back().service, panel::Service::DrawElements);
    EXPECT_NE(gauge->state(), panel::GaugeState::Running);
    EXPECT_THROW(gauge->Cycle(), std::logic_error);
    host.Unload(*gauge);
    other.Cycle();
    EXPECT_EQ(other.state(), panel::GaugeState::Running);
}

// A service is the running gauge's host's only while the gauge runs: one
// called afterwards (from a thread of the module's own, say) reaches no
// host, and changes nothing.
TEST_F(ProbeGauge, AServiceCalledWhenNoGaugeRunsReachesNoHost) {
    gauge->Cycle();
    host.ClearLogs();
    host.services()->SendKeyEvent(65707, 0x1805);
    EXPECT_TRUE(host.events().empty());
    EXPECT_TRUE(host.calls().empty());
    gauge->Cycle();  // the gauge runs on
    EXPECT_FALSE(host.calls().empty());
}

// The host gives each text a buffer with guard bytes past its end: a text
// left without its end, or a module that wrote past it into any guard
// byte, is found; a text that fills its buffer to the last byte is not.
TEST_F(ProbeGauge, ATextWrittenPastItsBufferIsFound) {
    StringElement* text = nullptr;
    for (ElementHeader* element : panel::ElementsInOrder(gauge->root()))
        if (element->kind == StringKind) text = panel::As<StringElement>(element);
    ASSERT_NE(text, nullptr);
    const uint32_t end = text->max_chars;  // where the last terminating NUL may stand
    const struct {
        const char* damage;
        std::function<void(char*)> apply;
        bool broken;
    } cases[] = {
        {"nothing", [](char*) {}, false},
        {"a text as long as it may be", [&](char* t) { std::memset(t, 'x', end); t[end] = '\0'; }, false},
        {"no end within the buffer", [&](char* t) { std::memset(t, 'x', end + 1); }, true},
        {"the first guard byte written", [&](char* t) { t[end + 1] = 'x'; }, true},
        {"the last guard byte written", [&](char* t) { t[end + panel::TextGuardBytes] = 'x'; }, true},
    };
    std::vector<char> kept(text->text, text->text + end + 1 + panel::TextGuardBytes);
    for (const auto& c : cases) {
        std::copy(kept.begin(), kept.end(), text->text);
        c.apply(text->text);
        std::vector<ElementHeader*> broken = gauge->BrokenTexts();
        EXPECT_EQ(broken.size(), c.broken ? 1u : 0u) << c.damage;
    }
    std::copy(kept.begin(), kept.end(), text->text);
}

#if GTEST_HAS_DEATH_TEST
TEST_F(ProbeGauge, TheLogsKeepTheLatestCallsOnlySoMemoryStaysFlat) {
    // Millions of cycles once grew the log until the host ran out of
    // memory; now it holds the latest 65,536 calls at most.
    size_t most = 0;
    for (int i = 0; i < 40000; ++i) {
        gauge->Cycle();
        most = std::max(most, host.calls().size());
    }
    EXPECT_LE(most, 65536u);
    EXPECT_GT(most, 32768u);
    // The newest calls are kept, in order.
    EXPECT_EQ(host.calls().back().service, panel::Service::DrawElements);
    host.ClearLogs();
    gauge->Cycle();
    EXPECT_EQ(host.calls().front().service, panel::Service::UpdateElements);
}

TEST(ServicesTable, AnUnprovidedSlotFailsLoudlyNamingItsNumber) {
    PanelHost host;
    using Service = void(GAUGE_STDCALL*)();
    Service slot35;
    std::memcpy(&slot35, reinterpret_cast<char*>(host.services()) + 35 * 4, sizeof slot35);
    EXPECT_DEATH(slot35(), "panel service slot 35");
}
#endif

}  // namespace
