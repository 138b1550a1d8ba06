// The standard gauge routines as the host sees them: which services they
// call, with what, in which order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/element_tree.h"
#include "test_support.h"

using panel::Gauge;
using panel::PanelHost;
using testing::ElementsAre;

namespace {

// Turns a pointer into the integer form that a logged service call's args hold, so the two can be
// compared directly.
uintptr_t Address(const void* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

// Looks up the first logged call of the named service through FirstCall. A negative index means
// the service never ran, and throwing then fails the test with the service named instead of
// indexing past the log.
const panel::ServiceCall& Call(const PanelHost& host, const std::string& service) {
    int index = FirstCall(host, service);
    if (index < 0) throw std::runtime_error(service + " was never called");
    return host.calls()[static_cast<size_t>(index)];
}

TEST(Lifecycle, ServicesTableIsInPlaceBeforeAnyRoutine) {
    PanelHost host;
    Gauge& gauge = host.Load(ModulePath("probe_gauge"));
    // Loading alone must already point the module's import table at the host's services table and
    // must log no service call. The linkage tag, import entry id and header version are checked as
    // the probe module reports them.
    EXPECT_EQ(gauge.library().import_table().services, host.services());
    EXPECT_TRUE(host.calls().empty());
    EXPECT_EQ(gauge.library().linkage().tag, 19u);
    EXPECT_EQ(gauge.library().import_table().entry_id, 15u);
    EXPECT_EQ(gauge.header().version, 610u);
}

TEST(Lifecycle, QueryReturnsExactlyWhatQueryElementsReturned) {
    PanelHost host;
    Gauge& gauge = host.Load(ModulePath("probe_gauge"));
    uint32_t result = gauge.Query();
    const panel::ServiceCall call = Call(host, "QueryElements");
    // QueryElements gets the gauge's root first, and Query must hand back its second argument
    // unchanged.
    EXPECT_EQ(call.args[0], Address(gauge.root()));
    EXPECT_EQ(result, call.args[1]);
    EXPECT_EQ(result, 5u);  // the probe's five elements
}

TEST(Lifecycle, InstallHandsTheMouseListTheImageRecordPlusFour) {
    PanelHost host;
    Gauge& gauge = host.Load(ModulePath("probe_gauge"));
    auto* root = panel::As<StaticImageElement>(gauge.root());
    // The root's host image record is filled only by installing, so it must still be null here.
    ASSERT_EQ(root->host_image, nullptr);

    // The 77 is passed on as InstallElements' second argument, checked below.
    gauge.Install(77);
    ASSERT_NE(root->host_image, nullptr);
    EXPECT_THAT(ServiceNames(host), ElementsAre("InstallElements", "SetUpMouseList", "StartMouseList"));
    EXPECT_EQ(Call(host, "InstallElements").args[1], 77u);
    const panel::ServiceCall setup = Call(host, "SetUpMouseList");
    EXPECT_EQ(setup.args[0], Address(gauge.mouse_list()));
    EXPECT_EQ(setup.args[1], Address(&gauge.header()));
    // Read after InstallElements set it: a read before would give 0 + 4.
    EXPECT_EQ(setup.args[2], Address(root->host_image) + 4);
    EXPECT_TRUE(gauge.mouse_active());
}

TEST(Lifecycle, GaugeWithoutAreasStillMakesTheThreeMouseListCalls) {
    PanelHost host;
    // Even a gauge with no mouse areas must set up, start and end its mouse list exactly once each
    // across start, cycle and kill. The list must end before its elements are killed.
    Gauge& gauge = host.Load(ModulePath("bare_gauge"));
    gauge.Start();
    gauge.Cycle();
    gauge.Kill();
    auto names = ServiceNames(host);
    EXPECT_EQ(std::count(names.begin(), names.end(), "SetUpMouseList"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "StartMouseList"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "EndMouseList"), 1);
    EXPECT_LT(FirstCall(host, "EndMouseList"), FirstCall(host, "KillElements"));
}

TEST(Lifecycle, KillRunsTheGaugeWorkThenEndsTheMouseListThenKillsElements) {
    PanelHost host;
    Gauge& gauge = host.Load(ModulePath("probe_gauge"));
    gauge.Start();
    // Clearing after Start leaves only Kill's own calls, so their exact order can be asserted.
    host.ClearLogs();
    gauge.Kill();
    EXPECT_THAT(ServiceNames(host), ElementsAre("SendKeyEvent", "EndMouseList", "KillElements"));
    EXPECT_THAT(EventNumbers(host), ElementsAre(2003u));
    EXPECT_FALSE(gauge.mouse_active());
}

TEST(Lifecycle, InitialiseAndUpdateRunTheStandardCallFirst) {
    PanelHost host;
    Gauge& gauge = host.Load(ModulePath("probe_gauge"));
    // Install alone, not Start, so that Initialise's calls can be logged by themselves after the
    // clear.
    gauge.Install();
    host.ClearLogs();
    gauge.Initialise();
    EXPECT_THAT(ServiceNames(host), ElementsAre("InitialiseElements", "SendKeyEvent"));
    EXPECT_THAT(EventNumbers(host), ElementsAre(2001u));
}

TEST(Lifecycle, CycleRunsUpdateThenCallbacksInDrawingOrderThenGenerateAndDraw) {
    PanelHost host;
    Gauge& gauge = host.Load(ModulePath("probe_gauge"));
    gauge.Start();
    host.ClearLogs();
    gauge.Cycle();
    // Root, needle, icon, then the icon's child the bar, then the text with
    // slots 0 and 2 and its text callback.
    EXPECT_THAT(EventNumbers(host), ElementsAre(2002u, 3001u, 3005u, 3002u, 3003u, 3004u));
    auto names = ServiceNames(host);
    // UpdateElements must open the cycle, and the last two calls must be GenerateElements then
    // DrawElements, whatever the callbacks logged between them.
    EXPECT_EQ(names.front(), "UpdateElements");
    EXPECT_THAT(std::vector<std::string>(names.end() - 2, names.end()),
                ElementsAre("GenerateElements", "DrawElements"));
}

TEST(Lifecycle, TextBuffersStartEmptyStayPutAndAreReleasedAtKill) {
    PanelHost host;
    Gauge& gauge = host.Load(ModulePath("probe_gauge"));
    auto elements = panel::ElementsInOrder(gauge.root());
    // In drawing order the probe's text element is the fifth; the kind check guards that position.
    auto* text = panel::As<StringElement>(elements[4]);
    ASSERT_EQ(text->header.kind, StringKind);
    EXPECT_EQ(text->text, nullptr);

    gauge.Start();
    char* buffer = text->text;
    ASSERT_NE(buffer, nullptr);
    // The buffer holds max_chars characters plus a terminating NUL, so every index from 0 through
    // max_chars must start zero.
    for (uint32_t i = 0; i <= text->max_chars; ++i) EXPECT_EQ(buffer[i], '\0');

    // With 0x2E set to 12, one cycle must write "12" into the same buffer rather than a new one.
    host.variables().Set(0x2E, 12);
    gauge.Cycle();
    EXPECT_EQ(text->text, buffer);
    EXPECT_EQ(gauge.Text(elements[4]), "12");

    // Kill releases both the text buffer and the root's host image record.
    gauge.Kill();
    EXPECT_EQ(text->text, nullptr);
    EXPECT_EQ(panel::As<StaticImageElement>(gauge.root())->host_image, nullptr);
}

TEST(Lifecycle, KillThenStartAgainRunsAsBefore) {
    PanelHost host;
    Gauge& gauge = host.Load(ModulePath("probe_gauge"));
    gauge.Start();
    gauge.Cycle();
    gauge.Kill();
    // After Kill the mouse list has ended, so a click reaches no area.
    EXPECT_FALSE(gauge.Click(10, 10, panel::MouseButton::Primary).has_value());

    // Set before the restart: the needle reading 43.0 after one cycle shows the restarted gauge
    // reads the current variable. The click returning 1 shows its mouse list is live again.
    host.variables().Set(0x3D, 21.5);
    gauge.Start();
    gauge.Cycle();
    auto elements = panel::ElementsInOrder(gauge.root());
    EXPECT_EQ(gauge.ElementValue(elements[1]), 43.0);
    EXPECT_EQ(gauge.Click(10, 10, panel::MouseButton::Primary), 1);
}

TEST(Lifecycle, RoutinesOutOfOrderAreRefusedByTheHost) {
    PanelHost host;
    Gauge& gauge = host.Load(ModulePath("probe_gauge"));
    // Each routine needs its predecessor. Before Install, Cycle, Initialise and Kill all throw.
    // After Install, a second Install, a Cycle, or a Kill before Initialise throw too.
    EXPECT_THROW(gauge.Cycle(), std::logic_error);
    EXPECT_THROW(gauge.Initialise(), std::logic_error);
    EXPECT_THROW(gauge.Kill(), std::logic_error);
    gauge.Install();
    EXPECT_THROW(gauge.Install(), std::logic_error);
    EXPECT_THROW(gauge.Cycle(), std::logic_error);
    EXPECT_THROW(gauge.Kill(), std::logic_error);  // kill follows initialise
}

TEST(Loading, AModuleHoldsOneGaugeAndLoadsOnceAtATime) {
    PanelHost host;
    Gauge& first = host.Load(ModulePath("probe_gauge"));
    first.Start();
    PanelHost other;
    // While one host holds the module, a load by another host or by the same host fails with
    // LoadError. Only after Unload can the other host load and start it.
    EXPECT_THROW(other.Load(ModulePath("probe_gauge")), panel::LoadError);
    EXPECT_THROW(host.Load(ModulePath("probe_gauge")), panel::LoadError);
    first.Cycle();  // the running gauge is untouched
    host.Unload(first);
    EXPECT_NO_THROW(other.Load(ModulePath("probe_gauge")).Start());
}

TEST(Loading, ErrorsNameTheFileAndTheReason) {
    PanelHost host;
    struct Case {
        std::string path;
        std::string expected;
    };
    // One path that cannot be opened and one library that opens but lacks the Linkage export. Each
    // error must carry both the reason and the path.
    for (const Case& c : {Case{ModulePath("no_such_module"), "cannot load module"},
                          Case{LibraryPath("not_a_gauge"), "does not export Linkage"}}) {
        try {
            host.Load(c.path);
            ADD_FAILURE() << c.path << " loaded";
        } catch (const panel::LoadError& error) {
            EXPECT_THAT(error.what(), testing::HasSubstr(c.expected));
            EXPECT_THAT(error.what(), testing::HasSubstr(c.path));
        }
    }
    // Failed loads must leave no gauge registered on the host.
    EXPECT_TRUE(host.gauges().empty());
}

TEST(Loading, HostsOnTwoThreadsEachServeTheirOwnGauge) {
    // Two viewers in one process: while one host's gauge is in a callback,
    // the other's loads, cycles and returns on its own thread.
    auto work = [](const char* module) {
        PanelHost host;
        Gauge& gauge = host.Load(ModulePath(module));
        gauge.Start();
        for (int i = 0; i < 3000; ++i) gauge.Cycle();
        return host.calls().size();
    };
    // Each module is first run alone to get its call count. The threaded runs must match those
    // counts exactly, so any call logged on the wrong host would show as a difference.
    const size_t airspeed_alone = work("QAV_MetricOnly_US_450");
    const size_t fuel_alone = work("QAV_98_200L_Fuel_Quantity");
    size_t airspeed = 0, fuel = 0;
    std::thread first([&] { airspeed = work("QAV_MetricOnly_US_450"); });
    std::thread second([&] { fuel = work("QAV_98_200L_Fuel_Quantity"); });
    first.join();
    second.join();
    // Each host logged its own gauge's calls, no more and no fewer.
    EXPECT_EQ(airspeed, airspeed_alone);
    EXPECT_EQ(fuel, fuel_alone);
}

}  // namespace
