// The renderer's rules, each on a small picture of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <tuple>

#include "core/element_tree.h"
#include "core/panel_host.h"
#include "drawing/click_map.h"
#include "drawing/renderer.h"
#include "drawing/resampler.h"
#include "drawing/png_io.h"
#include "drawing/transparent_outside.h"
#include "panels/panel_picture.h"
#include "test_support.h"

#include <stb_image.h>
#include <stb_truetype.h>

using panel::Bitmap;
using panel::Canvas;
using panel::Rgb;

namespace {

constexpr Rgb Grey{100, 100, 100};
constexpr Rgb Red{255, 0, 0};
constexpr Rgb Green{0, 200, 0};
constexpr Rgb White{255, 255, 255};
constexpr Rgb Black{0, 0, 0};

Bitmap Solid(int width, int height, Rgb colour) {
    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bit_count = 8;
    bitmap.palette = {Black, colour, Red, Green, White};
    bitmap.pixels.assign(size_t(width) * size_t(height), colour == Black ? 0 : 1);
    return bitmap;
}

void Paint(Bitmap& bitmap, int x, int y, Rgb colour) {
    for (size_t i = 0; i < bitmap.palette.size(); ++i)
        if (bitmap.palette[i] == colour) bitmap.pixels[size_t(y) * size_t(bitmap.width) + size_t(x)] = uint8_t(i);
}

// The probe gauge drawn from pictures made here: a grey root, a black icon
// with one red pixel, a needle that is a white line from its pivot, and a
// bar whose strip is black on the left and green on the right.
class RenderProbe : public testing::Test {
protected:
    void SetUp() override {
        bitmaps[0x1000] = Solid(100, 100, Grey);
        bitmaps[0x1100] = Solid(100, 100, Black);
        Paint(bitmaps[0x1100], 5, 5, Red);
        bitmaps[0x1200] = Solid(23, 5, Black);
        for (int x = 2; x < 23; ++x) Paint(bitmaps[0x1200], x, 2, White);
        bitmaps[0x3500] = Solid(20, 4, Black);
        for (int x = 10; x < 20; ++x)
            for (int y = 0; y < 4; ++y) Paint(bitmaps[0x3500], x, y, Green);
        bitmaps[0x3503] = Solid(10, 4, White);
        gauge = &host.Load(ModulePath("probe_gauge"));
        gauge->Start();
        elements = panel::ElementsInOrder(gauge->root());
    }
    void TearDown() override {
        // The records outlive this test in the loaded module: put them back.
        for (ElementHeader* element : elements) element->image_flags &= ~ImageHidden;
    }
    // A renderer that draws from the pictures made here.
    panel::Renderer FromBitmaps() {
        return panel::Renderer([this](uint32_t id) -> std::optional<Bitmap> {
            auto found = bitmaps.find(id);
            if (found == bitmaps.end()) return std::nullopt;
            return found->second;
        });
    }
    Canvas Draw(double airspeed = 0, double deviation = 0) {
        host.variables().Set(0x3D, airspeed);  // the needle shows twice this
        host.variables().Set(0x7A0, deviation);  // the bar's
        gauge->Cycle();
        return FromBitmaps().Render(*gauge);
    }

    std::map<uint32_t, Bitmap> bitmaps;
    panel::PanelHost host;
    panel::Gauge* gauge = nullptr;
    std::vector<ElementHeader*> elements;  // root, needle, icon, bar, text
};

int Brightness(Rgb colour) {
    return (colour.r + colour.g + colour.b) / 3;
}

TEST_F(RenderProbe, PureBlackIsLeftOutOnlyWhereTheElementSaysSo) {
    Canvas picture = Draw();
    EXPECT_EQ(picture.At(5, 5), Red);
    EXPECT_EQ(picture.At(60, 80), Grey);  // the icon's black, left out
    elements[2]->image_flags &= ~ImageTransparentBlack;
    picture = Draw();
    EXPECT_EQ(picture.At(60, 80), Black);
    elements[2]->image_flags |= ImageTransparentBlack;
}

// An element with no value, before the gauge's first cycle or, for the
// icon, for want of a callback, is drawn at rest: the icon its first
// picture, the needle at the start of its scale, the bar at the start of its
// range.
TEST_F(RenderProbe, AnElementWithNoValueIsDrawnAtRest) {
    auto* icon = reinterpret_cast<IconElement*>(elements[2]);
    ASSERT_EQ(icon->header.kind, IconKind);
    ASSERT_EQ(icon->callback, nullptr);
    icon->image_count = 2;
    bitmaps[0x1103] = Solid(100, 100, Green);  // its second picture
    Canvas before = FromBitmaps().Render(*gauge);
    Canvas cycled = Draw(50, 128);
    icon->image_count = 1;
    EXPECT_EQ(before.At(5, 5), Red);
    EXPECT_EQ(before.At(35, 50), White);  // the scale's 0
    EXPECT_EQ(before.At(65, 50), Grey);
    EXPECT_EQ(before.At(3, 1), Grey);     // the strip's black half
    EXPECT_EQ(cycled.At(5, 5), Red);
    EXPECT_EQ(cycled.At(65, 50), White);  // the scale's 100
    EXPECT_EQ(cycled.At(3, 1), Green);
}

TEST_F(RenderProbe, AHiddenElementsChildrenAreStillDrawn) {
    elements[2]->image_flags |= ImageHidden;  // the icon; the bar is its child
    Canvas picture = Draw(0, 128);
    EXPECT_EQ(picture.At(5, 5), Grey);
    EXPECT_EQ(picture.At(3, 1), Green);
}

TEST_F(RenderProbe, NeedleAtAScaleValuePointsExactlyAtItsPoint) {
    // Scale: (10, 50) for 0, (90, 50) for 100, about the pivot (50, 50).
    Canvas at_zero = Draw(0);
    EXPECT_EQ(at_zero.At(35, 50), White);
    EXPECT_EQ(at_zero.At(31, 50), White);
    EXPECT_LT(Brightness(at_zero.At(35, 48)), 120);
    EXPECT_LT(Brightness(at_zero.At(35, 52)), 120);
    EXPECT_EQ(at_zero.At(65, 50), Grey);

    Canvas at_full = Draw(50);
    EXPECT_EQ(at_full.At(65, 50), White);
    EXPECT_EQ(at_full.At(35, 50), Grey);
}

// A needle white to its very edges covers its own area, 23 x 5 pixels, at
// any angle: none of its edge pixels is left out.
TEST_F(RenderProbe, ANeedleOpaqueToItsEdgesCoversItsAreaAtAnyAngle) {
    bitmaps[0x1200] = Solid(23, 5, White);
    for (double value : {0.0, 2.0, 7.0, 12.5, 19.0, 25.0, 33.0, 46.0, 50.0}) {
        Canvas drawn = Draw(value);
        double covered = 0;
        for (int y = 0; y < drawn.height; ++y)
            for (int x = 0; x < drawn.width; ++x)
                if (Rgb c = drawn.At(x, y); c.r == c.g && c.g == c.b && c.r > Grey.r)  // over the grey face
                    covered += (c.r - Grey.r) / double(White.r - Grey.r);
        EXPECT_NEAR(covered, 23 * 5, 2) << "at " << value;
    }
}

// A needle longer than its gauge is drawn up to the gauge's very edge.
TEST_F(RenderProbe, ANeedleReachesTheEdgeOfItsGauge) {
    bitmaps[0x1200] = Solid(80, 5, Black);
    for (int x = 2; x < 80; ++x) Paint(bitmaps[0x1200], x, 2, White);
    EXPECT_EQ(Draw(0).At(0, 50), White);   // pointing left
    EXPECT_EQ(Draw(25).At(50, 0), White);  // pointing up
    EXPECT_EQ(Draw(50).At(99, 50), White); // pointing right
    // A needle 120 pixels wide, pointing right, reaches the bottom edge.
    bitmaps[0x1200] = Solid(23, 120, White);
    EXPECT_EQ(Draw(50).At(60, 99), White);
}

// Scaled, a text is drawn again at its new size, sharp, where its box lies
// within the gauge (one at the gauge's left edge too); a box reaching a
// pixel past the gauge's right or bottom edge is left as the gauge's own
// picture shows it, cut at the edge, and nothing past the gauge's picture
// is read for it.
TEST_F(RenderProbe, ATextIsDrawnSharpWhenScaledOnlyWithinItsGauge) {
    auto& text = *reinterpret_cast<StringElement*>(elements[4]);
    ASSERT_EQ(text.header.position.x, 0);
    ASSERT_EQ(text.header.position.y + text.box_height, 100);  // at the gauge's bottom edge
    ASSERT_EQ(text.box_width, 100);                            // and across it
    const uint32_t ink = text.text_colour, paper = text.background_colour;
    text.text_colour = 0x00FFFFFF, text.background_colour = 0x00FF0000;  // white on blue
    host.variables().Set(0x2D, 88);
    struct Row {
        int x, y;
        bool sharp;
    };
    for (const Row& row : {Row{0, 80, true}, Row{1, 80, false}, Row{0, 81, false}}) {
        text.header.position = {row.x, row.y};
        gauge->Cycle();
        panel::Renderer renderer = FromBitmaps();
        Canvas scaled = panel::DrawScaled(renderer, *gauge, 2.0);
        // Within the text's box, the pixels exactly white or blue: drawn
        // again, 421 ("88" at twice its size); merely resampled, its edges
        // blur and about 220 are left.
        int plain = 0;
        for (int y = 160; y < 200; ++y)
            for (int x = 0; x < 200; ++x) plain += scaled.At(x, y) == White || scaled.At(x, y) == Rgb{0, 0, 255};
        EXPECT_EQ(plain > 320, row.sharp) << row.x << ", " << row.y << ": " << plain;
    }
    text.header.position = {0, 80};
    text.text_colour = ink, text.background_colour = paper;
}

TEST_F(RenderProbe, NeedleBetweenTwoPointsTurnsClockwiseBetweenThem) {
    // Halfway from 9 o'clock to 3 o'clock, clockwise, is 12 o'clock.
    Canvas halfway = Draw(25);
    EXPECT_EQ(halfway.At(50, 35), White);
    EXPECT_EQ(halfway.At(50, 65), Grey);
    // A quarter of the way: 45 degrees up and to the left, drawn smooth.
    Canvas quarter = Draw(12.5);
    EXPECT_GT(Brightness(quarter.At(39, 39)), 180);
    EXPECT_EQ(quarter.At(50, 35), Grey);
    // Outside the scale the needle holds at the end points.
    EXPECT_EQ(Draw(-40).At(35, 50), White);
    EXPECT_EQ(Draw(400).At(65, 50), White);
}

TEST_F(RenderProbe, MovingImageAtBothEndsOfItsRange) {
    struct Case {
        double deviation;
        bool green;
    };
    for (const Case& c : {Case{0, false}, Case{-50, false}, Case{128, true}, Case{1000, true}}) {
        Canvas picture = Draw(0, c.deviation);
        // The strip's black half lets the root show through.
        EXPECT_EQ(picture.At(3, 1), c.green ? Green : Grey) << c.deviation;
        EXPECT_EQ(picture.At(9, 3), c.green ? Green : Grey) << c.deviation;
    }
    Canvas halfway = Draw(0, 64);  // shifted by half: black left, green right
    EXPECT_EQ(halfway.At(2, 1), Grey);
    EXPECT_EQ(halfway.At(7, 1), Green);
}

// A mask taller than its strip shows the strip's rows and nothing below
// them (the sanitizer build also stops on a read past the strip).
TEST_F(RenderProbe, AMaskTallerThanItsStripShowsNothingBelowIt) {
    Canvas as_tall = Draw(0, 128);
    bitmaps[0x3503] = Solid(10, 6, White);
    Canvas picture = Draw(0, 128);
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(picture.At(x, 3), Green) << x;
        EXPECT_EQ(picture.At(x, 4), as_tall.At(x, 4)) << x;
        EXPECT_EQ(picture.At(x, 5), as_tall.At(x, 5)) << x;
    }
}

TEST(RenderRadio, HighlightedCharactersFollowTheHostsSelection) {
    panel::PanelHost host;
    host.variables().Set(5, 2);
    host.variables().Set(0x18, 0x1795);
    panel::Gauge& radio = host.Load(ModulePath("ORIM_TR410"));
    radio.Start();
    radio.Cycle();
    panel::Renderer renderer(radio.library());
    auto blue_pixels = [&](std::optional<int32_t> selection, int x0, int x1) {
        Canvas picture = renderer.Render(radio, {.selection = selection});
        int count = 0;
        for (int y = 16; y < 56; ++y)
            for (int x = x0; x < x1; ++x) {
                Rgb c = picture.At(x, y);
                count += c.b > 150 && c.r < 100 && c.g < 100;
            }
        return count;
    };
    // NavActiveText: 356 to 470; its MHz digits lie in the left half.
    EXPECT_EQ(blue_pixels(std::nullopt, 356, 470), 0);
    EXPECT_GT(blue_pixels(6, 356, 412), 20);
    EXPECT_EQ(blue_pixels(6, 430, 470), 0);
    EXPECT_GT(blue_pixels(7, 430, 470), 20);
    EXPECT_EQ(blue_pixels(7, 356, 400), 0);
    EXPECT_EQ(blue_pixels(4, 356, 470), 0);  // selection 4 belongs to COM
    radio.Kill();
}

// A picture written with a transparent colour (render --transparent) is
// see-through where it has that colour, and only there.
TEST(Png, OnlyTheTransparentColourIsSeeThrough) {
    panel::Canvas canvas(2, 1);
    canvas.Set(0, 0, panel::TransparentKey);
    canvas.Set(1, 0, {10, 20, 30});
    std::vector<uint8_t> png = panel::EncodePng(canvas, panel::TransparentKey);
    int width = 0, height = 0, channels = 0;
    unsigned char* rgba = stbi_load_from_memory(png.data(), int(png.size()), &width, &height, &channels, 4);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 8), (std::vector<uint8_t>{0, 0, 0, 0, 10, 20, 30, 255}));
    stbi_image_free(rgba);
}

// Gauges drawn side by side: 10 pixels apart and from the edges, each
// centred on the row's height, on the panel's grey.
TEST(SideBySide, EachGaugeHasItsOwnPlace) {
    panel::Canvas red(3, 2), blue(2, 4);
    red.Fill(0, 0, 3, 2, Red);
    blue.Fill(0, 0, 2, 4, {0, 0, 255});
    panel::Canvas row = panel::SideBySide({red, blue});
    ASSERT_EQ(row.width, 10 + 3 + 10 + 2 + 10);
    ASSERT_EQ(row.height, 10 + 4 + 10);
    for (int y = 0; y < row.height; ++y)
        for (int x = 0; x < row.width; ++x) {
            Rgb expected = x >= 10 && x < 13 && y >= 11 && y < 13   ? Red
                           : x >= 23 && x < 25 && y >= 10 && y < 14 ? Rgb{0, 0, 255}
                                                                    : panel::PanelGrey;
            ASSERT_EQ(row.At(x, y), expected) << x << ", " << y;
        }
}

// The outside is the colour joined to the picture's edge, in any of the
// four directions ('o'); the same colour walled in is not ('i').
TEST(Png, TheOutsideIsTheColourJoinedToTheEdgeInEachDirection) {
    const std::vector<std::vector<std::string>> pictures = {
        {"######", "ooo#i#", "######"},  // in from the left edge
        {"######", "#i#ooo", "######"},  // from the right
        {"#o#", "#o#", "#o#", "###", "#i#", "###"},  // from the top
        {"###", "#i#", "###", "#o#", "#o#", "#o#"},  // from the bottom
    };
    for (const auto& rows : pictures) {
        panel::Canvas picture(int(rows[0].size()), int(rows.size()));
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                picture.Set(x, y, rows[size_t(y)][size_t(x)] == '#' ? panel::Rgb{90, 90, 90} : panel::Rgb{0, 0, 0});
        std::vector<uint8_t> outside = panel::OutsideOf(picture, {0, 0, 0});
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                EXPECT_EQ(outside[size_t(y * picture.width + x)], rows[size_t(y)][size_t(x)] == 'o')
                    << rows[0] << ": " << x << ", " << y;
    }
}

// Only the outside turns see-through: a pixel inside that has the
// transparent colour itself keeps a colour one step off it.
TEST(Png, APixelInsideOfTheTransparentColourKeepsAColourNextToIt) {
    panel::Canvas picture(3, 3);  // black all round
    picture.Set(1, 1, panel::TransparentKey);
    panel::KeyOutside(picture, panel::OutsideOf(picture, {0, 0, 0}));
    EXPECT_EQ(picture.At(0, 0), panel::TransparentKey);
    panel::Rgb inside = picture.At(1, 1);
    EXPECT_NE(inside, panel::TransparentKey);
    for (auto [kept, key] : {std::pair{inside.r, panel::TransparentKey.r}, {inside.g, panel::TransparentKey.g},
                             {inside.b, panel::TransparentKey.b}})
        EXPECT_LE(std::abs(int(kept) - int(key)), 1);
}

#if !defined(_WIN32)
// The font the host draws "Arial" with, damaged in a folder that the host
// is told to look in first.
class DamagedFonts : public testing::Test {
protected:
    void SetUp() override {
        folder = testing::TempDir() + "damaged_fonts_" + std::to_string(getpid());
        std::filesystem::create_directories(folder);
        std::ifstream in("/usr/share/fonts/opentype/urw-base35/" + file, std::ios::binary);
        real.assign(std::istreambuf_iterator<char>(in), {});
        ASSERT_GT(real.size(), 10000u);
        setenv("PANELHOST_FONT_DIR", folder.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("PANELHOST_FONT_DIR");
        std::filesystem::remove_all(folder);
    }
    // The big-endian number of `size` bytes at `at` of the real font.
    size_t Big(size_t at, int size) const {
        uint32_t value = 0;
        for (int k = 0; k < size; ++k) value = value << 8 | uint8_t(real.at(at + size_t(k)));
        return size_t(value);
    }
    // Where the real font's table `tag` starts, and where it ends.
    size_t TableAt(const char* tag) const { return Big(Record(tag) + 8, 4); }
    size_t TableEnd(const char* tag) const { return TableAt(tag) + Big(Record(tag) + 12, 4); }
    size_t Record(const char* tag) const {
        for (uint32_t i = 0; i < Big(4, 2); ++i)
            if (std::string(&real[12 + 16 * i], 4) == tag) return 12 + 16 * i;
        throw std::runtime_error(std::string("no ") + tag);
    }
    // The real font with the bytes from `at` on changed to `values`.
    std::vector<char> Changed(size_t at, const std::vector<uint8_t>& values) const {
        std::vector<char> bytes = real;
        for (size_t k = 0; k < values.size(); ++k) bytes.at(at + k) = char(values[k]);
        return bytes;
    }
    // Characters `first` to `last`, drawn in white with the font where the
    // host looks for "Arial".
    static std::vector<uint8_t> Drawn(int first, int last) {
        std::string text;
        for (int c = first; c <= last; ++c) text += char(c);
        panel::TextRenderer renderer;
        panel::Canvas canvas(2400, 24);
        renderer.DrawCentred(canvas, 0, 0, 2400, 24, text,
                             {.font_name = "Arial", .pixel_height = 14, .colour = {255, 255, 255}});
        return canvas.rgb;
    }
    // Puts `bytes` where the host looks for "Arial".
    void Install(const std::vector<char>& bytes) const {
        std::ofstream(folder + "/" + file, std::ios::binary | std::ios::trunc).write(bytes.data(), long(bytes.size()));
    }

    std::string folder;
    const std::string file = panel::TextRenderer::FontFile("Arial", 400);
    std::vector<char> real;
};

// A damaged font where the host looks for "Arial" is refused with the file
// and the reason, never read past its end (the sanitizer build would stop
// the test), and an empty file is not reported as missing.
TEST_F(DamagedFonts, AreRefusedWithTheirReason) {
    std::vector<std::pair<std::string, std::vector<char>>> cases = {
        {"is empty", {}},
        {"is too short", std::vector<char>(real.begin(), real.begin() + 8)},
    };
    for (size_t size : {12, 100, 200, 1000, 5000})
        cases.push_back({"past its end", std::vector<char>(real.begin(), real.begin() + long(size))});
    cases.push_back({"past its end", std::vector<char>(real.begin(), real.end() - 1)});
    std::mt19937 random(7);
    std::vector<char> noise(4096);
    for (char& c : noise) c = char(random());
    cases.push_back({"is not a TrueType or OpenType font", noise});
    noise[0] = 0, noise[1] = 1, noise[2] = 0, noise[3] = 0;  // a TrueType version, then noise
    cases.push_back({"past its end", noise});
    // One field of a table changed, where the reader would follow it.
    const size_t map = TableAt("cmap") + 532;  // the Unicode character map stb_truetype reads
    cases.push_back({"has a character map that runs past its end", Changed(map + 6, {0xFF, 0xFE})});  // 32767 segments
    cases.push_back({"has a character map of a kind panelhost does not read", Changed(map, {0, 2})});
    cases.push_back({"has no horizontal metrics", Changed(TableAt("hhea") + 34, {0, 0})});
    cases.push_back({"has a hmtx table that runs past its end", Changed(TableAt("hhea") + 34, {0xFF, 0xFF})});
    cases.push_back({"has a GPOS table that runs past its end", Changed(TableAt("GPOS") + 8, {0xFF, 0xFF})});
    {  // the same with the script list (before the lookups) 256 bytes further on: still version 1.0
        std::vector<char> bytes = Changed(TableAt("GPOS") + 8, {0xFF, 0xFF});
        bytes.at(TableAt("GPOS") + 4) = 1;
        cases.push_back({"has a GPOS table that runs past its end", bytes});
    }
    // The kerning pairs' coverage made one range of glyphs whose coverage
    // indices reach past the pair sets' offsets, which the kerning reader
    // would read from beyond the table: glyphs 0x00FF to 0x2300 from index
    // 0, and glyph 5 alone at index 0x2300.
    const size_t gpos = TableAt("GPOS"), lookups = gpos + Big(gpos + 8, 2), lookup = lookups + Big(lookups + 2, 2);
    const size_t pairs = lookup + Big(lookup + 6, 2), coverage = pairs + Big(pairs + 2, 2);
    for (std::vector<uint8_t> range : {std::vector<uint8_t>{0x00, 0xFF, 0x23, 0x00, 0x00, 0x00}, {0, 5, 0, 5, 0x23, 0x00}}) {
        range.insert(range.begin(), {0, 2, 0, 1});
        cases.push_back({"has a GPOS pair table that runs past its end", Changed(coverage, range)});
    }
    std::vector<std::pair<std::string, std::vector<char>>> taken;
    // Glyphs 5000 and 5001 at coverage indices 0 and 1: two pair sets, which
    // the table has.
    taken.push_back({"a coverage range of two glyphs", Changed(coverage, {0, 2, 0, 1, 0x13, 0x88, 0x13, 0x89, 0, 0})});
    // The kerning pairs made pairs of classes, two of each. The class table
    // of the first or of the second glyph (of either kind) ends where the
    // GPOS table ends, the other is small and sound: whole, the font is
    // taken; said to hold one entry more, it runs past the GPOS table's end.
    auto classed = [&](const std::vector<uint8_t>& classes, bool second, uint8_t counts) {
        const size_t at = TableEnd("GPOS") - classes.size(), last = at - pairs, small = 24;
        std::vector<char> bytes = Changed(at, classes);
        const size_t first = second ? small : last, other = second ? last : small;
        const std::vector<uint8_t> header = {0, 2, 0, 0, 0, 4, 0, 0, uint8_t(first >> 8), uint8_t(first),
                                             uint8_t(other >> 8), uint8_t(other), 0, counts, 0, counts, 0, 0, 0, 0,
                                             0, 0, 0xFF, 0xC4, 0, 1, 0, 36, 0, 1, 0, 1};
        for (size_t k = 0; k < header.size(); ++k)
            if (k < 2 || k > 3) bytes.at(pairs + k) = char(header[k]);  // the coverage stays
        return bytes;
    };
    for (bool second : {false, true})
        for (uint8_t more : {0, 1}) {
            // Format 1: glyphs 36 to 39, by their classes; format 2: ranges.
            auto glyphs = classed({0, 1, 0, 36, 0, uint8_t(4 + more), 0, 0, 0, 1, 0, 0, 0, 1}, second, 2);
            auto ranges = classed({0, 2, 0, uint8_t(2 + more), 0, 36, 0, 40, 0, 1, 0, 50, 0, 60, 0, 1}, second, 2);
            for (auto& bytes : {glyphs, ranges})
                (more ? cases : taken).push_back({more ? "has a GPOS class table that runs past its end"
                                                       : "a class table ending with its GPOS table",
                                                  bytes});
        }
    // 255 classes of each: more adjustments than the table holds.
    cases.push_back({"has a GPOS pair table that runs past its end",
                     classed({0, 1, 0, 36, 0, 4, 0, 0, 0, 1, 0, 0, 0, 1}, false, 255)});
    {  // the used map's record (platform 3, encoding 1) said to start 3 bytes before the table's end
        const size_t offset = TableEnd("cmap") - TableAt("cmap") - 3;
        ASSERT_EQ(Big(TableAt("cmap") + 20, 4), 0x00030001u) << "the third map is no longer the Windows Unicode map";
        cases.push_back({"has a character map past its table",
                         Changed(TableAt("cmap") + 24, {0, 0, uint8_t(offset >> 8), uint8_t(offset)})});
    }
    {  // neither a Unicode platform's map nor a Windows Unicode map: a Macintosh one and a Windows symbol one
        std::vector<char> bytes = Changed(TableAt("cmap") + 4, {0, 1});
        bytes.at(TableAt("cmap") + 23) = 0;
        cases.push_back({"has no Unicode character map", bytes});
    }
    const size_t cff = TableAt("CFF ");
    // Two operators of the top dictionary written with the escape byte 12:
    // the kind of outlines made 1 (from the underline's place, two
    // operands 1 1) and the copyright made the array of a CID-keyed font.
    auto in_top = [&](std::vector<uint8_t> bytes) {
        auto found = std::search(real.begin() + long(cff), real.begin() + long(cff) + 200, bytes.begin(), bytes.end(),
                                 [](char a, uint8_t b) { return uint8_t(a) == b; });
        return size_t(found - real.begin());
    };
    ASSERT_LT(in_top({0xFB, 0x2B, 12, 3}), cff + 200) << "no underline's place in the top dictionary";
    cases.push_back({"has CFF outlines of a kind panelhost does not draw",
                     Changed(in_top({0xFB, 0x2B, 12, 3}), {140, 140, 12, 6})});
    ASSERT_LT(in_top({0xFA, 0x80, 12, 0}), cff + 200) << "no copyright in the top dictionary";
    cases.push_back({"has CID-keyed CFF outlines, which panelhost does not draw",
                     Changed(in_top({0xFA, 0x80, 12, 0}) + 3, {36})});
    cases.push_back({"has a CFF index with offsets of a size that does not exist",
                     Changed(cff + uint8_t(real[cff + 2]) + 2, {5})});
    // An INDEX of nothing is its count alone: the strings and the global
    // subroutines made empty, one after the other, are taken.
    auto index_end = [&](size_t at) -> size_t {
        const size_t count = Big(at, 2);
        if (count == 0) return at + 2;
        const int size = uint8_t(real[at + 2]);
        return at + 3 + (count + 1) * size_t(size) + Big(at + 3 + count * size_t(size), size) - 1;
    };
    const size_t strings = index_end(index_end(cff + uint8_t(real[cff + 2])));  // after the names and the top
    taken.push_back({"empty strings and global subroutines", Changed(strings, {0, 0, 0, 0})});
    // The global subroutines made one, whose data (from the byte after the
    // offsets, counted from 1) would run far past the table.
    cases.push_back({"has a CFF  table that runs past its end",
                     Changed(index_end(strings), {0, 1, 4, 0, 0, 0, 1, 0x7F, 0xFF, 0xFF, 0xFF})});
    // The private dictionary's place, a 32-bit operand just before the top
    // dictionary's operator 18, set far beyond the table.
    size_t private_place = cff;
    while (private_place < cff + 200 && !(real[private_place] == 0x1D && real[private_place + 5] == 18)) ++private_place;
    ASSERT_LT(private_place, cff + 200) << "no private dictionary's place in the top dictionary";
    cases.push_back({"has a CFF  table that runs past its end", Changed(private_place + 1, {0x7F, 0xFF, 0, 0})});
    // Its size, the operand before, is one byte here: made 32, the operand
    // -107, the dictionary lies outside the table.
    ASSERT_TRUE(uint8_t(real[private_place - 1]) >= 32 && uint8_t(real[private_place - 1]) <= 246);
    cases.push_back({"has a CFF private dictionary outside its table", Changed(private_place - 1, {32})});
    // A private dictionary of no bytes is none, wherever it is said to be:
    // the font is taken.
    taken.push_back({"a private dictionary of no bytes", Changed(private_place - 1, {139, 0x1D, 0x7F, 0xFF, 0, 0})});
    for (const auto& [what, bytes] : taken) {
        Install(bytes);
        panel::TextRenderer text;
        try {
            EXPECT_GT(text.Measure("118.00", {.font_name = "Arial"}), 0);
        } catch (const std::runtime_error& error) {
            ADD_FAILURE() << what << " was refused: " << error.what();
        }
    }
    for (const auto& [reason, bytes] : cases) {
        Install(bytes);
        panel::TextRenderer text;
        try {
            text.Measure("118.00", {.font_name = "Arial"});
            ADD_FAILURE() << "a font that " << reason << " was taken";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(folder + "/" + file), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
        }
    }
}

// The check walks a character map as the font reader does: a map of one
// segment a character (a binary search of 257 segments) and a map of
// groups draw just as the font's own map does; with one character sent to
// a glyph the font does not have, wherever the search finds it, the font
// is refused.
TEST_F(DamagedFonts, CharacterMapsAreSearchedAsTheReaderSearchesThem) {
    Install(real);
    const std::vector<uint8_t> own = Drawn(1, 255);
    ASSERT_NE(std::count(own.begin(), own.end(), uint8_t(0)), std::ptrdiff_t(own.size())) << "nothing was drawn";
    stbtt_fontinfo info{};
    ASSERT_TRUE(stbtt_InitFont(&info, reinterpret_cast<const unsigned char*>(real.data()), 0));
    uint32_t glyph[256];
    for (int c = 0; c < 256; ++c) glyph[c] = uint32_t(stbtt_FindGlyphIndex(&info, c));
    const uint32_t missing = 0xFFF0;  // beyond the font's glyphs

    std::vector<uint8_t> out;
    auto u16 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)}); };
    auto u32 = [&](uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); };
    auto segments = [&](int damaged) {
        out.clear();
        u16(4), u16(16 + 8 * 257), u16(0), u16(2 * 257), u16(2 * 256), u16(8), u16(2 * 257 - 2 * 256);
        for (uint32_t c = 0; c < 256; ++c) u16(c);  // ends
        u16(0xFFFF), u16(0);
        for (uint32_t c = 0; c < 256; ++c) u16(c);  // starts
        u16(0xFFFF);
        for (uint32_t c = 0; c < 256; ++c) u16(((int(c) == damaged ? missing : glyph[c]) - c) & 0xFFFF);  // deltas
        u16(1);
        for (int s = 0; s < 257; ++s) u16(0);  // no glyph arrays
        return out;
    };
    auto groups = [&](int damaged) {
        std::vector<std::array<uint32_t, 3>> runs;  // first, last, first's glyph
        for (uint32_t c = 0; c < 256; ++c) {
            uint32_t g = int(c) == damaged ? missing : glyph[c];
            if (g == 0) continue;
            if (!runs.empty() && runs.back()[1] + 1 == c && runs.back()[2] + c - runs.back()[0] == g)
                runs.back()[1] = c;
            else
                runs.push_back({c, c, g});
        }
        out.clear();
        u16(12), u16(0), u32(16 + 12 * uint32_t(runs.size())), u32(0), u32(uint32_t(runs.size()));
        for (auto [first, last, g] : runs) u32(first), u32(last), u32(g);
        return out;
    };
    const size_t map = TableAt("cmap") + 532;  // the Unicode character map stb_truetype reads
    for (auto [kind, made] : {std::pair<const char*, std::function<std::vector<uint8_t>(int)>>{"segments", segments},
                              {"groups", groups}}) {
        ASSERT_LE(made(-1).size(), Big(map + 2, 2)) << kind << " do not fit where the font's map is";
        Install(Changed(map, made(-1)));
        try {
            EXPECT_TRUE(Drawn(1, 255) == own) << "a map of " << kind << " draws otherwise";
        } catch (const std::runtime_error& error) {
            ADD_FAILURE() << "a map of " << kind << " was refused: " << error.what();
        }
        for (int damaged : {0, 1, 32, 48, 65, 126, 160, 200, 233, 255}) {
            Install(Changed(map, made(damaged)));
            try {
                Drawn(1, 255);
                ADD_FAILURE() << "a map of " << kind << " sending character " << damaged << " nowhere was taken";
            } catch (const std::runtime_error& error) {
                EXPECT_THAT(error.what(), testing::HasSubstr("maps a character to a glyph it does not have"))
                    << kind << ", character " << damaged;
            }
        }
    }
}

// The two simpler kinds of character map, each for part of the characters:
// a map of bytes for 0 to 127 that ends its table, and a map of one run for
// 160 to 255. Each is taken and read no further than it reaches (the map of
// bytes, since the table ends with it, would be refused for a read past
// it); a character of the run sent past the font's glyphs is refused.
TEST_F(DamagedFonts, MapsOfBytesAndOfOneRunAreReadAsFarAsTheyReach) {
    stbtt_fontinfo info{};
    ASSERT_TRUE(stbtt_InitFont(&info, reinterpret_cast<const unsigned char*>(real.data()), 0));
    auto glyph = [&](int c) { return uint32_t(stbtt_FindGlyphIndex(&info, c)); };
    Install(real);
    const std::vector<uint8_t> ascii = Drawn(32, 127), upper = Drawn(160, 255);
    const size_t at = TableAt("cmap") + 532;  // the Unicode character map stb_truetype reads
    ASSERT_EQ(TableEnd("cmap"), at + Big(at + 2, 2)) << "the font's Unicode map no longer ends its table";
    std::vector<uint8_t> map;
    auto u16 = [&](uint32_t v) { map.insert(map.end(), {uint8_t(v >> 8), uint8_t(v)}); };

    u16(0), u16(6 + 128), u16(0);
    for (int c = 0; c < 128; ++c) {
        ASSERT_LT(glyph(c), 256u) << c;
        map.push_back(uint8_t(glyph(c)));
    }
    std::vector<char> bytes = Changed(at, map);
    const size_t cut = at + map.size() - TableAt("cmap");  // the table's new length
    for (int k = 0; k < 4; ++k) bytes.at(Record("cmap") + 12 + size_t(k)) = char(cut >> (24 - 8 * k));
    Install(bytes);
    try {
        EXPECT_TRUE(Drawn(32, 127) == ascii) << "a map of bytes draws otherwise";
    } catch (const std::runtime_error& error) {
        ADD_FAILURE() << "a map of bytes was refused: " << error.what();
    }

    auto run = [&](int damaged) {
        map.clear();
        u16(6), u16(10 + 2 * 96), u16(0), u16(160), u16(96);
        for (int c = 160; c < 256; ++c) u16(c == damaged ? 0xFFF0 : glyph(c));
        return map;
    };
    Install(Changed(at, run(-1)));
    try {
        EXPECT_TRUE(Drawn(160, 255) == upper) << "a map of one run draws otherwise";
    } catch (const std::runtime_error& error) {
        ADD_FAILURE() << "a map of one run was refused: " << error.what();
    }
    for (int damaged : {160, 200, 255}) {
        Install(Changed(at, run(damaged)));
        try {
            Drawn(160, 160);
            ADD_FAILURE() << "a map of one run sending character " << damaged << " nowhere was taken";
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), testing::HasSubstr("maps a character to a glyph it does not have")) << damaged;
        }
    }
}

// Fonts with a few bytes changed anywhere: each draws every character a
// text can hold, or is refused naming its file; never a signal, never a
// read outside the font (the sanitizer build would stop the test).
TEST_F(DamagedFonts, NeverCrashTheHost) {
    std::string every;
    for (int c = 1; c < 256; ++c) every += char(c);
    int refused = 0;
    for (unsigned seed = 0; seed < 150; ++seed) {
        std::mt19937 random(seed);
        std::vector<char> bytes = real;
        // Half of the damages fall in the first 2 KiB: the directory and
        // the small tables the reader follows first.
        for (int i = 0, flips = 1 + int(random() % 6); i < flips; ++i)
            bytes[random() % (seed % 2 ? bytes.size() : 2048)] = char(random());
        Install(bytes);
        panel::TextRenderer text;
        panel::Canvas canvas(400, 40);
        try {
            text.DrawCentred(canvas, 0, 0, 400, 40, every, {.font_name = "Arial", .pixel_height = 14});
        } catch (const std::runtime_error& error) {
            ++refused;
            EXPECT_THAT(error.what(), testing::HasSubstr("font")) << "seed " << seed;
        }
    }
    EXPECT_GT(refused, 0);
}
#endif

}  // namespace

// Resampling a picture to another size: what a gauge placed at another
// size on a panel looks like.
namespace {

// A picture w x h, 4 bytes a pixel, from a function of the pixel.
template <typename Shade>
std::vector<uint8_t> Painted(int w, int h, Shade shade) {
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) rgba[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] = shade(x, y, c);
    return rgba;
}

std::vector<uint8_t> Resampled(const std::vector<uint8_t>& rgba, int w, int h, int width, int height) {
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 4);
    panel::Resampler(w, h, width, height).Resample(rgba.data(), out.data(), {0, 0, width, height});
    return out;
}

}  // namespace

// At its own size a picture comes back pixel for pixel; a flat one stays
// flat at any size, to its edges.
TEST(Resampler, KeepsAPictureAtItsOwnSizeAndAFlatOneFlat) {
    std::mt19937 random(5);
    auto noise = Painted(37, 23, [&](int, int, int) { return uint8_t(random()); });
    EXPECT_TRUE(Resampled(noise, 37, 23, 37, 23) == noise);
    auto flat = Painted(40, 30, [](int, int, int c) { return uint8_t(c == 3 ? 255 : 90 + 40 * c); });
    for (auto [width, height] : {std::pair{15, 11}, {32, 24}, {48, 36}, {133, 97}, {640, 2}})
        EXPECT_TRUE(Resampled(flat, 40, 30, width, height) == Painted(width, height, [](int, int, int c) {
                        return uint8_t(c == 3 ? 255 : 90 + 40 * c);
                    })) << width << " x " << height;
}

// Each output pixel shows the picture at its own centre: a smooth ramp
// comes out as the same ramp sampled there, across and down, growing or
// shrinking (away from the edges, which repeat their pixel).
TEST(Resampler, SamplesARampAtEachPixelsCentre) {
    const int side = 120;
    auto across = Painted(side, 8, [](int x, int, int) { return uint8_t(10 + 2 * x); });
    auto down = Painted(8, side, [](int, int y, int) { return uint8_t(10 + 2 * y); });
    for (int size : {44, 60, 96, 150, 240, 400}) {
        const double ratio = double(size) / side;
        auto wide = Resampled(across, side, 8, size, 8);
        auto tall = Resampled(down, 8, side, 8, size);
        const int margin = int(std::ceil(3 * std::max(ratio, 1 / ratio)));
        for (int n = margin; n < size - margin; ++n) {
            const double centre = (n + 0.5) / ratio - 0.5;
            EXPECT_NEAR(wide[size_t(n) * 4], 10 + 2 * centre, 1.0) << "column " << n << " of " << size;
            EXPECT_NEAR(tall[size_t(n) * 8 * 4 + 4], 10 + 2 * centre, 1.0) << "row " << n << " of " << size;
        }
    }
}

// Any few rows or columns of the picture, resampled alone, are those of
// the whole: at sizes where some output pixels fall exactly on an input
// pixel (150 to 306: the 26th lands on the 13th) and so weigh fewer.
TEST(Resampler, APartGivesTheWholesPixels) {
    std::mt19937 random(9);
    for (auto [from, to] : {std::pair{150, 306}, {150, 75}, {120, 245}}) {
        auto picture = Painted(from, from, [&](int, int, int) { return uint8_t(random()); });
        panel::Resampler resampler(from, from, to, to);
        std::vector<uint8_t> whole(size_t(to) * size_t(to) * 4);
        resampler.Resample(picture.data(), whole.data(), {0, 0, to, to});
        for (int at = 0; at + 2 <= to; ++at)
            for (panel::PixelRect part : {panel::PixelRect{0, at, to, 2}, panel::PixelRect{at, 0, 2, to}}) {
                std::vector<uint8_t> some = whole;
                for (int y = part.y; y < part.y + part.height; ++y)
                    std::fill_n(&some[(size_t(y) * size_t(to) + size_t(part.x)) * 4], size_t(part.width) * 4, 77);
                resampler.Resample(picture.data(), some.data(), part);
                ASSERT_TRUE(some == whole) << from << " to " << to << ", part at " << part.x << "," << part.y;
            }
    }
}

// Growing keeps an edge sharp; shrinking fine stripes averages them to
// their grey instead of showing bands that are not there.
TEST(Resampler, GrowsSharpAndShrinksWithoutBands) {
    auto edge = Painted(20, 1, [](int x, int, int) { return uint8_t(x < 10 ? 40 : 200); });
    auto grown = Resampled(edge, 20, 1, 80, 1);
    // From the dark side to the light side within the four pixels about
    // the edge (a softer filter spreads it over six).
    EXPECT_LE(grown[size_t(37) * 4], 40 + 16);
    EXPECT_GE(grown[size_t(42) * 4], 200 - 16);
    // (A filter as narrow as for growing gives bands of 0 to 255 at 37.)
    auto stripes = Painted(120, 1, [](int x, int, int) { return uint8_t(x % 2 ? 255 : 0); });
    for (int size : {37, 44, 60}) {
        auto shrunk = Resampled(stripes, 120, 1, size, 1);
        for (int n = 3; n < size - 3; ++n)
            EXPECT_NEAR(shrunk[size_t(n) * 4], 127.5, 8) << "pixel " << n << " of " << size;
    }
}

// A click map keeps the gauge's picture as it is, between two bands that
// hold the numbers: each number large enough to read (digits 11 pixels high
// at the least), none over the picture nor over another, each joined to
// An area's box in a picture's pixels: each edge at its nearest pixel,
// from the gauge's origin in the picture, so that areas that touch in
// design units touch in every picture.
TEST(ClickMap, AnAreasEdgesFallOnTheirNearestPixels) {
    const struct {
        MouseRect area;
        double x, y, sx, sy;
        panel::PixelRect box;
    } cases[] = {
        {{.box_x = 10, .box_y = 20, .box_width = 5, .box_height = 4}, 0, 0, 1, 1, {10, 20, 5, 4}},
        {{.box_x = 10, .box_y = 20, .box_width = 5, .box_height = 4}, 100, 50, 1, 1, {110, 70, 5, 4}},
        {{.box_x = 10, .box_y = 20, .box_width = 5, .box_height = 4}, 0, 0, 2, 3, {20, 60, 10, 12}},
        // 10 x 1.25 = 12.5 and 15 x 1.25 = 18.75: away from zero, and up.
        {{.box_x = 10, .box_y = 10, .box_width = 5, .box_height = 5}, 0, 0, 1.25, 1.25, {13, 13, 6, 6}},
        {{.box_x = 15, .box_y = 0, .box_width = 5, .box_height = 1}, 0, 0, 1.25, 1.25, {19, 0, 6, 1}},
        {{.box_x = 3, .box_y = 3, .box_width = 2, .box_height = 2}, 0.4, 0.6, 0.5, 0.5, {2, 2, 1, 1}},
    };
    for (const auto& c : cases) {
        panel::PixelRect box = panel::AreaInPixels(c.area, c.x, c.y, c.sx, c.sy);
        EXPECT_EQ(std::tuple(box.x, box.y, box.width, box.height), std::tuple(c.box.x, c.box.y, c.box.width, c.box.height))
            << c.area.box_x << "," << c.area.box_y << " at " << c.x << "," << c.y << " x " << c.sx;
    }
}
// its area by a line.
TEST(ClickMap, NumbersStandInBandsAndCoverNothingOfTheGauge) {
    panel::Canvas picture(300, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x) picture.Set(x, y, {uint8_t(x % 200), uint8_t(y * 2), 90});
    // Areas side by side, one above the other, and one overlapping another,
    // in both halves: more numbers than fit over their areas.
    std::vector<panel::NumberedArea> areas;
    for (int i = 0; i < 8; ++i) areas.push_back({i + 1, {10 + i * 12, 5, 12, 40}});
    for (int i = 0; i < 8; ++i) areas.push_back({i + 9, {10 + i * 12, 40, 12, 40}});
    areas.push_back({28, {200, 70, 90, 25}});
    panel::TextRenderer text;
    panel::Canvas map = panel::DrawClickMap(picture, areas, text);
    std::vector<panel::PixelRect> labels = panel::ClickMapLabels(picture, areas, text);
    ASSERT_EQ(labels.size(), areas.size());
    int band = (map.height - picture.height) / 2;
    ASSERT_GT(band, 0);
    // The picture lies in the middle, unchanged but for the outlines.
    int changed = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            bool outline = std::any_of(areas.begin(), areas.end(), [&](const panel::NumberedArea& a) {
                const panel::PixelRect& b = a.box;
                bool inside = x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
                return inside && (x == b.x || x == b.x + b.width - 1 || y == b.y || y == b.y + b.height - 1);
            });
            changed += !outline && !(map.At(x, band + y) == picture.At(x, y));
        }
    // The lines cross the picture to reach areas in its middle, and only
    // they: a few pixels a line.
    EXPECT_LT(changed, int(areas.size()) * 40);
    for (size_t i = 0; i < labels.size(); ++i) {
        const panel::PixelRect& label = labels[i];
        bool upper = 2 * areas[i].box.y + areas[i].box.height < picture.height;
        // In its band, within the map, over no other number.
        EXPECT_TRUE(upper ? label.y + label.height <= band : label.y >= band + picture.height) << areas[i].number;
        EXPECT_TRUE(label.x >= 0 && label.x + label.width <= map.width) << areas[i].number;
        for (size_t j = 0; j < i; ++j)
            EXPECT_TRUE(panel::Intersection(label, labels[j]).empty()) << areas[i].number << " and " << areas[j].number;
        // Its digits: white on the label, 11 pixels high at the least.
        int top = label.y + label.height, bottom = label.y - 1;
        for (int y = label.y; y < label.y + label.height; ++y)
            for (int x = label.x; x < label.x + label.width; ++x)
                if (map.At(x, y).r > 230 && map.At(x, y).g > 230) top = std::min(top, y), bottom = std::max(bottom, y);
        EXPECT_GE(bottom - top + 1, 11) << areas[i].number;
        // The line leaves the label towards its area.
        int x = label.x + label.width / 2, y = upper ? label.y + label.height : label.y - 1;
        EXPECT_EQ(map.At(x, y), (panel::Rgb{255, 0, 255})) << areas[i].number;
    }
}
