// Whole panels: the panel file as the simulator reads it, the window laid
// out from it, its gauges drawn at their boxes and reached by clicks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>

#include "core/element_tree.h"
#include "ours/element_names.h"
#include "core/radio_environment.h"
#include "drawing/renderer.h"
#include "drawing/text_renderer.h"
#include "panels/loaded_panel.h"
#include "panels/panel_file.h"
#include "panels/panel_inspect.h"
#include "panels/panel_edit.h"
#include "panels/panel_layout.h"
#include "panels/panel_picture.h"
#include "panels/panel_screen.h"
#include "test_support.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace fs = std::filesystem;

namespace {

std::string ModuleFolder() {
    std::string path = ModulePath("x");
    return path.substr(0, path.rfind('/'));
}

std::vector<std::string> Texts(const std::vector<panel::PanelProblem>& problems) {
    std::vector<std::string> texts;
    for (const auto& problem : problems) texts.push_back(problem.text);
    return texts;
}

class Panels : public testing::Test {
protected:
    void SetUp() override {
        folder_ = TestFolder("panel");
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string WritePanel(const std::string& text, const std::string& name = "panel.cfg") {
        std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    panel::PanelSetup GaugesHere() {
        panel::PanelSetup setup;
        setup.gauges_folder = ModuleFolder();
        return setup;
    }
    // The example aircraft's panel, as the README shows it.
    panel::PanelLayout ExamplePanel() {
        return panel::LayOutPanel(panel::ReadPanelFile(SourcePath("examples/sim/Aircraft/Demo/Panel/panel.cfg")), 0,
                                  GaugesHere());
    }
    panel::PanelLayout LayOut(const std::string& text) {
        return panel::LayOutPanel(panel::ReadPanelFile(WritePanel(text)), 0, GaugesHere());
    }
    // Every problem of the panel, one a line: those that leave no picture
    // to draw, or those of a window shown with placeholders.
    std::string LayOutError(const std::string& text) {
        try {
            panel::PanelHost host;
            panel::LoadedPanel loaded(host, LayOut(text));
            return panel::ProblemText(loaded.problems());
        } catch (const panel::PanelError& error) {
            return error.what();
        }
    }

    fs::path folder_;
};

TEST(PanelFile, EveryFormOfLineIsReadAsTheSimulatorReadsIt) {
    panel::PanelFile file = panel::ParsePanelText(
        "// a comment\r\n"
        "; another\n"
        "[window titles]\n"
        "Window00 = Main Panel\n"
        "WINDOW01=Radio Stack   // a trailing comment\n"
        "\n"
        "[WINDOW01]\n"
        "size_mm = 300\n"
        "gauge00 = ORIM_TR410 ! ORIM_TR410 , 1 , 2\n"
        "[Window00]\n"
        "FILE = Panel.BMP\n"
        "Size_MM=640, 480\n"
        "position=7\n"
        "gauge02=B!Second, 10.5, -20, 30\n"
        "gauge1=A!First,0,0,40,50\n"
        "gauge03=C!Third, 1, 2, 3, 4, extra, more\n"
        "window_size_ratio=1.000\n"
        "[Views]\n"
        "VIEW_FORWARD_DIR=0.000, 0.000, 0.000\n"
        "a line without a key\n",
        "panel.cfg");
    EXPECT_THAT(Texts(file.errors), ElementsAre());
    ASSERT_EQ(file.windows.size(), 2u);
    const panel::PanelWindowSection& main = *file.Window(0);
    EXPECT_EQ(main.title, "Main Panel");
    EXPECT_EQ(main.background, "Panel.BMP");
    EXPECT_EQ(main.background_line, 11);
    EXPECT_EQ(main.width, 640.0);
    EXPECT_EQ(main.height, 480.0);
    // In the order of NN, whatever the order of the lines.
    ASSERT_EQ(main.gauges.size(), 3u);
    EXPECT_EQ(main.gauges[0].module, "A");
    EXPECT_EQ(main.gauges[0].name, "First");
    EXPECT_EQ(main.gauges[0].width, 40.0);
    EXPECT_EQ(main.gauges[0].height, 50.0);
    EXPECT_EQ(main.gauges[0].line, 15);
    EXPECT_EQ(main.gauges[1].module, "B");
    EXPECT_EQ(main.gauges[1].x, 10.5);
    EXPECT_EQ(main.gauges[1].y, -20.0);
    EXPECT_EQ(main.gauges[1].width, 30.0);
    EXPECT_FALSE(main.gauges[1].height);
    EXPECT_EQ(main.gauges[2].number, 3);
    const panel::PanelWindowSection& radio = *file.Window(1);
    EXPECT_EQ(radio.title, "Radio Stack");
    EXPECT_EQ(radio.width, 300.0);
    EXPECT_FALSE(radio.height);
    ASSERT_EQ(radio.gauges.size(), 1u);
    EXPECT_EQ(radio.gauges[0].module, "ORIM_TR410");
    EXPECT_EQ(radio.gauges[0].name, "ORIM_TR410");
    EXPECT_FALSE(radio.gauges[0].width);
    // Kept, never fatal.
    std::vector<std::string> kept;
    for (const auto& key : file.unused) kept.push_back(std::to_string(key.line) + " " + key.key + "=" + key.value);
    EXPECT_EQ(main.position, 7);
    EXPECT_FALSE(main.visible);
    EXPECT_THAT(kept, ElementsAre("16 gauge03 (after W, H)=extra, more", "17 window_size_ratio=1.000",
                                  "19 VIEW_FORWARD_DIR=0.000, 0.000, 0.000", "20 a line without a key="));
}

TEST(PanelFile, MistakesAreListedWithTheirLines) {
    struct Case {
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"gauge00=A!G, x, 2", "panel.cfg:3: bad number 'x' for X"},
        {"gauge00=A!G, 1, 2e", "panel.cfg:3: bad number '2e' for Y"},
        {"gauge00=A!G, 1, 2, 0", "panel.cfg:3: the width must be above 0, not '0'"},
        {"gauge00=A!G, 1, 2, 5, -1", "panel.cfg:3: the height must be above 0, not '-1'"},
        {"gauge00=A!G, 1, 2, nan", "panel.cfg:3: bad number 'nan' for the width"},
        {"gauge00=A, 1, 2", "panel.cfg:3: gauge00 takes MODULE!GAUGE, X, Y[, W[, H]], not 'A, 1, 2'"},
        {"gauge00=A!G, 1", "panel.cfg:3: gauge00 takes MODULE!GAUGE, X, Y[, W[, H]]"},
        {"gauge00=!G, 1, 2", "panel.cfg:3: gauge00 names no module or no gauge in '!G'"},
        // A module is a plain name, never a path out of the module folders.
        {"gauge00=../Evil/x!G, 1, 2", "panel.cfg:3: a module is named by its plain file name, found in the Gauges "
                                      "folder; not '../Evil/x'"},
        {"gauge00=/tmp/x!G, 1, 2", "panel.cfg:3: a module is named by its plain file name"},
        {"gauge00=..\\Evil\\x!G, 1, 2", "panel.cfg:3: a module is named by its plain file name"},
        {"gauge00=C:\\x!G, 1, 2", "panel.cfg:3: a module is named by its plain file name"},
        {"gauge00=C:x!G, 1, 2", "panel.cfg:3: a module is named by its plain file name"},
        {"gauge00=..!G, 1, 2", "panel.cfg:3: a module is named by its plain file name"},
        {"gauge00=.!G, 1, 2", "panel.cfg:3: a module is named by its plain file name"},
        {"gauge00=a\tb!G, 1, 2", "panel.cfg:3: a module is named by its plain file name"},
        {"size_mm=wide", "panel.cfg:3: bad number 'wide' for the width"},
        {"position=9", "panel.cfg:3: position takes a cell from 0 to 8 (left, centre and right, top to bottom), not '9'"},
        {"position=1.5", "panel.cfg:3: position takes a cell from 0 to 8"},
        {"visible=yes", "panel.cfg:3: visible takes 0 or 1, not 'yes'"},
        {"size_mm=1,2,3", "panel.cfg:3: size_mm takes W or W,H, not '1,2,3'"},
        {"size_mm=640,0", "panel.cfg:3: the height must be above 0, not '0'"},
        {"[Window01", "panel.cfg:3: a section name needs its closing ']'"},
        {"gauge00=A!G, 1, 2\ngauge0=B!G, 1, 2",
         "panel.cfg:4: gauge0 is given twice (first on line 3): the simulator shows line 3's gauge, not this one"},
        {"gauge00=A!G, 1, 2\ngauge01=a!g, 5, 6",
         "panel.cfg:4: a!g is placed twice in [Window00] (first on line 3): a gauge's records are its module's own "
         "static data, so it can stand only once"},
    };
    for (const Case& c : cases) {
        panel::PanelFile file = panel::ParsePanelText(std::string("[Window00]\nsize_mm=100\n") + c.line + "\n", "panel.cfg");
        ASSERT_EQ(file.errors.size(), 1u) << c.line;
        EXPECT_THAT(file.errors[0].text, HasSubstr(c.error));
    }
    // The longest plain name is taken, one more is not, and the message
    // does not repeat all of it.
    std::string longest(200, 'm');
    EXPECT_THAT(Texts(panel::ParsePanelText("[Window00]\ngauge00=" + longest + "!G, 1, 2\n", "p").errors), ElementsAre());
    EXPECT_THAT(Texts(panel::ParsePanelText("[Window00]\ngauge00=" + longest + "m!G, 1, 2\n", "p").errors),
                ElementsAre(HasSubstr("not '" + std::string(60, 'm') + "...'")));
    // A file with no window is no panel, whatever else it holds; a
    // byte-order mark is read past.
    for (const char* text : {"", "\x7f\x45\x4c\x46\x01\x01\x01\x00\n\x03\xff\n", "[Window Titles]\nWindow00=Main\n"})
        EXPECT_THAT(Texts(panel::ParsePanelText(text, "p").errors), ElementsAre("p: no [WindowNN] section: not a panel file"));
    EXPECT_THAT(Texts(panel::ParsePanelText("\xEF\xBB\xBF[Window00]\nsize_mm=100\n", "p").errors), ElementsAre());
    EXPECT_EQ(panel::ParsePanelText("\xEF\xBB\xBF[Window00]\nsize_mm=100\n", "p").windows.size(), 1u);
    // When the file names its windows, each name has its section and each
    // section its name.
    EXPECT_THAT(Texts(panel::ParsePanelText("[Window Titles]\nWindow00=Main\nWindow02=Radio\n"
                                            "[Window00]\nsize_mm=100\n[Window01]\nsize_mm=50\n", "p").errors),
                ElementsAre("p:3: [Window Titles] names Window02, which has no section",
                            "p:6: [Window01] has no title in [Window Titles]"));
    // Found after the file was read, they still stand in line order among
    // the others.
    EXPECT_THAT(Texts(panel::ParsePanelText("[Window00]\nsize_mm=wide\n[Window Titles]\nWindow01=Gone\n", "p").errors),
                ElementsAre("p:1: [Window00] has no title in [Window Titles]", "p:2: bad number 'wide' for the width",
                            "p:4: [Window Titles] names Window01, which has no section"));
    // The same module in two windows is two panels' business, and several
    // gauges of one module in one window are normal: allowed.
    EXPECT_THAT(Texts(panel::ParsePanelText("[Window00]\ngauge00=A!G,1,2\n[Window01]\ngauge00=A!G,1,2\n", "p").errors),
                ElementsAre());
    EXPECT_THAT(Texts(panel::ParsePanelText("[Window00]\ngauge00=A!G,1,2\ngauge01=A!H,1,2\ngauge02=a!K,1,2\n", "p").errors),
                ElementsAre());
    // Every mistake is listed, in line order.
    panel::PanelFile file = panel::ParsePanelText("[Window00]\ngauge00=A!G, x, 2\nsize_mm=0\ngauge01=B!G, 1, y\n", "p");
    EXPECT_THAT(Texts(file.errors), ElementsAre(HasSubstr("p:2:"), HasSubstr("p:3:"), HasSubstr("p:4:")));
}

TEST_F(Panels, TheBackgroundIsFoundWhateverItsCaseAndItsBlackIsSky) {
    for (int bits : {8, 24}) {
        WriteBmp((folder_ / "back.bmp").string(), 40, 30, bits, {90, 80, 70}, 4);
        panel::PanelSetup setup = GaugesHere();
        setup.sky = {1, 2, 3};
        panel::PanelLayout layout = panel::LayOutPanel(
            panel::ReadPanelFile(WritePanel("[Window00]\nfile=BACK.Bmp\n")), 0, setup);
        EXPECT_EQ(layout.width, 40);  // the background's own size, without size_mm
        EXPECT_EQ(layout.height, 30);
        EXPECT_EQ(layout.background.At(0, 0), (panel::Rgb{1, 2, 3})) << bits;
        EXPECT_EQ(layout.background.At(3, 3), (panel::Rgb{1, 2, 3})) << bits;
        EXPECT_EQ(layout.background.At(4, 0), (panel::Rgb{90, 80, 70})) << bits;
        EXPECT_EQ(layout.background.At(39, 29), (panel::Rgb{90, 80, 70})) << bits;
    }
    // size_mm=W keeps the background's shape; W,H stretches it.
    EXPECT_EQ(LayOut("[Window00]\nfile=back.bmp\nsize_mm=80\n").height, 60);
    EXPECT_EQ(LayOut("[Window00]\nfile=back.bmp\nsize_mm=80,20\n").height, 20);
}

// A background stretched to the window's design size when either side
// differs: its black hole at the top left grows with it.
TEST_F(Panels, ABackgroundIsStretchedWhenEitherSideDiffers) {
    WriteBmp((folder_ / "back.bmp").string(), 40, 30, 24, {90, 80, 70}, 4);
    struct Row {
        const char* size;
        int width, height;
        int x, y;  // a pixel of the stretched hole outside the unstretched one
    };
    const Row rows[] = {{"40,60", 40, 60, 1, 6}, {"80,30", 80, 30, 6, 1}, {"80,60", 80, 60, 6, 6}};
    for (const Row& row : rows) {
        panel::PanelSetup setup = GaugesHere();
        setup.sky = {1, 2, 3};
        panel::PanelHost host;
        panel::LoadedPanel loaded(host, panel::LayOutPanel(panel::ReadPanelFile(WritePanel(
                                                               std::string("[Window00]\nfile=back.bmp\nsize_mm=") +
                                                               row.size + "\n")),
                                                           0, setup));
        const panel::Canvas& drawn = loaded.Draw();
        ASSERT_EQ(drawn.width, row.width) << row.size;
        ASSERT_EQ(drawn.height, row.height) << row.size;
        // The sky of the hole, darkened a little by the resampler's ringing
        // near its edge; unstretched, the background's own colour.
        EXPECT_LT(drawn.At(row.x, row.y).r, 10) << row.size;
        EXPECT_EQ(drawn.At(row.width - 1, row.height - 1), (panel::Rgb{90, 80, 70})) << row.size;
    }
}

// Only a file that begins as a Windows bitmap is read as one; either
// letter wrong is enough to refuse it.
TEST_F(Panels, ABackgroundMustBeginAsAWindowsBitmap) {
    WriteBmp((folder_ / "good.bmp").string(), 8, 8, 24, {90, 80, 70}, 0);
    std::ifstream in(folder_ / "good.bmp", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    for (const char* start : {"XM", "BX"}) {
        std::string damaged = bytes;
        damaged.replace(0, 2, start);
        std::ofstream(folder_ / "back.bmp", std::ios::binary) << damaged;
        EXPECT_THAT(LayOutError("[Window00]\nfile=back.bmp\nsize_mm=8,8\n"), HasSubstr("not a Windows bitmap")) << start;
    }
}

// A bitmap with the old 12-byte header is shorter than the newer header
// alone: its size is checked without reading past its end (the sanitizer
// build would stop on such a read), and it is shown.
TEST_F(Panels, ABitmapWithTheOldShortHeaderIsReadWithoutReadingPastIt) {
    const uint8_t file[26] = {'B', 'M', 26, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0,  // file header: size 26, pixels at 26
                              12, 0, 0, 0, 2, 0, 2, 0, 1, 0, 24, 0};           // core header: 2 x 2, 24 bits
    std::ofstream(folder_ / "old.bmp", std::ios::binary).write(reinterpret_cast<const char*>(file), sizeof file);
    panel::PanelLayout layout = LayOut("[Window00]\nfile=old.bmp\n");
    EXPECT_EQ(layout.width, 2);
    EXPECT_EQ(layout.height, 2);
    EXPECT_THAT(Texts(layout.problems), testing::IsEmpty());
}

// What `inspect --panel` says of each gauge's box: the gauges it overlaps
// (boxes that share an area, not those that only touch or lie side by
// side), whether it reaches past the window on any side, and where the
// modules were looked for.
TEST_F(Panels, InspectNamesOverlapsAndBoxesPastTheWindow) {
    struct Row {
        std::string airspeed, fuel;  // "X, Y" of each (both 150 x 150)
        bool overlap;
        bool airspeed_past;
    };
    const Row rows[] = {
        {"0, 0", "100, 100", true, false},
        {"0, 0", "150, 0", false, false},     // side by side, touching
        {"0, 0", "0, 150", false, false},     // one above the other, touching
        {"0, 0", "100, 200", false, false},   // overlapping columns, rows apart
        {"0, 200", "100, 0", false, false},   // and the other way round
        {"200, 0", "0, 100", false, false},   // overlapping rows, columns apart
        {"-10, 20", "300, 0", false, true},   // left of the window
        {"20, -10", "300, 0", false, true},   // above it
        {"460, 20", "300, 200", false, true}, // past its right side
        {"20, 260", "300, 0", false, true},   // past its bottom
    };
    for (const Row& row : rows) {
        std::string path = WritePanel("[Window00]\nsize_mm=600,400\ngauge00=QAV_MetricOnly_US_450!QAV_Airspeed_US_450, " +
                                      row.airspeed + "\ngauge01=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity, " +
                                      row.fuel + "\n");
        std::ostringstream out;
        panel::InspectPanel(panel::ReadPanelFile(path), GaugesHere(), std::nullopt, out);
        std::string said = out.str();
        std::string airspeed = said.substr(said.find("gauge00"), said.find("gauge01") - said.find("gauge00"));
        std::string fuel = said.substr(said.find("gauge01"));
        EXPECT_EQ(airspeed.find("overlaps QAV_98_200L_Fuel_Quantity") != std::string::npos, row.overlap)
            << row.airspeed << " / " << row.fuel << ":\n" << said;
        EXPECT_EQ(fuel.find("overlaps QAV_Airspeed_US_450") != std::string::npos, row.overlap)
            << row.airspeed << " / " << row.fuel << ":\n" << said;
        EXPECT_EQ(airspeed.find("(reaches past the window's 600 x 400)") != std::string::npos, row.airspeed_past)
            << row.airspeed << ":\n" << said;
        EXPECT_THAT(said, HasSubstr("modules looked for in " + fs::path(ModuleFolder()).make_preferred().string() + "\n"));
    }
}

// A gauge's box from its line: its natural size without a width, the
// width with the gauge's shape kept, or the width and the height given.
TEST(PanelBoxes, AGaugesBoxIsWhatItsLineGives) {
    struct Row {
        std::optional<double> width, height;
        int natural_width, natural_height;
        double box_width, box_height;
    };
    const Row rows[] = {
        {std::nullopt, std::nullopt, 150, 120, 150, 120},
        {300, std::nullopt, 150, 120, 300, 240},
        {300, 50, 150, 120, 300, 50},
        {75, std::nullopt, 501, 157, 75, 75.0 * 157 / 501},
        {3, std::nullopt, 1, 40, 3, 120},  // a gauge one pixel wide
    };
    for (const Row& row : rows) {
        panel::PanelGaugeLine line;
        line.x = 10, line.y = 20, line.width = row.width, line.height = row.height;
        panel::PanelBox box = panel::BoxOf(line, row.natural_width, row.natural_height);
        EXPECT_EQ(box.x, 10);
        EXPECT_EQ(box.y, 20);
        EXPECT_DOUBLE_EQ(box.width, row.box_width) << row.natural_width;
        EXPECT_DOUBLE_EQ(box.height, row.box_height) << row.natural_width;
    }
}

// The picture of a window at a scale: at least one pixel and at most 8192
// a side, each side rounded.
TEST_F(Panels, APictureOfAWindowIsOneTo8192PixelsASide) {
    struct Row {
        const char* size;
        double scale;
        const char* drawn;  // "drawn W x H", or what the refusal says
    };
    const Row rows[] = {
        {"1,1", 1.0, "drawn 1 x 1"},
        {"3,2", 0.5, "drawn 2 x 1"},
        {"1,3", 0.99, "would be 0.99 x 2.97 pixels; at least 1"},
        {"3,1", 0.99, "would be 2.97 x 0.99 pixels; at least 1"},
        {"4096,1", 2.0, "drawn 8192 x 2"},
        {"4096,1", 2.001, "would be 8196.1 x 2.001 pixels; at least 1 and at most 8192 a side"},
        {"1,4096", 2.0, "drawn 2 x 8192"},
        {"1,4096", 2.001, "would be 2.001 x 8196.1 pixels"},
    };
    for (const Row& row : rows) {
        panel::PanelHost host;
        panel::LoadedPanel loaded(host, LayOut(std::string("[Window00]\nsize_mm=") + row.size + "\n"));
        std::string drawn;
        try {
            const panel::Canvas& picture = loaded.Draw(row.scale);
            drawn = "drawn " + std::to_string(picture.width) + " x " + std::to_string(picture.height);
        } catch (const panel::PanelError& error) {
            drawn = error.what();
        }
        EXPECT_THAT(drawn, HasSubstr(row.drawn)) << row.size << " at " << row.scale;
    }
}

// A window that cannot be drawn at all (no size) lists its problems in
// line order as well: a bad number further down, found first as the file
// is read, comes after the problems of the lines above it.
TEST_F(Panels, AWindowThatCannotBeDrawnListsItsProblemsInLineOrder) {
    try {
        LayOut("[Window00]\nfile=missing.bmp\ngauge00=Nope!X, 0, 0\ngauge01=A!G, 1, 2e\n");
        FAIL() << "a window without a size was laid out";
    } catch (const panel::PanelError& error) {
        std::vector<int> lines;
        for (const panel::PanelProblem& problem : error.problems) lines.push_back(problem.line);
        EXPECT_GE(lines.size(), 3u) << error.what();
        EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end())) << error.what();
        EXPECT_EQ(lines.back(), 4) << error.what();
    }
}

// A gauge's picture of any size is laid at its box, one pixel wide too.
TEST(PanelPictures, APictureOfOnePixelAcrossIsPlacedToo) {
    for (int width : {1, 2}) {
        panel::Canvas picture(width, 3);
        picture.Fill(0, 0, width, 3, {200, 10, 10});
        panel::Canvas canvas(8, 8);
        panel::PlaceScaled(canvas, picture, 2, 1, 4, 6);
        int red = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) red += canvas.At(x, y).r > 100;
        EXPECT_EQ(red, 24) << width;
    }
}

// The colour of a gauge's half-covered pixel over the panel: the gauge's
// premultiplied colour plus what shows through, rounded to the nearest.
TEST(PanelPictures, AGaugesEdgePixelIsLaidOverThePanelRoundedToTheNearest) {
    struct Row {
        uint8_t colour, alpha, below, shown;
    };
    const Row rows[] = {
        {10, 254, 127, 10},   // 127 x 1 / 255 = 0.498: 0
        {10, 254, 128, 11},   // 128 / 255 = 0.502: 1
        {100, 128, 255, 227}, // 255 x 127 / 255 = 127
        {0, 255, 200, 0},     // covered
        {0, 0, 200, 200},     // clear
    };
    for (const Row& row : rows) {
        panel::Canvas canvas(1, 1);
        canvas.Set(0, 0, {row.below, row.below, row.below});
        panel::LayOver(canvas, {row.colour, row.colour, row.colour, row.alpha}, 0, 0, 1, 1);
        EXPECT_EQ(canvas.At(0, 0).r, row.shown) << int(row.colour) << " at " << int(row.alpha) << " over " << int(row.below);
    }
}

// A window that has a size still shows when its background cannot be read:
// `inspect --panel` names the background as missing or unreadable, the
// window's own size beside it, and lists why it was not read.
TEST_F(Panels, InspectNamesABackgroundNotReadForWhatItIs) {
    WriteBmp((folder_ / "back.bmp").string(), 40, 30, 24, {90, 80, 70}, 0);
    std::ofstream(folder_ / "text.bmp") << "not a picture";
    struct Row {
        const char* file;
        const char* shown;    // after "background "
        const char* problem;  // empty: none
    };
    const Row rows[] = {
        {"back.bmp", "back.bmp (40 x 30 pixels)", ""},
        {"text.bmp", "text.bmp (cannot be read: see its problem)", "not a Windows bitmap"},
        {"gone.bmp", "gone.bmp (missing)", "the background gone.bmp is not in"},
    };
    for (const Row& row : rows) {
        std::string path = WritePanel(std::string("[Window00]\nfile=") + row.file + "\nsize_mm=600,400\n");
        std::ostringstream out;
        int problems = panel::InspectPanel(panel::ReadPanelFile(path), GaugesHere(), std::nullopt, out);
        EXPECT_THAT(out.str(), HasSubstr("\n  design size 600 x 400, background " + std::string(row.shown) + "\n"))
            << out.str();
        EXPECT_EQ(problems, *row.problem ? 1 : 0) << out.str();
        if (*row.problem) {
            EXPECT_THAT(out.str(), HasSubstr(row.problem));
        }
    }
}

// Lines are named as the file writes them, two digits at least.
TEST_F(Panels, InspectNamesEachLineAsTheFileWritesIt) {
    std::string path = WritePanel("[Window00]\nsize_mm=900,400\n"
                                  "gauge09=QAV_MetricOnly_US_450!QAV_Airspeed_US_450, 0, 0\n"
                                  "gauge10=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity, 200, 0\n"
                                  "gauge100=ORIM_TR410!ORIM_TR410, 360, 0\n");
    std::ostringstream out;
    panel::InspectPanel(panel::ReadPanelFile(path), GaugesHere(), std::nullopt, out);
    EXPECT_THAT(out.str(), HasSubstr("\n  gauge09 QAV_MetricOnly_US_450!"));
    EXPECT_THAT(out.str(), HasSubstr("\n  gauge10 QAV_98_200L_Fuel_Quantity!"));
    EXPECT_THAT(out.str(), HasSubstr("\n  gauge100 ORIM_TR410!"));
}

TEST_F(Panels, ABackgroundThatClaimsMoreThanItHoldsIsRefusedUnread) {
    // A background's header alone, claiming a size; after a gap of as many
    // bytes as given (its header says the rows begin after it), its file
    // holds as many bytes of rows as given.
    struct Case {
        int32_t width, height;
        uint16_t bits;
        size_t gap, row_bytes;
        std::string error;
    };
    const Case cases[] = {
        {46000, 15000, 24, 0, 0, "back.bmp: it claims 46000 x 15000 pixels; larger than 8192 pixels a side"},
        {100, 8193, 8, 0, 0, "back.bmp: it claims 100 x 8193 pixels; larger than 8192 pixels a side"},
        {8000, 8000, 24, 0, 0, "back.bmp: truncated: its 8000 x 8000 pixels need 192000054 bytes, the file has 54"},
        {40, 30, 24, 0, 120 * 30 - 1, "back.bmp: truncated: its 40 x 30 pixels need 3654 bytes, the file has 3653"},
        {40, 30, 24, 0, 120 * 30, ""},
        {40, -30, 24, 0, 120 * 30 - 1, "back.bmp: truncated: its 40 x 30 pixels need 3654 bytes, the file has 3653"},
        {40, 30, 24, 16, 120 * 30 - 1, "back.bmp: truncated: its 40 x 30 pixels need 3670 bytes, the file has 3669"},
        {40, 30, 24, 16, 120 * 30, ""},
        {41, 30, 24, 0, 124 * 30 - 1, "back.bmp: truncated: its 41 x 30 pixels need 3774 bytes, the file has 3773"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file(54 + c.gap + c.row_bytes, 0);
        auto put = [&](size_t at, uint32_t value, int size) {
            for (int i = 0; i < size; ++i) file[at + size_t(i)] = uint8_t(value >> (8 * i));
        };
        file[0] = 'B', file[1] = 'M';
        put(2, uint32_t(file.size()), 4);
        put(10, uint32_t(54 + c.gap), 4);
        put(14, 40, 4);
        put(18, uint32_t(c.width), 4);
        put(22, uint32_t(c.height), 4);
        put(26, 1, 2);
        put(28, c.bits, 2);
        std::ofstream(folder_ / "back.bmp", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        std::string error;
        try {
            LayOut("[Window00]\nfile=back.bmp\n");
        } catch (const panel::PanelError& failure) {
            error = failure.what();
        }
        if (c.error.empty())
            EXPECT_EQ(error, "") << c.width << " x " << c.height;
        else
            EXPECT_THAT(error, HasSubstr("panel.cfg:2: the background " + (folder_ / c.error).string()))
                << c.width << " x " << c.height;
    }
}

#if !defined(_WIN32)
// A file with several independent faults lists them all at once, in line
// order: those of its lines, its background and each of its gauges.
TEST_F(Panels, EveryProblemOfAFileIsListedInOnePass) {
    fs::create_directories(folder_ / "gauges");
    for (const char* module : {"QAV_MetricOnly_US_450", "ORIM_TR410"}) {
        fs::copy_file(fs::path(ModuleFolder()) / (std::string(module) + ".so"), folder_ / "gauges" / (std::string(module) + ".so"));
        fs::copy(fs::path(ModuleFolder()) / module, folder_ / "gauges" / module);
    }
    std::ofstream(folder_ / "gauges" / "Other.gau") << "MZ";
    std::ofstream(folder_ / "gauges" / "broken.so") << "not a module";
    const std::string p = (folder_ / "panel.cfg").string() + ":";
    const std::string gauges = (folder_ / "gauges").string();
    const std::string twice = " is placed twice in [Window00] (first on line 3): a gauge's records are its module's own "
                              "static data, so it can stand only once";
    struct Row {
        std::string text;
        std::vector<std::string> problems;
        std::vector<std::string> placeholders;  // "LINE: reason", in drawing order
    };
    const Row rows[] = {
        // Several gauges of one module, which is missing: each line is a
        // placeholder and says so.
        {"[Window00]\nsize_mm=800,480\n"
         "gauge05=OtherMaker!Clock, 500, 20\n"
         "gauge06=OtherMaker!Altimeter, 620, 80, 150, 150\n"
         "gauge07=othermaker!Compass, 10, 300\n",
         {p + "3: no module OtherMaker.so in " + gauges, p + "4: no module OtherMaker.so in " + gauges,
          p + "5: no module othermaker.so in " + gauges},
         {"3: module not found", "4: module not found", "5: module not found"}},
        // A misspelt gauge name beside the same gauge placed twice: each
        // said for what it is.
        {"[Window00]\nsize_mm=800,480\n"
         "gauge00=QAV_MetricOnly_US_450!QAV_Airspeed_US_450, 0, 0\n"
         "gauge01=QAV_MetricOnly_US_450!QAV_Airspeed_US_45O, 200, 0\n"
         "gauge02=qav_metriconly_us_450!qav_airspeed_us_450, 400, 0\n",
         {p + "4: module QAV_MetricOnly_US_450 has no gauge named 'QAV_Airspeed_US_45O' (its gauge is "
              "'QAV_Airspeed_US_450')",
          p + "5: qav_metriconly_us_450!qav_airspeed_us_450" + twice},
         {"4: no gauge of that name", "5: placed twice"}},
        // Lines pasted under keys the window has already: every duplicate
        // is said, with the line the simulator shows, and every other check
        // still runs on it.
        {"[Window00]\nsize_mm=800,480\n"
         "gauge00=OtherMaker!Attitude, 0, 0\n"
         "gauge01=OtherMaker!Altimeter, 100, 0\n"
         "gauge02=OtherMaker!Compass, 200, 0\n"
         "gauge00=ORIM_TR410!ORIM_TR410, 70, 130\n"
         "gauge01=QAV_MetricOnly_US_450!QAV_Airspeed_US_450, 10, 10\n"
         "gauge02=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity, 480, 10\n",
         {p + "3: no module OtherMaker.so in " + gauges, p + "4: no module OtherMaker.so in " + gauges,
          p + "5: no module OtherMaker.so in " + gauges,
          p + "6: gauge00 is given twice (first on line 3): the simulator shows line 3's gauge, not this one",
          p + "7: gauge01 is given twice (first on line 4): the simulator shows line 4's gauge, not this one",
          p + "8: gauge02 is given twice (first on line 5): the simulator shows line 5's gauge, not this one",
          p + "8: no module QAV_98_200L_Fuel_Quantity.so in " + gauges},
         {"3: module not found", "6: key given twice", "4: module not found", "7: key given twice",
          "5: module not found", "8: key given twice"}},
        // The same gauge twice, the second with a bad width too.
        {"[Window00]\nsize_mm=800,480\n"
         "gauge00=ORIM_TR410!ORIM_TR410, 0, 0\n"
         "gauge01=orim_tr410!orim_tr410, 10, 10, -5\n",
         {p + "4: the width must be above 0, not '-5'", p + "4: orim_tr410!orim_tr410" + twice},
         {"4: bad size"}},
        {"[Window00]\nsize_mm=640,480\nfile=missing.bmp\n"
         "gauge00=Nope!X, 0, 0\n"
         "gauge01=QAV_MetricOnly_US_450!Wrong, 10, 10\n"
         "gauge02=ORIM_TR410!ORIM_TR410, 0, 0, 100000, 10\n"
         "gauge03=A!G, 1, 2e\n",
         {p + "3: the background missing.bmp is not in " + folder_.string(),
          p + "4: no module Nope.so in " + (folder_ / "gauges").string(),
          p + "5: module QAV_MetricOnly_US_450 has no gauge named 'Wrong' (its gauge is 'QAV_Airspeed_US_450')",
          p + "6: the gauge's box would be 100000 x 10 units; at most 8192 a side",
          p + "7: bad number '2e' for Y"}},
        {"// a window with a background\n[Window00]\nsize_mm=wide,9\nfile=back.bmp\n"
         "gauge00=Other!X, 0, 0\n"
         "gauge01=broken!Any, 5, 5\n"
         "gauge02=../x!G, 1, 2\n"
         "gauge03=A, 1, 2\n",
         {p + "3: bad number 'wide' for the width",
          p + "5: " + (folder_ / "gauges" / "Other.gau").string() +
              " is a Windows module: the Windows build's panelhost.exe loads it",
          p + "6: cannot load module " + (folder_ / "gauges" / "broken.so").string(),
          p + "7: a module is named by its plain file name",
          p + "8: gauge03 takes MODULE!GAUGE, X, Y[, W[, H]]"}},
    };
    WriteBmp((folder_ / "back.bmp").string(), 64, 48, 24, {20, 30, 40}, 0);
    panel::PanelSetup setup;
    setup.gauges_folder = (folder_ / "gauges").string();
    for (const Row& row : rows) {
        panel::PanelHost host;
        panel::LoadedPanel loaded(host, panel::LayOutPanel(panel::ReadPanelFile(WritePanel(row.text)), 0, setup));
        std::vector<std::string> found = Texts(loaded.problems());
        ASSERT_EQ(found.size(), row.problems.size()) << testing::PrintToString(found);
        for (size_t i = 0; i < found.size(); ++i) EXPECT_THAT(found[i], testing::StartsWith(row.problems[i]));
        if (row.placeholders.empty()) continue;
        std::vector<std::string> placeholders;
        for (const panel::PanelPlacement& placement : loaded.layout().gauges)
            if (!placement.placeholder.empty())
                placeholders.push_back(std::to_string(placement.line.line) + ": " + placement.placeholder);
        EXPECT_EQ(placeholders, row.placeholders) << row.text;
    }
}

// Two gauges of one module in one window: each is loaded by its name from
// the one module, drawn at its box, and reached by the clicks in it.
TEST_F(Panels, TwoGaugesOfOneModuleAreEachDrawnAndClicked) {
    panel::PanelHost host;
    panel::LoadedPanel loaded(host, LayOut("[Window00]\nsize_mm=400,150\n"
                                           "gauge00=twin_gauge!Right, 200, 0\n"
                                           "gauge01=TWIN_GAUGE!left, 0, 0\n"));
    EXPECT_THAT(Texts(loaded.problems()), ElementsAre());
    const auto& members = loaded.members();
    ASSERT_EQ(members.size(), 2u);
    ASSERT_TRUE(members[0].gauge && members[1].gauge);
    EXPECT_EQ(members[0].gauge->name(), "Right");
    EXPECT_EQ(members[1].gauge->name(), "Left");
    EXPECT_EQ(&members[0].gauge->library(), &members[1].gauge->library());
    loaded.Cycle();
    // Each box shows its own gauge as it looks alone.
    const panel::Canvas& picture = loaded.Draw();
    for (size_t i = 0; i < 2; ++i) {
        panel::Canvas alone = members[i].renderer->Render(*members[i].gauge);
        int left = i == 0 ? 200 : 0, differ = 0;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 150; ++x) {
                if (alone.Coverage(x, y) == 255) differ += picture.At(left + x, y) != alone.At(x, y);
            }
        EXPECT_EQ(differ, 0) << members[i].gauge->name();
    }
    auto texts = [&] {
        std::string shown;
        for (const auto& member : members)
            for (ElementHeader* element : panel::ElementsInOrder(member.gauge->root()))
                if (element->kind == StringKind) shown += member.gauge->Text(element) + " ";
        return shown;
    };
    EXPECT_EQ(texts(), "R0 L0 ");
    EXPECT_EQ(loaded.Click(75, 75, panel::MouseButton::Primary), 1);
    loaded.Cycle();
    EXPECT_EQ(texts(), "R0 L1 ");
    EXPECT_EQ(loaded.Click(275, 75, panel::MouseButton::Primary), 1);
    EXPECT_EQ(loaded.Click(299, 10, panel::MouseButton::Primary), 1);
    loaded.Cycle();
    EXPECT_EQ(texts(), "R2 L1 ");
    // Drawn again where it changed only, the picture is the one drawn
    // whole: the panel shows again where a digit no longer covers it.
    const panel::Canvas& again = loaded.Draw();
    ASSERT_TRUE(loaded.LastChange().has_value());
    EXPECT_FALSE(loaded.LastChange()->empty());
    panel::PanelPicture whole(loaded.layout());
    EXPECT_TRUE(again.rgb == whole.Draw(members, 1.0).rgb);
}

#endif

// Gauges that cannot be shown are placeholders where their lines put them;
// the rest of the window is drawn exactly as without them.
TEST_F(Panels, APlaceholderTakesItsBoxAndLeavesTheRestAsItWas) {
    WriteBmp((folder_ / "back.bmp").string(), 640, 400, 24, {60, 70, 80}, 0);
    const std::string working = "[Window00]\nfile=back.bmp\n"
                                "gauge00=QAV_MetricOnly_US_450!QAV_Airspeed_US_450, 10, 10\n"
                                "gauge01=ORIM_TR410!ORIM_TR410, 120, 200, 400\n";
    auto draw = [&](const std::string& text) {
        panel::PanelHost host;
        panel::LoadedPanel loaded(host, LayOut(text));
        loaded.Cycle();
        return std::pair{loaded.Draw(1.0), loaded.problems().size()};
    };
    auto [whole, none] = draw(working);
    EXPECT_EQ(none, 0u);
    // A missing module with its box given, and a wrong gauge name without
    // one (a default box of 100 units).
    auto [broken, problems] = draw(working + "gauge02=Missing!X, 300, 20, 80, 60\n"
                                             "gauge03=QAV_98_200L_Fuel_Quantity!Wrong, 500, 30\n");
    EXPECT_EQ(problems, 2u);
    const panel::PanelBox boxes[] = {{300, 20, 80, 60}, {500, 30, 100, 100}};
    const panel::Rgb edge{230, 150, 40};
    for (const auto& box : boxes) {
        int left = int(box.x), top = int(box.y), right = int(box.x + box.width) - 1, bottom = int(box.y + box.height) - 1;
        for (auto [x, y] : {std::pair{left, top}, {right, top}, {left, bottom}, {right, bottom}})
            EXPECT_EQ(broken.At(x, y), edge) << x << "," << y;
        // Within the frame, above the texts: stripes of the edge's colour
        // on a dark shade.
        const panel::Rgb shade{48, 44, 40};
        for (int x = left + 3; x < left + 20; ++x)
            EXPECT_EQ(broken.At(x, top + 4), (x + top + 4) % 10 < 2 ? edge : shade) << x;
    }
    int differ = 0;
    for (int y = 0; y < whole.height; ++y)
        for (int x = 0; x < whole.width; ++x) {
            bool inside = std::any_of(std::begin(boxes), std::end(boxes), [&](const panel::PanelBox& b) { return b.Holds(x, y); });
            if (!inside) differ += whole.At(x, y) != broken.At(x, y);
        }
    EXPECT_EQ(differ, 0);
}

// An edit rewrites the one gauge line and nothing else of the file.
TEST_F(Panels, AnEditChangesOnlyItsLineAndRefusesAFileChangedMeanwhile) {
    const std::string original =
        "\xEF\xBB\xBF// the main panel\r\n"
        "[Window Titles]\r\nwindow00=Main\r\n\r\n"
        "[WINDOW00]\r\n"
        "  Size_MM = 640 , 480\r\n"
        "gauge00=ORIM_TR410!ORIM_TR410,  1, 2   ; the radio\r\n"
        "\tGauge01 = QAV_MetricOnly_US_450!QAV_Airspeed_US_450 ,10,20,  150 // airspeed\r\n"
        "unknown_key=kept as it is\r\n"
        "[Something Else]\r\nx=1";
    std::string path = WritePanel(original);
    panel::PanelFile file = panel::ReadPanelFile(path);
    std::string edited = panel::MoveGaugeLine(file, 0, 1, {42, 60, 180, 90});
    panel::SavePanelEdit(file, edited);
    std::ifstream in(path, std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(saved, edited);
    auto lines = [](const std::string& text) {
        std::vector<std::string> split;
        for (size_t start = 0;;) {
            size_t end = text.find('\n', start);
            split.push_back(text.substr(start, end == std::string::npos ? end : end + 1 - start));
            if (end == std::string::npos) return split;
            start = end + 1;
        }
    };
    std::vector<std::string> before = lines(original), after = lines(saved);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i)
        if (i != 7) {
            EXPECT_EQ(after[i], before[i]) << "line " << i + 1;
        }
    EXPECT_EQ(after[7], "\tGauge01 = QAV_MetricOnly_US_450!QAV_Airspeed_US_450 ,42,60,  180,  90 // airspeed\r\n");
    // It reads back to the new box, and the old file is kept beside it.
    const panel::PanelGaugeLine moved = panel::ReadPanelFile(path).Window(0)->gauges[1];
    EXPECT_EQ(std::tuple(moved.x, moved.y, moved.width, moved.height),
              std::tuple(42.0, 60.0, std::optional(180.0), std::optional(90.0)));
    std::ifstream kept(path + ".bak", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), original);
    // A width the line lacks follows its last number, spaced as it is.
    EXPECT_THAT(panel::MoveGaugeLine(panel::ReadPanelFile(path), 0, 0, {5, 6, 250, {}}),
                HasSubstr("gauge00=ORIM_TR410!ORIM_TR410,  5, 6, 250   ; the radio\r\n"));

    // Changed on disk after it was read: refused, and left as it is.
    panel::PanelFile stale = panel::ReadPanelFile(path);
    WritePanel(saved + "\r\n// added elsewhere\r\n");
    try {
        panel::SavePanelEdit(stale, panel::MoveGaugeLine(stale, 0, 0, {7, 8}));
        ADD_FAILURE() << "an edit was saved over a file changed on disk";
    } catch (const panel::PanelError& error) {
        EXPECT_THAT(error.what(), HasSubstr("changed on disk"));
    }
    std::ifstream now(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(now)), {}), saved + "\r\n// added elsewhere\r\n");
    // A line that is not there, and a place no picture can show.
    EXPECT_THROW(panel::MoveGaugeLine(stale, 0, 9, {1, 2}), panel::PanelError);
    EXPECT_THROW(panel::MoveGaugeLine(stale, 0, 0, {1, 2, -5, {}}), panel::PanelError);
}

// The screen: every window with visible=1 at its position cell, scaled by
// the screen's width over 1024.
TEST_F(Panels, TheScreenShowsEveryVisibleWindowInItsCell) {
    WriteBmp((folder_ / "red.bmp").string(), 200, 100, 24, {200, 0, 0}, 0);
    WriteBmp((folder_ / "green.bmp").string(), 200, 100, 24, {0, 200, 0}, 0);
    WriteBmp((folder_ / "blue.bmp").string(), 200, 100, 24, {0, 0, 200}, 0);
    panel::PanelFile file = panel::ReadPanelFile(WritePanel(
        "[Window Titles]\nWindow00=Main\nWindow01=Top left\nWindow02=Hidden\n"
        "[Window00]\nfile=red.bmp\nsize_mm=400,200\nposition=8\nvisible=1\n"
        "[Window01]\nfile=green.bmp\nposition=0\nvisible=1\n"
        "[Window02]\nfile=blue.bmp\nposition=4\nvisible=0\n"));
    panel::PanelHost host;
    panel::PanelSetup setup = GaugesHere();
    setup.sky = {1, 2, 3};
    panel::PanelScreen screen(host, file, setup, 512, 384);  // half of 1024 wide: every window at half its size
    EXPECT_THAT(Texts(screen.problems()), ElementsAre());
    panel::Canvas picture = screen.Draw();
    EXPECT_EQ(std::pair(picture.width, picture.height), std::pair(512, 384));
    // Window00, 400 x 200 units, is 200 x 100 pixels at the bottom right.
    EXPECT_EQ(picture.At(511, 383), (panel::Rgb{200, 0, 0}));
    EXPECT_EQ(picture.At(312, 284), (panel::Rgb{200, 0, 0}));
    EXPECT_EQ(picture.At(311, 383), (panel::Rgb{1, 2, 3}));
    EXPECT_EQ(picture.At(511, 283), (panel::Rgb{1, 2, 3}));
    // Window01, its background's 200 x 100, is 100 x 50 at the top left.
    EXPECT_EQ(picture.At(0, 0), (panel::Rgb{0, 200, 0}));
    EXPECT_EQ(picture.At(99, 49), (panel::Rgb{0, 200, 0}));
    EXPECT_EQ(picture.At(100, 0), (panel::Rgb{1, 2, 3}));
    // Window02 is not visible: the centre is sky.
    EXPECT_EQ(picture.At(256, 192), (panel::Rgb{1, 2, 3}));
    // Each cell's corner, for a 100 x 50 window on that screen.
    const std::pair<int, int> origins[] = {{0, 0}, {206, 0}, {412, 0}, {0, 167}, {206, 167}, {412, 167},
                                           {0, 334}, {206, 334}, {412, 334}};
    for (int cell = 0; cell < 9; ++cell) EXPECT_EQ(panel::CellOrigin(cell, 100, 50, 512, 384), origins[cell]) << cell;
    // A file whose windows are all hidden shows nothing, and says why.
    std::string hidden = WritePanel("[Window00]\nfile=blue.bmp\nvisible=0\n");
    panel::PanelScreen none(host, panel::ReadPanelFile(hidden), setup, 512, 384);
    EXPECT_THAT(Texts(none.problems()), ElementsAre(hidden + ": no window has visible=1: the screen shows none"));
    // That is the file's problem as a whole: it comes before its lines'.
    std::string also = WritePanel("[Window00\n[Window01]\nfile=blue.bmp\n", "also.cfg");
    panel::PanelScreen neither(host, panel::ReadPanelFile(also), setup, 512, 384);
    EXPECT_THAT(Texts(neither.problems()),
                ElementsAre(also + ": no window has visible=1: the screen shows none",
                            also + ":1: a section name needs its closing ']'"));
}

TEST_F(Panels, WhatCannotBeShownIsNamedWithItsLine) {
    // A window that cannot be shown has no picture, at any scale; a gauge
    // that cannot be shown is a placeholder in a window that has one.
    struct Case {
        std::string text;
        std::string error;
        bool window_shown = false;
    };
    const Case cases[] = {
        {"[Window00]\nsize_mm=100\nfile=missing.bmp\n", "panel.cfg:3: the background missing.bmp is not in", true},
        {"[Window00]\nsize_mm=100\ngauge00=NoSuchModule!G, 0, 0\n", "panel.cfg:3: no module NoSuchModule", true},
        {"[Window00]\nsize_mm=900\n\ngauge00=ORIM_TR410!Radio, 0, 0\n",
         "panel.cfg:4: module ORIM_TR410 has no gauge named 'Radio' (its gauge is 'ORIM_TR410')", true},
        {"[Window00]\nposition=7\n", "panel.cfg:1: the window has neither a background (file=) nor a size (size_mm=)"},
        {"[Window01]\nsize_mm=100\n", "panel.cfg: no [Window00] section (it has windows 1)"},
        {"[Window00]\nsize_mm=100000\n", "panel.cfg:1: the window is larger than 8192 units a side"},
        {"[Window00]\nsize_mm=0.5,100\n", "panel.cfg:1: the window is 0.5 x 100 units; at least 1 a side"},
        {"[Window00]\nsize_mm=900\ngauge00=ORIM_TR410!ORIM_TR410, 0, 0, 100000, 100000\n",
         "panel.cfg:3: the gauge's box would be 100000 x 100000 units; at most 8192 a side", true},
        {"[Window00]\nsize_mm=900\ngauge00=ORIM_TR410!ORIM_TR410, 0, 0, 10, 8193\n",
         "panel.cfg:3: the gauge's box would be 10 x 8193 units; at most 8192 a side", true},
        {"[Window00]\nsize_mm=900\ngauge00=ORIM_TR410!ORIM_TR410, -1e9, 5, 10\n",
         "panel.cfg:3: the gauge lies at -1e+09, 5, more than 8192 units from the window's corner", true},
        {"[Window00]\nsize_mm=900\ngauge00=ORIM_TR410!ORIM_TR410, 0, 8193, 10\n",
         "panel.cfg:3: the gauge lies at 0, 8193, more than 8192 units", true},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(LayOutError(c.text), HasSubstr(c.error)) << c.text;
        bool shown = true;
        try {
            panel::PanelHost host;
            panel::LoadedPanel(host, LayOut(c.text)).Draw(2.0);  // at a scale that would show a slip
        } catch (const panel::PanelError&) {
            shown = false;
        }
        EXPECT_EQ(shown, c.window_shown) << c.text;
    }
    // The bounds themselves are allowed.
    EXPECT_EQ(LayOutError("[Window00]\nsize_mm=1,1\ngauge00=ORIM_TR410!ORIM_TR410, -8192, 8192, 8192, 10\n"), "");
    // A gauge that fits its window in design units but would be drawn larger
    // than a picture may be is refused at that scale, not allocated.
    {
        panel::PanelHost host;
        panel::LoadedPanel loaded(host, LayOut("[Window00]\nsize_mm=10,10\ngauge00=ORIM_TR410!ORIM_TR410, 0, 0, 100, 10\n"));
        EXPECT_EQ(loaded.Draw(81.9).width, 819);
        try {
            loaded.Draw(82);
            ADD_FAILURE() << "a gauge of 8200 pixels was drawn";
        } catch (const panel::PanelError& error) {
            EXPECT_THAT(error.what(), HasSubstr("panel.cfg:3: at scale 82 the gauge would be 8200 x 820 pixels; at most 8192 a side"));
        }
    }
    // Modules are found whatever the case of their names.
    EXPECT_EQ(LayOutError("[Window00]\nsize_mm=900\ngauge00=orim_tr410!orim_tr410, 0, 0\n"), "");
}

TEST_F(Panels, AClickAtTheMappedCentreOfEachRadioAreaReachesThatArea) {
    for (double scale : {0.5, 1.0, 2.0}) {
        // The radio at (30, 20), its width `scale` times its own; a smaller
        // gauge overlaps its right end but leaves its areas clear.
        std::string size = scale == 1.0 ? "" : ", " + std::to_string(501 * scale);
        panel::PanelHost host;
        panel::LoadedPanel loaded(host, LayOut("[Window00]\nsize_mm=1200,500\ngauge00=ORIM_TR410!ORIM_TR410, 30, 20" +
                                               size + "\n"));
        panel::Gauge& radio = *loaded.members()[0].gauge;
        MouseRect* list = radio.mouse_list();
        ASSERT_NE(list, nullptr);
        int areas = 0;
        for (int index = 0; list[index].kind != MouseListEnd; ++index) {
            const MouseRect& area = list[index];
            if (area.kind != MouseArea) continue;
            ++areas;
            double x = 30 + (area.box_x + area.box_width / 2.0) * scale;
            double y = 20 + (area.box_y + area.box_height / 2.0) * scale;
            auto hit = loaded.picture().At(loaded.members(), x, y);
            ASSERT_TRUE(hit) << scale << " area " << index;
            EXPECT_EQ(hit->index, 0u);
            uint32_t button = area.mouse_flags & MousePrimaryClick ? 0 : 1;
            EXPECT_EQ(radio.AreaAt(hit->x, hit->y, button ? panel::MouseButton::Secondary : panel::MouseButton::Primary),
                      index)
                << "scale " << scale << ", area " << index << " at " << hit->x << "," << hit->y;
        }
        EXPECT_GT(areas, 20);
        // Outside every gauge, nothing is reached.
        EXPECT_FALSE(loaded.picture().At(loaded.members(), 29.9, 20));
        EXPECT_FALSE(loaded.picture().At(loaded.members(), 30 + 501 * scale, 20));
        EXPECT_FALSE(loaded.picture().At(loaded.members(), 30 + 250 * scale, 19.9));
        EXPECT_FALSE(loaded.picture().At(loaded.members(), 30 + 250 * scale, 20 + 157 * scale));
        EXPECT_TRUE(loaded.picture().At(loaded.members(), 30 + 250 * scale, 20 + 156.9 * scale));
    }
}

TEST_F(Panels, TheTopmostGaugeTakesTheClickAndBlackLetsThePanelShow) {
    WriteBmp((folder_ / "back.bmp").string(), 400, 300, 24, {200, 100, 50}, 0);
    panel::PanelHost host;
    // The airspeed at its own size, and over its right half the fuel gauge.
    std::string text =
        "[Window00]\nfile=back.bmp\n"
        "gauge00=QAV_MetricOnly_US_450!QAV_Airspeed_US_450, 10, 20\n"
        "gauge01=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity, 85, 20, 75, 150\n";
    panel::LoadedPanel loaded(host, LayOut(text));
    loaded.Cycle();
    auto hit = loaded.picture().At(loaded.members(), 100, 95);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->index, 1u);
    EXPECT_EQ(hit->x, 30);   // (100 - 85) * 150 / 75
    EXPECT_EQ(hit->y, 75);   // (95 - 20) * 150 / 150
    hit = loaded.picture().At(loaded.members(), 84.9, 95);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->index, 0u);
    EXPECT_EQ(hit->x, 74);

    panel::Canvas picture = loaded.Draw();
    EXPECT_EQ(picture.width, 400);
    EXPECT_EQ(picture.height, 300);
    // The airspeed's square has black corners: the panel shows there.
    EXPECT_EQ(picture.At(10, 20), (panel::Rgb{200, 100, 50}));
    EXPECT_NE(picture.At(10 + 75, 20 + 3), (panel::Rgb{200, 100, 50}));
    // At twice the size, the same places are twice as far.
    panel::Canvas twice = loaded.Draw(2.0);
    EXPECT_EQ(twice.width, 800);
    EXPECT_EQ(twice.At(20, 40), (panel::Rgb{200, 100, 50}));
    EXPECT_THROW(loaded.Draw(100.0), panel::PanelError);
}

// After each picture the panel says where it may differ from the one
// before: nowhere when nothing changed, a part holding every changed pixel
// after a cycle, anywhere when the mouse areas came or went.
TEST_F(Panels, APanelSaysWhereItsPictureChanged) {
    panel::PanelHost host;
    panel::LoadedPanel loaded(host, ExamplePanel());
    loaded.Cycle();
    loaded.Draw();
    EXPECT_FALSE(loaded.LastChange());  // the first: anywhere
    const panel::Canvas before = loaded.Draw();
    ASSERT_TRUE(loaded.LastChange());
    EXPECT_TRUE(loaded.LastChange()->empty());
    host.variables().Set(panel::RequireToken("airspeed_knots"), 150);
    loaded.Cycle();
    const panel::Canvas& after = loaded.Draw();
    ASSERT_TRUE(loaded.LastChange());
    const panel::PixelRect change = *loaded.LastChange();
    EXPECT_LT(change.width * change.height, after.width * after.height);
    int changed = 0;
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x)
            if (!(after.At(x, y) == before.At(x, y))) {
                ++changed;
                EXPECT_TRUE(x >= change.x && y >= change.y && x < change.x + change.width && y < change.y + change.height)
                    << x << "," << y;
            }
    EXPECT_GT(changed, 0);
    loaded.Draw(1.0, {.show_areas = true});
    EXPECT_FALSE(loaded.LastChange());
    loaded.Draw(1.0, {.show_areas = true});
    EXPECT_TRUE(loaded.LastChange() && loaded.LastChange()->empty());
}

// A gauge whose needle moved is resampled only where the change reaches,
// and must give the very pixels a whole resampling gives: at any scale, up
// or down, for a change anywhere, at the edges too.
TEST(Resampling, OnlyTheChangeIsResampledAndGivesTheWholePixels) {
    std::mt19937 random(11);
    panel::Canvas before(150, 120);
    for (uint8_t& value : before.rgb) value = uint8_t(random() % 4 == 0 ? 0 : random() % 256);
    struct Change {
        int x, y, width, height;
    };
    const Change changes[] = {{70, 50, 3, 20}, {0, 0, 5, 5},    {145, 115, 5, 5},
                              {0, 60, 150, 1}, {20, 0, 1, 120}, {0, 30, 1, 10}};
    for (double scale : {0.37, 0.5, 0.8, 1.0, 1.2, 1.3333, 2.0, 3.3})
        for (const Change& change : changes) {
            int width = int(std::lround(150 * scale)), height = int(std::lround(120 * scale));
            panel::Canvas after = before;
            for (int y = change.y; y < change.y + change.height; ++y)
                for (int x = change.x; x < change.x + change.width; ++x)
                    after.Set(x, y, {uint8_t(random()), uint8_t(random()), 0});
            std::vector<uint8_t> scaled = panel::ScaledRgba(before, width, height);
            std::vector<panel::PixelRect> parts = panel::RescaleChange(before, after, scaled, width, height);
            ASSERT_FALSE(parts.empty());
            int resampled = 0;
            for (const panel::PixelRect& part : parts) resampled += part.width * part.height;
            EXPECT_LT(resampled, width * height) << scale;  // not the whole
            EXPECT_TRUE(scaled == panel::ScaledRgba(after, width, height))
                << "scale " << scale << ", change at " << change.x << "," << change.y;
            EXPECT_TRUE(panel::RescaleChange(after, after, scaled, width, height).empty());
        }
}

// A gauge at its natural size fills its box to every edge of the window:
// the panel shows its every pixel, and the window's grey through its pure
// black only.
TEST_F(Panels, AGaugeInTheWindowsCornerIsDrawnToItsEdges) {
    panel::PanelHost host;
    // The radio: its face reaches its edges (a round gauge's corners are
    // black).
    panel::LoadedPanel loaded(host, LayOut("[Window00]\nsize_mm=501,157\ngauge00=ORIM_TR410!ORIM_TR410, 0, 0\n"));
    loaded.Cycle();
    const panel::Canvas& drawn = loaded.Draw();
    const panel::PanelMember& member = loaded.members()[0];
    panel::Canvas own = member.renderer->Render(*member.gauge);
    ASSERT_EQ(drawn.width, own.width);
    ASSERT_EQ(drawn.height, own.height);
    int differing = 0;
    for (int y = 0; y < own.height; ++y)
        for (int x = 0; x < own.width; ++x) {
            // The panel's grey shows where the gauge covers nothing.
            panel::Rgb shown = own.Coverage(x, y) == 0 ? panel::PanelGrey : own.At(x, y);
            differing += !(drawn.At(x, y) == shown);
        }
    EXPECT_EQ(differing, 0);
}

// A placeholder's label is readable in any box: letters at least 9 pixels
// high at 1:1, whole lines within the box's frame, each whole word shown
// or the text ending in "...", nothing cut mid-letter.
TEST_F(Panels, APlaceholdersLabelIsReadableInAnyBox) {
    struct Row {
        const char* line;  // gaugeNN's value; the module is missing
        double scale;
        size_t lines;      // how many the label has
    };
    const Row rows[] = {
        {"OtherMaker!Altimeter, 10, 10, 150, 150", 1.0, 2},
        {"OtherMaker!Clock, 10, 10", 1.0, 5},  // no width: "..., default box"
        {"AVeryLongModuleNameOfAnotherMaker!AttitudeIndicator, 10, 10, 90, 60", 1.0, 3},
        {"Tiny!G, 10, 10, 40, 20", 1.0, 1},
        {"Tiny!G, 10, 10, 30, 8", 1.0, 0},
        {"OtherMaker!Altimeter, 10, 10, 150, 150", 2.0, 2},
        {"OtherMaker!Altimeter, 10, 10, 150, 150", 0.5, 2},
    };
    panel::TextRenderer text;
    for (const Row& row : rows) {
        panel::PanelHost host;
        panel::LoadedPanel loaded(host, LayOut(std::string("[Window00]\nsize_mm=300,300\ngauge00=") + row.line + "\n"));
        const panel::Canvas& drawn = loaded.Draw(row.scale);
        panel::PanelBox box = loaded.picture().Box(0, loaded.members()[0]);
        int left = int(std::lround(box.x * row.scale)), top = int(std::lround(box.y * row.scale));
        int width = int(std::lround((box.x + box.width) * row.scale)) - left;
        int height = int(std::lround((box.y + box.height) * row.scale)) - top;
        const panel::PanelPlacement& placement = loaded.layout().gauges[0];
        std::string name = placement.line.module + "!" + placement.line.name;
        std::string reason = placement.placeholder + (placement.line.width ? "" : ", default box");
        panel::PlaceholderLabel label = panel::FitPlaceholderLabel(text, name, reason, width, height, row.scale);
        ASSERT_EQ(label.lines.size(), row.lines) << row.line << " at " << row.scale;
        if (row.scale >= 1 && !label.lines.empty()) {
            EXPECT_GE(label.pixel_height, 9.0f) << row.line;
        }
        EXPECT_LE(int(label.lines.size()) * label.line_height, height - 6) << row.line;
        // The lines say the name and the reason in order: each whole, or
        // up to where its "..." stands, the text going on after it.
        std::string whole;
        for (char c : name + reason)
            if (c != ' ') whole += c;
        size_t at = 0;
        bool skipped = false;
        for (const auto& line : label.lines) {
            panel::TextStyle style{.font_name = "Arial", .weight = line.weight, .pixel_height = label.pixel_height};
            EXPECT_LE(text.Measure(line.text, style), float(width - 6)) << line.text;
            std::string said;
            for (char c : line.text)
                if (c != ' ') said += c;
            bool shortened = said.size() >= 3 && said.compare(said.size() - 3, 3, "...") == 0;
            if (shortened) said.resize(said.size() - 3);
            size_t found = whole.find(said, at);
            EXPECT_TRUE(found == at || (skipped && found != std::string::npos)) << line.text << " in " << whole;
            at = found == std::string::npos ? at : found + said.size();
            skipped = shortened;
        }
        if (!skipped && !label.lines.empty()) {
            EXPECT_EQ(at, whole.size()) << row.line;
        }
        // No letter reaches the frame, nor past it.
        int outside = 0;
        for (int y = 0; y < drawn.height; ++y)
            for (int x = 0; x < drawn.width; ++x) {
                panel::Rgb pixel = drawn.At(x, y);
                bool letter = pixel.r > 200 && pixel.g > 200 && pixel.b > 200;
                bool inner = x >= left + 3 && x < left + width - 3 && y >= top + 3 && y < top + height - 3;
                outside += letter && !inner;
            }
        EXPECT_EQ(outside, 0) << row.line;
    }
}

// On a light panel each gauge looks as it does alone: wherever it covers a
// pixel the panel shows the gauge's colour, its own pure black included
// (the radio's digits, not holes in them), and wherever it covers nothing
// the panel's own.
TEST_F(Panels, OnALightPanelEachGaugeLooksAsItDoesAlone) {
    const panel::Rgb beige{235, 225, 200};
    WriteBmp((folder_ / "beige.bmp").string(), 850, 170, 24, beige, 0);
    panel::PanelHost host;
    panel::LoadedPanel loaded(host, LayOut("[Window00]\nfile=beige.bmp\nsize_mm=850,170\n"
                                           "gauge00=ORIM_TR410!ORIM_TR410, 0, 0\n"
                                           "gauge01=QAV_MetricOnly_US_450!QAV_Airspeed_US_450, 520, 0\n"
                                           "gauge02=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity, 690, 0\n"));
    host.variables().Set(0x3D, 120);
    for (int i = 0; i < 3; ++i) loaded.Cycle();
    const panel::Canvas& drawn = loaded.Draw();
    const int lefts[] = {0, 520, 690};
    for (size_t i = 0; i < 3; ++i) {
        const panel::PanelMember& member = loaded.members()[i];
        panel::Canvas own = member.renderer->Render(*member.gauge);
        int black = 0, differing = 0, beside = 0;
        for (int y = 0; y < own.height; ++y)
            for (int x = 0; x < own.width; ++x) {
                panel::Rgb shown = drawn.At(lefts[i] + x, y);
                if (own.Coverage(x, y) == 255) {
                    differing += !(shown == own.At(x, y));
                    black += own.At(x, y) == panel::Rgb{0, 0, 0};
                } else if (own.Coverage(x, y) == 0) {
                    beside += !(shown == beige);
                }
            }
        EXPECT_EQ(differing, 0) << member.gauge->name();
        EXPECT_EQ(beside, 0) << member.gauge->name();
        // The radio's black lies in its digits and the gaps between its
        // windows: hundreds of pixels, each shown black.
        if (i == 0) {
            EXPECT_GT(black, 500);
        }
    }
}

// With its mouse areas, a panel shows each area's outline where the
// gauge's place puts it, and is otherwise the panel.
TEST_F(Panels, APanelsMouseAreasAreOutlinedWhereTheyLie) {
    panel::PanelHost host;
    panel::LoadedPanel loaded(host, ExamplePanel());
    loaded.Cycle();
    panel::Canvas plain = loaded.Draw(1.0);
    panel::Canvas marked = loaded.Draw(1.0, {.show_areas = true});
    // The radio stands at (110, 292) at its natural size; its COM swap
    // button (area 13) is the box (2, 25, 25 x 40) of its own pixels.
    EXPECT_FALSE(marked.At(112, 340) == plain.At(112, 340));  // the area's left edge
    EXPECT_FALSE(marked.At(136, 340) == plain.At(136, 340));  // its right edge
    EXPECT_TRUE(marked.At(60, 20) == plain.At(60, 20));       // the sky, far from any area
    // Outlined in magenta, labelled "ORIM_TR410:13" at its top left on a
    // purple ground: the colours the README's picture shows.
    EXPECT_EQ(marked.At(112, 340), (panel::Rgb{255, 0, 255}));
    int label = 0;
    for (int y = 317; y < 317 + 12; ++y)
        for (int x = 112; x < 112 + 60; ++x) label += marked.At(x, y) == panel::Rgb{160, 0, 160};
    EXPECT_GT(label, 100);
}

// Frame after frame, the needle moving, a panel drawn in parts is the
// panel drawn whole: at its size, scaled, and with its mouse areas.
TEST_F(Panels, APanelDrawnFrameAfterFrameIsThePanelDrawnAfresh) {
    panel::PanelHost host;
    panel::LoadedPanel loaded(host, ExamplePanel());
    for (double scale : {1.0, 0.8, 1.7})
        for (bool areas : {false, true})
            for (int step = 0; step < 6; ++step) {
                host.variables().Set(panel::RequireToken("airspeed_knots"), 60 + 17 * step);
                host.variables().Set(panel::RequireToken("fuel_quantity_1"), 500000 * step);
                loaded.Cycle();
                const panel::Canvas& drawn = loaded.Draw(scale, {.show_areas = areas});
                panel::PanelPicture fresh(loaded.layout());
                EXPECT_TRUE(drawn.rgb == fresh.Draw(loaded.members(), scale, {.show_areas = areas}).rgb)
                    << "scale " << scale << ", step " << step << (areas ? ", areas" : "");
            }
}

TEST_F(Panels, TextsOfAScaledGaugeAreDrawnAtItsSizeUnlessSomethingCoversThem) {
    // The radio at twice its size; its COM active window compared with the
    // radio's own picture merely resampled.
    panel::PowerBus power;
    power.Set(1, 1);
    panel::PanelHost host;
    host.variables().Set(5, 2);
    panel::LoadedPanel loaded(host, LayOut("[Window00]\nsize_mm=1100,400\ngauge00=ORIM_TR410!ORIM_TR410, 0, 0, 1002\n"));
    loaded.Cycle();
    loaded.Cycle();
    panel::Gauge& radio = *loaded.members()[0].gauge;
    panel::Renderer& renderer = *loaded.members()[0].renderer;
    auto& text = *reinterpret_cast<StringElement*>(panel::FindElement(radio, "ComActiveText"));
    ASSERT_EQ(radio.Text(&text.header), "100.00");
    panel::Canvas natural = renderer.Render(radio);
    panel::Canvas sharp = loaded.Draw();
    panel::Canvas stretched(sharp.width, sharp.height);
    stretched.Fill(0, 0, sharp.width, sharp.height, {46, 48, 52});
    panel::PlaceScaled(stretched, natural, 0, 0, 1002, 314);
    // The share of the box's pixels that are exactly the text's or the
    // window's colour: drawn sharp, 86 %; stretched, 58 %.
    const panel::Rgb ink = panel::FromColorRef(text.text_colour), paper = panel::FromColorRef(text.background_colour);
    const int left = 2 * text.header.position.x, top = 2 * text.header.position.y;
    auto plain = [&](const panel::Canvas& picture) {
        int count = 0, all = 0;
        for (int y = top; y < top + 2 * text.box_height; ++y)
            for (int x = left; x < left + 2 * text.box_width; ++x, ++all)
                count += picture.At(x, y) == ink || picture.At(x, y) == paper;
        return double(count) / all;
    };
    EXPECT_GT(plain(sharp), 0.8);
    EXPECT_LT(plain(stretched), 0.65);

    // Something drawn over the text in the gauge's picture (a cover, a
    // bar): the text is left as resampled, not drawn over it.
    // (The windows' boxes overlap: the cover's own place is compared.)
    panel::Canvas covered = natural;
    const int cover_x = text.header.position.x + 10, cover_y = text.header.position.y + 5;
    covered.Fill(cover_x, cover_y, 20, 8, {200, 0, 0});
    panel::Canvas kept = stretched;
    renderer.DrawTextsAtScale(kept, covered, radio, 0, 0, 2.0, 2.0);
    for (int y = 2 * cover_y; y < 2 * (cover_y + 8); ++y)
        for (int x = 2 * cover_x; x < 2 * (cover_x + 20); ++x)
            ASSERT_EQ(kept.At(x, y), stretched.At(x, y)) << x << "," << y;
    renderer.DrawTextsAtScale(kept, natural, radio, 0, 0, 2.0, 2.0);
    EXPECT_GT(plain(kept), 0.8);
}

}  // namespace
