// The scenario language: what it runs, what it reports, and its errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "drawing/canvas.h"
#include "drawing/png_io.h"
#include "scenarios/scenario.h"
#include "test_support.h"

using testing::HasSubstr;

namespace fs = std::filesystem;

namespace {

// Each test's scenarios, snapshots and golden pictures live in a folder of
// its own, removed after it.
class Scenarios : public testing::Test {
protected:
    // The folder is emptied before it is made, so that files left by an earlier run which never
    // reached TearDown cannot pass for this test's scenarios, snapshots or golden pictures.
    void SetUp() override {
        folder_ = TestFolder("scenarios");
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    // Removal takes everything the test wrote, the snapshots subfolder and any golden folder
    // included.
    void TearDown() override { fs::remove_all(folder_); }

    std::string Write(const std::string& text) {
        // count_ gives each call its own name, scenario0.scn, scenario1.scn and so on, so a test
        // that writes several scenarios never overwrites one it may still run; the .scn ending is
        // what the error messages below are matched against.
        std::string path = (folder_ / ("scenario" + std::to_string(count_++) + ".scn")).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed to RunScenario.
        std::ofstream(path) << text;
        return path;
    }
    panel::ScenarioOptions Options() {
        panel::ScenarioOptions options;
        // Only the folder part of the path ModulePath gives for the name x is kept, everything
        // before its last '/'; with no '/' at all, rfind returns npos and substr keeps the whole
        // string.
        options.module_folder = ModulePath("x").substr(0, ModulePath("x").rfind('/'));
        // Snapshots go under the test's own folder, so TearDown removes them too.
        options.out_folder = (folder_ / "snapshots").string();
        return options;
    }
    // Tests that compare with golden pictures or move the snapshot folder change these options and
    // call RunScenario themselves.
    panel::ScenarioResult Run(const std::string& text) { return panel::RunScenario(Write(text), Options()); }

    fs::path folder_;
    // Counts the scenario files this test has written, for Write's names.
    int count_ = 0;
};

TEST_F(Scenarios, ExpectationsPassOrFailWithTheirLine) {
    auto result = Run(
        "# a comment line\n"
        "load QAV_MetricOnly_US_450\n"
        "set airspeed_knots 100\n"
        "cycle 2\n"
        "expect value AirspeedNeedle 185.2 0.001\n"
        "expect value #2 185.2 0.001   # by place in the tree\n"
        "expect value AirspeedNeedle 100\n"
        "expect shown AirspeedFaceIcon\n"
        "expect hidden AirspeedFaceIcon\n"
        "expect variable airspeed_knots 100\n"
        "expect no events\n"
        "expect event 65707\n");
    // Every expectation that ran counts as a check, passed or failed: the eight expect lines.
    EXPECT_EQ(result.checks, 8);
    ASSERT_EQ(result.failures.size(), 3u);
    EXPECT_THAT(result.failures[0], HasSubstr(".scn:7: expected value 100 of AirspeedNeedle, it is 185.2"));
    EXPECT_THAT(result.failures[1], HasSubstr(":9: expected AirspeedFaceIcon hidden, it is shown"));
    EXPECT_THAT(result.failures[2], HasSubstr(":12: expected event 65707"));
}

TEST_F(Scenarios, TextsClicksAndEventsOfTheRadio) {
    // Events are cleared before the second click so that the expect event after it can be met only
    // by that click, not by the one on area 27.
    auto result = Run(
        "registry clear\n"
        "bus 1 1\n"
        "set token_5 2\n"
        "set com_active 0x1800\n"
        "load ORIM_TR410\n"
        "cycle 2\n"
        "expect text ComActiveText \"118.00\"\n"
        "click area 27\n"
        "expect event 65707 0x1805\n"
        "cycle\n"
        "expect text ComActiveText \"118.05\"\n"
        "clear events\n"
        "click 2 40\n"
        "expect event 65707\n"
        "set token_5 5\n"
        "click area 13\n"
        "expect text MessageText \"SWAP REFUSED\"\n"
        "snapshot radio_scenario_test\n");
    // PrintToString shows every failure message if there is any.
    EXPECT_TRUE(result.failures.empty()) << testing::PrintToString(result.failures);
    // Five checks: the three expect text lines and the two expect event lines; registry, bus, set,
    // click, clear and snapshot lines are not counted.
    EXPECT_EQ(result.checks, 5);
    ASSERT_EQ(result.snapshots.size(), 1u);
    // The snapshot is read back to show it was written as a PNG of the radio's width.
    EXPECT_EQ(panel::ReadPng(result.snapshots[0]).width, 501);
}

// Each scenario stops at its first line that cannot run; the error names file and line, and is
// matched by substring so the folder part of the path does not matter.
TEST_F(Scenarios, ALineThatCannotRunStopsTheScenarioNamingIt) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"load QAV_MetricOnly_US_450\nfly away\n", ":2: unknown command 'fly'"},
        {"set speed 3\n", ":1: unknown variable 'speed'"},
        {"set airspeed_knots fast\n", ":1: 'fast' is not a number"},
        {"cycle\n", ":1: no module loaded yet"},
        {"load QAV_MetricOnly_US_450\nexpect text Nothing \"x\"\n", ":2: the gauge has no element 'Nothing'"},
        {"panel one.cfg\nexpect text Nothing \"x\"\n", ":2: no gauge of the panel has an element 'Nothing'"},
        {"load QAV_MetricOnly_US_450\nclick area 1\n", ":2: the gauge has no mouse area 1"},
        {"load QAV_MetricOnly_US_450\nexpect text #0 \"open\n", ":2: a quoted text has no closing quote"},
        {"load no_such_module\n", ":1: cannot load module"},
        {"load QAV_MetricOnly_US_450\ncycle 1 2\n", ":2: wrong number of words for 'cycle'"},
        {"load QAV_MetricOnly_US_450\nselect 1 2\n", ":2: wrong number of words for 'select'"},
        {"load QAV_MetricOnly_US_450\nclick 3 4 primary\n", ":2: the last word of a click may only be 'secondary'"},
        {"registry set 1\n", ":1: use 'registry clear' or 'registry set NAV COM'"},
        {"registry\n", ":1: use 'registry clear' or 'registry set NAV COM'"},
        {"load QAV_MetricOnly_US_450\nexpect\n", ":2: expect what?"},
        {"load QAV_MetricOnly_US_450\nexpect colour #0\n", ":2: unknown expectation 'colour'"},
        {"load QAV_MetricOnly_US_450\nexpect text #0\n", ":2: wrong number of words for 'expect text'"},
        {"set airspeed_knot 3\n", ":1: unknown variable 'airspeed_knot' (did you mean airspeed_knots?)"},
        // Counts within their limits, and values that can be what they name.
        {"load QAV_MetricOnly_US_450\ncycle -1\n", ":2: '-1' is not from 0 to 10000000"},
        {"load QAV_MetricOnly_US_450\ncycle 1e9\n", ":2: '1e9' is not from 0 to 10000000"},
        {"load QAV_MetricOnly_US_450\ncycle 10000001\n", ":2: '10000001' is not from 0 to 10000000"},
        {"load QAV_MetricOnly_US_450\ncycle 2.5\n", ":2: '2.5' is not a whole number"},
        {"registry set nan inf\n", ":1: 'nan' is not a code from 0 to 0xFFFFFFFF"},
        {"registry set 0x800 -1\n", ":1: '-1' is not a code from 0 to 0xFFFFFFFF"},
        {"registry set 0x800 0x100000000\n", ":1: '0x100000000' is not a code from 0 to 0xFFFFFFFF"},
        {"load QAV_MetricOnly_US_450\nclick nan 3\n", ":2: 'nan' is not a whole number"},
        {"load QAV_MetricOnly_US_450\nclick 3 inf\n", ":2: 'inf' is not a whole number"},
        {"load QAV_MetricOnly_US_450\nexpect event nan\n", ":2: 'nan' is not a code"},
        {"load QAV_MetricOnly_US_450\nexpect event next\n", ":2: 'next' is not a number"},
        {"load QAV_MetricOnly_US_450\ncycle two\n", ":2: 'two' is not a number"},
        // Snapshots stay in their folder.
        {"load QAV_MetricOnly_US_450\nsnapshot ../elsewhere/escaped\n", ":2: a snapshot name is a plain name"},
        {"load QAV_MetricOnly_US_450\nsnapshot sub/name\n", ":2: a snapshot name is a plain name"},
        {"load QAV_MetricOnly_US_450\nsnapshot ..\n", ":2: a snapshot name is a plain name"},
        {"load QAV_MetricOnly_US_450\nsnapshot /tmp/x\n", ":2: a snapshot name is a plain name"},
        // Time and motion.
        {"wait 1\n", ":1: no module loaded yet"},
        {"load QAV_MetricOnly_US_450\nwait -1\n", ":2: '-1' is not a time from 0 to 555555 seconds"},
        {"load QAV_MetricOnly_US_450\nwait 1e7\n", ":2: '1e7' is not a time from 0 to 555555 seconds"},
        {"load QAV_MetricOnly_US_450\nwait nan\n", ":2: 'nan' is not a time"},
        {"load QAV_MetricOnly_US_450\nwait soon\n", ":2: 'soon' is not a number"},
        {"load QAV_MetricOnly_US_450\nramp airspeed_knots 0 10\n", ":2: wrong number of words for 'ramp'"},
        {"load QAV_MetricOnly_US_450\nramp speed 0 10 1\n", ":2: unknown variable 'speed'"},
        {"load QAV_MetricOnly_US_450\nramp airspeed_knots 0 x 1\n", ":2: 'x' is not a number"},
        {"load QAV_MetricOnly_US_450\nramp airspeed_knots nan 1 1\n", ":2: a ramp runs between two finite numbers, not 'nan'"},
        {"load QAV_MetricOnly_US_450\nramp airspeed_knots 0 -inf 1\n", ":2: a ramp runs between two finite numbers, not '-inf'"},
        {"ramp airspeed_knots 0 10 1\n", ":1: no module loaded yet"},
        // Panels.
        {"panel no_such_panel.cfg\n", "no_such_panel.cfg: no such file"},
        {"panel x.cfg 1 2\n", ":1: wrong number of words for 'panel'"},
        {"panel x.cfg -1\n", ":1: '-1' is not from 0 to 9999"},
        // one.cfg: a panel of the airspeed gauge alone.
        {"panel one.cfg\nclick nan 3\n", ":2: 'nan' is not a coordinate from -1000000 to 1000000"},
        {"panel one.cfg\nclick 3 -inf\n", ":2: '-inf' is not a coordinate from -1000000 to 1000000"},
        {"panel one.cfg\nclick 2147483640 3\n", ":2: '2147483640' is not a coordinate from -1000000 to 1000000"},
    };
    std::ofstream(folder_ / "one.cfg") << "[Window00]\nsize_mm=200\ngauge00=QAV_MetricOnly_US_450!QAV_Airspeed_US_450, 0, 0\n";
    // Each case is its own scenario file, named by Write, and its result is checked for the
    // message alone.
    for (const Case& c : cases) {
        panel::ScenarioResult result = Run(c.text);
        // Printing the case's text tells which of the many cases failed.
        EXPECT_THAT(result.error, HasSubstr(c.message)) << c.text;
    }
}

// A module loaded after a panel takes its place, and a panel after a
// module takes the module's: each snapshot is of the one loaded last.
TEST_F(Scenarios, WhatIsLoadedLastIsWhatRuns) {
    std::ofstream(folder_ / "one.cfg") << "[Window00]\nsize_mm=200\ngauge00=QAV_MetricOnly_US_450!QAV_Airspeed_US_450, 0, 0\n";
    // The panel, the gauge alone and the panel again, each followed by a snapshot of whatever was
    // loaded last.
    auto result = Run(
        "panel one.cfg\nsnapshot panel_first\n"
        "load QAV_MetricOnly_US_450\nsnapshot gauge_alone\n"
        "panel one.cfg\nsnapshot panel_again\n");
    // Asserted so that the three snapshot paths below are there to be read.
    ASSERT_TRUE(result.error.empty()) << result.error;
    ASSERT_EQ(result.snapshots.size(), 3u);
    int widths[3];
    for (int i = 0; i < 3; ++i) widths[i] = panel::ReadPng(result.snapshots[i]).width;
    // The panel's snapshots are 200 wide and the gauge's 150, so each width tells which of the two
    // made the picture.
    EXPECT_EQ(widths[0], 200);
    EXPECT_EQ(widths[1], 150);
    EXPECT_EQ(widths[2], 200);
}

// Every command, and every expectation, with one word too few or too many.
// kill stops the gauges and start runs them again, reading the variables
// afresh; a killed gauge is not cycled.
TEST_F(Scenarios, KillStopsTheGaugesAndStartRunsThemAgain) {
    const std::string before =
        "load QAV_MetricOnly_US_450\n"
        "set airspeed_knots 100\n"
        "cycle 2\n"
        "kill\n"
        "set airspeed_knots 50\n";
    auto started = Run(before + "start\ncycle 2\nexpect value AirspeedNeedle 92.6 0.001\n");
    EXPECT_EQ(started.error, "");
    // One check, for the single expect line, and it passes.
    EXPECT_EQ(started.checks, 1);
    EXPECT_THAT(started.failures, testing::IsEmpty());
    auto killed = Run(before + "cycle\n");
    EXPECT_THAT(killed.error, HasSubstr(":6: gauge QAV_Airspeed_US_450 is not running"));
}

TEST_F(Scenarios, EachCommandTakesItsNumberOfWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"load", "load"},
        {"load a b", "load"},
        {"panel", "panel"},
        {"set airspeed_knots", "set"},
        {"set airspeed_knots 1 2", "set"},
        {"cycle 1 2", "cycle"},
        {"wait", "wait"},
        {"wait 1 2", "wait"},
        {"ramp airspeed_knots 0 1", "ramp"},
        {"ramp airspeed_knots 0 1 1 2", "ramp"},
        {"click 1", "click"},
        {"click 1 2 secondary 3", "click"},
        {"bus 1", "bus"},
        {"bus 1 2 3 4", "bus"},
        {"registry set 1 2 3", "registry"},
        {"select", "select"},
        {"kill now", "kill"},
        {"start now", "start"},
        {"snapshot", "snapshot"},
        {"snapshot a b", "snapshot"},
        {"clear", "clear"},
        {"clear events now", "clear"},
        {"expect value AirspeedNeedle 1 2 3", "expect"},
        {"expect text #0", "expect text"},
        {"expect text #0 \"a\" b", "expect text"},
        {"expect shown", "expect shown"},
        {"expect shown #0 now", "expect shown"},
        {"expect hidden", "expect hidden"},
        {"expect hidden #0 now", "expect hidden"},
        {"expect value #0", "expect value"},
        {"expect event", "expect event"},
        {"expect event 1 2 3", "expect event"},
        {"expect no", "expect no"},
        {"expect no events now", "expect no"},
        {"expect variable airspeed_knots", "expect variable"},
        {"expect variable airspeed_knots 1 2", "expect variable"},
    };
    // Structured bindings take the scenario line and the name its error must give.
    for (const auto& [line, command] : cases) {
        auto result = Run(std::string("load QAV_MetricOnly_US_450\n") + line + "\n");
        // The line is printed with a failure so that the case can be found.
        EXPECT_THAT(result.error, HasSubstr(std::string(":2: wrong number of words for '") + command + "'")) << line;
    }
}

// The ends of each range are values like any other.
TEST_F(Scenarios, ValuesAtTheEndsOfTheirRangesAreTaken) {
    // The same one-gauge panel as above, so clicks at the limits are tried on a panel and on a
    // gauge alone.
    std::ofstream(folder_ / "one.cfg") << "[Window00]\nsize_mm=200\ngauge00=QAV_MetricOnly_US_450!QAV_Airspeed_US_450, 0, 0\n";
    // Each range's end is used exactly: 0xFFFFFFFF as either code, the coordinates 1000000 and
    // -1000000 in both orders, a secondary click, and zero for wait and cycle.
    for (const char* text : {"registry set 0xFFFFFFFF 0\n", "registry set 0 0xFFFFFFFF\n",
                             "panel one.cfg\nclick 1000000 -1000000\nclick -1000000 1000000 secondary\n",
                             "load QAV_MetricOnly_US_450\nclick 1000000 -1000000\nwait 0\ncycle 0\n"}) {
        auto result = Run(text);
        // Printing the text names the scenario whose error was not empty.
        EXPECT_EQ(result.error, "") << text;
    }
}

TEST_F(Scenarios, WhatWasFoundBeforeALineThatCannotRunIsKept) {
    auto result = Run(
        "load QAV_MetricOnly_US_450\n"
        "expect variable airspeed_knots 5\n"
        "fly away\n"
        "expect variable airspeed_knots 6\n");
    // The failure found before the error is kept alongside it.
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_THAT(result.failures[0], HasSubstr(":2: expected variable airspeed_knots 5"));
    EXPECT_THAT(result.error, HasSubstr(":3: unknown command 'fly'"));
    EXPECT_EQ(result.checks, 1);
}

TEST_F(Scenarios, OnlyARegularFileIsAScenario) {
    // Default options are enough: each path is turned away as not a scenario file.
    panel::ScenarioOptions options;
    // A folder, a device that never ends, and a file that does not exist; none is a regular file.
    for (std::string path : {folder_.string(), std::string("/dev/zero"), (folder_ / "no_such.scn").string()}) {
#if defined(_WIN32)
        // There is no /dev/zero on Windows.
        if (path == "/dev/zero") continue;
#endif
        auto result = panel::RunScenario(path, options);
        EXPECT_THAT(result.error, HasSubstr("not a scenario file")) << path;
        // Nothing is checked in a file that is refused.
        EXPECT_EQ(result.checks, 0);
    }
}

TEST_F(Scenarios, SnapshotsAreComparedWithTheirGoldenPictures) {
    std::string golden = (folder_ / "golden").string();
    fs::create_directories(golden);
    // A 150 by 150 canvas with nothing drawn on it, written as the golden picture the snapshot
    // golden_probe is compared with.
    panel::Canvas wrong(150, 150);
    panel::WritePng(wrong, golden + "/golden_probe.png");
    panel::ScenarioOptions options = Options();
    options.golden_folder = golden;
    std::string path = Write("load QAV_MetricOnly_US_450\ncycle\nsnapshot golden_probe\n");
    auto result = panel::RunScenario(path, options);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_THAT(result.failures[0], HasSubstr(":3: snapshot golden_probe differs from"));

    // With update_golden the snapshot becomes the new golden picture; that run's result is not
    // checked, and the next run, comparing again, must find no difference.
    options.update_golden = true;
    panel::RunScenario(path, options);
    options.update_golden = false;
    EXPECT_TRUE(panel::RunScenario(path, options).failures.empty());

    // Renewing never writes over a file that was read: a scenario that
    // lies in the golden folder under a snapshot's name stays as it is.
    std::string scenario = golden + "/scn.png";
    std::ofstream(scenario) << "load QAV_MetricOnly_US_450\ncycle\nsnapshot scn\n";
    options.update_golden = true;
    auto renewed = panel::RunScenario(scenario, options);
    options.update_golden = false;
    // The run ends in an error naming the file instead of renewing it.
    EXPECT_THAT(renewed.error, HasSubstr("will not write " + scenario + ": it is one of the files read"));
    std::ifstream kept(scenario);
    // The file's whole text is read back and must be just what was written.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "load QAV_MetricOnly_US_450\ncycle\nsnapshot scn\n");
}

TEST_F(Scenarios, TheSnapshotFolderIsMadeWhenMissing) {
    panel::ScenarioOptions options = Options();
    std::string text = "load QAV_MetricOnly_US_450\ncycle\nsnapshot first\n";
    // Two levels of folder that do not exist yet.
    options.out_folder = (folder_ / "new" / "deeper").string();
    auto result = panel::RunScenario(Write(text), options);
    EXPECT_EQ(result.error, "");
    // The snapshot named first lands in the new folder as first.png.
    EXPECT_TRUE(fs::is_regular_file(folder_ / "new" / "deeper" / "first.png"));
    // A file where the folder should be is not replaced.
    std::ofstream(folder_ / "taken") << "mine";
    // Now the snapshot folder's path is taken by a regular file.
    options.out_folder = (folder_ / "taken").string();
    result = panel::RunScenario(Write(text), options);
    EXPECT_THAT(result.error, HasSubstr(":3: cannot make the folder " + options.out_folder));
    EXPECT_TRUE(fs::is_regular_file(folder_ / "taken"));
}

TEST_F(Scenarios, OneChangedDigitFailsItsSnapshot) {
    std::string golden = (folder_ / "golden").string();
    fs::create_directories(golden);
    panel::ScenarioOptions options = Options();
    options.golden_folder = golden;
    // Each call writes a new scenario file, the radio with only its com_active value changed.
    auto radio = [&](const char* com_active) {
        return Write(std::string("registry clear\nbus 1 1\nset token_5 2\nset com_active ") + com_active +
                     "\nload ORIM_TR410\ncycle 2\nsnapshot radio_digit\n");
    };
    // The first run makes the golden picture radio_digit; the second must match it.
    options.update_golden = true;
    panel::RunScenario(radio("0x1805"), options);
    options.update_golden = false;
    EXPECT_TRUE(panel::RunScenario(radio("0x1805"), options).failures.empty());
    // 118.05 against 118.06: the last digit alone.
    auto result = panel::RunScenario(radio("0x1806"), options);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_THAT(result.failures[0], HasSubstr("snapshot radio_digit differs"));
}

// Cycles are counted over the whole scenario, and "wait 0" runs none, so the load by itself runs
// no cycle.
TEST_F(Scenarios, WaitAndRampRunTheirCyclesAtEighteenASecond) {
    // A ramp ends at TO after its cycles (its even steps show in the
    // animation test, a frame for each).
    struct Case {
        const char* lines;
        int cycles;    // cycles run
        double knots;  // the variable at the end
    };
    // Counts are the seconds times 18 for waits and ramps alike, 1 second giving 18 and 0.5 giving
    // 9; a wait leaves the variable at its starting 0.
    const Case cases[] = {
        {"wait 1\n", 18, 0},
        {"wait 0.5\n", 9, 0},
        {"wait 0\n", 0, 0},
        {"wait 0.03\n", 1, 0},  // 0.54 cycles, rounded
        {"ramp airspeed_knots 0 90 1\n", 18, 90},
        {"ramp airspeed_knots 100 50 0.5\n", 9, 50},
        {"ramp airspeed_knots 0 90 0\n", 1, 90},  // at least one step, at TO
        // FROM + (TO - FROM) would end at -0.8999999999999999.
        {"ramp airspeed_knots -3 -0.9 1\n", 18, -0.9},
        // TO - FROM would overflow: the ramp would start at NaN and end at
        // minus infinity.
        {"ramp airspeed_knots 1e308 -1e308 1\n", 18, -1e308},
    };
    for (const Case& c : cases) {
        // std::to_string writes six decimals, so 90 becomes "90.000000" and -1e308 a long run of
        // digits; the expectation has to read these as numbers, and with no tolerance given the
        // ramp's end must come out exact.
        auto result = Run(std::string("load QAV_MetricOnly_US_450\n") + c.lines +
                          "expect variable airspeed_knots " + std::to_string(c.knots) + "\n");
        EXPECT_TRUE(result.error.empty()) << c.lines << result.error;
        EXPECT_TRUE(result.failures.empty()) << c.lines << testing::PrintToString(result.failures);
        // The cycles of the whole scenario, load included.
        EXPECT_EQ(result.cycles, c.cycles) << c.lines;
    }
}

TEST(PictureDifference, CountsPixelsBeyondTheTolerance) {
    // Two 10 by 10 canvases, a hundred pixels each, so one pixel is a hundredth.
    panel::Canvas a(10, 10), b(10, 10);
    EXPECT_EQ(panel::PictureDifference(a, b), 0.0);
    // A change of 24 in one channel is within the tolerance and counts as no difference.
    b.Set(1, 1, {24, 0, 0});
    EXPECT_EQ(panel::PictureDifference(a, b), 0.0);
    // A change of 25 counts: one pixel in 100 gives 0.01, the earlier pixel still not counted.
    b.Set(2, 2, {0, 0, 25});
    EXPECT_DOUBLE_EQ(panel::PictureDifference(a, b), 0.01);
    // Canvases of different sizes differ wholly.
    EXPECT_EQ(panel::PictureDifference(a, panel::Canvas(10, 11)), 1.0);
}

}  // namespace
