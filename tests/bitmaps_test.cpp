// The airspeed and fuel gauges' pictures: the committed files, what the
// built modules carry, and the geometry the records rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "core/element_tree.h"
#include "core/module_loader.h"
#include "drawing/bitmaps.h"
#include "test_support.h"

using panel::Bitmap;
using panel::Rgb;

namespace {

// One committed picture: the folder it lives in under the source tree, the module that must carry
// the same picture as a resource, its resource id, and the size in pixels its file must have.
struct Picture {
    const char* folder;
    const char* module;
    uint32_t id;
    int width, height;
};

// Drives several tests at once. Each file here is parsed and checked. For each module, its ids in
// this order must equal what ModuleBitmapIds returns, so both membership and order matter.
// Committed takes the first entry matching a folder and id.
const Picture Pictures[] = {
    {"airspeed", "QAV_MetricOnly_US_450", 0x1000, 150, 150},
    {"airspeed", "QAV_MetricOnly_US_450", 0x1100, 150, 150},
    {"airspeed", "QAV_MetricOnly_US_450", 0x1103, 150, 150},
    {"airspeed", "QAV_MetricOnly_US_450", 0x1200, 87, 9},
    {"fuel", "QAV_98_200L_Fuel_Quantity", 0x1000, 150, 150},
    {"fuel", "QAV_98_200L_Fuel_Quantity", 0x1100, 150, 150},
    {"fuel", "QAV_98_200L_Fuel_Quantity", 0x1200, 150, 150},
    {"fuel", "QAV_98_200L_Fuel_Quantity", 0x1300, 51, 4},
    {"fuel", "QAV_98_200L_Fuel_Quantity", 0x1400, 51, 4},
    {"radio", "ORIM_TR410", 0x1000, 501, 157},
    {"radio", "ORIM_TR410", 0x1200, 439, 75},
    {"radio", "ORIM_TR410", 0x2000, 50, 32},
    {"radio", "ORIM_TR410", 0x3000, 47, 48},
    {"radio", "ORIM_TR410", 0x3300, 24, 24},
    {"radio", "ORIM_TR410", 0x3500, 180, 25},
    {"radio", "ORIM_TR410", 0x3503, 90, 25},
    {"radio", "ORIM_TR410", 0x4500, 180, 25},
    {"radio", "ORIM_TR410", 0x4503, 90, 25},
};

// The Russian gauges' pictures carry the Russian resource language, the
// radio's United States English.
[[maybe_unused]] uint16_t LanguageOf(const std::string& module) {
    // Only the radio module is told apart by name; any other name, known or not, yields 1049.
    // Called only in the Windows build, hence the attribute.
    return module == "ORIM_TR410" ? 1033 : 1049;
}

// The id is printed as at least four upper-case hex digits, so 0x1200 gives "1200.bmp" under
// "<folder>/bitmaps/". Even eight digits plus ".bmp" and the terminator fit in the 16 bytes.
std::string FileOf(const Picture& picture) {
    char name[16];
    std::snprintf(name, sizeof name, "%04X.bmp", picture.id);
    return SourcePath(std::string(picture.folder) + "/bitmaps/" + name);
}

// Reads and parses the file of the first table entry with this folder and id. A pair absent from
// the table throws, so the calling test fails instead of opening an arbitrary path.
Bitmap Committed(const char* folder, uint32_t id) {
    for (const Picture& picture : Pictures)
        if (std::string(picture.folder) == folder && picture.id == id)
            return panel::ParseBmpFile(panel::ReadFileBytes(FileOf(picture)));
    throw std::runtime_error("no such picture");
}

constexpr Rgb Black{0, 0, 0};

// Integer mean of the three channels, 0 to 255; the bezel's yellow {168, 168, 0} gives 112.
int Brightness(Rgb colour) {
    return (colour.r + colour.g + colour.b) / 3;
}

TEST(Bitmaps, CommittedFilesHaveTheirIdsSizesAndDepth) {
    for (const Picture& picture : Pictures) {
        SCOPED_TRACE(FileOf(picture));
        Bitmap bitmap = panel::ParseBmpFile(panel::ReadFileBytes(FileOf(picture)));
        EXPECT_EQ(bitmap.width, picture.width);
        EXPECT_EQ(bitmap.height, picture.height);
        // Every picture must be 8 bits a pixel, with no more than 256 palette entries.
        EXPECT_EQ(bitmap.bit_count, 8);
        EXPECT_LE(bitmap.palette.size(), 256u);
        // Radio pictures are left out of the corner checks; only the gauges' corners must be
        // black.
        if (std::string(picture.folder) != "radio") {
            // Black fills everything outside the drawn parts.
            EXPECT_EQ(bitmap.At(0, 0), Black);
            EXPECT_EQ(bitmap.At(picture.width - 1, picture.height - 1), Black);
        }
    }
}

TEST(Bitmaps, ModulesCarryExactlyTheCommittedPictures) {
    for (const char* module : {"QAV_MetricOnly_US_450", "QAV_98_200L_Fuel_Quantity", "ORIM_TR410"}) {
        SCOPED_TRACE(module);
        panel::ModuleLibrary library(ModulePath(module));
        std::vector<uint32_t> expected_ids;
        for (const Picture& picture : Pictures) {
            if (std::string(picture.module) != module) continue;
            expected_ids.push_back(picture.id);
            // Empty when the module has no bitmap of this id, which stops this module's loop.
            auto carried = panel::LoadModuleBitmap(library, picture.id);
            ASSERT_TRUE(carried.has_value()) << std::hex << picture.id;
            Bitmap committed = panel::ParseBmpFile(panel::ReadFileBytes(FileOf(picture)));
            EXPECT_EQ(carried->width, committed.width);
            EXPECT_EQ(carried->height, committed.height);
            // Pixel indices and palettes are compared whole, so the resource must match the file
            // index for index, not merely look alike.
            EXPECT_EQ(carried->pixels, committed.pixels);
            EXPECT_TRUE(carried->palette == committed.palette);
#if defined(_WIN32)
            // Each picture must carry exactly one resource language.
            EXPECT_EQ(panel::BitmapLanguages(library, picture.id), std::vector<uint16_t>{LanguageOf(module)});
#endif
        }
        // Compared with the ids collected in table order: a module carrying an extra bitmap, or
        // carrying them in another order, fails here.
        EXPECT_EQ(panel::ModuleBitmapIds(library), expected_ids);
    }
}

TEST(Bitmaps, DialMarksEndOnTheScalePoints) {
    struct Dial {
        const char* module;
        const char* folder;
        uint32_t face;
    };
    for (const Dial& dial : {Dial{"QAV_MetricOnly_US_450", "airspeed", 0x1100},
                             Dial{"QAV_98_200L_Fuel_Quantity", "fuel", 0x1200}}) {
        SCOPED_TRACE(dial.folder);
        panel::PanelHost host;
        panel::Gauge& gauge = host.Load(ModulePath(dial.module));
        // Takes the third element in the order ElementsInOrder gives as the needle, so this rests
        // on both gauges' element order.
        auto* needle = panel::As<NeedleElement>(panel::ElementsInOrder(gauge.root())[2]);
        Bitmap face = Committed(dial.folder, dial.face);
        for (uint32_t i = 0; i < needle->scale_count; ++i) {
            const NonlinearityEntry& point = needle->scale[i];
            // Each scale point must fall on a drawn mark: a mean brightness of at least 60 out of
            // 255 on the face.
            EXPECT_GE(Brightness(face.At(point.x, point.y)), 60) << "point " << i;
        }
    }
}

TEST(Bitmaps, NeedlesHaveTheirPivotAndTipWhereTheRecordsSay) {
    Bitmap airspeed = Committed("airspeed", 0x1200);
    EXPECT_NE(airspeed.At(27, 5), Black);   // the hub on the pivot
    // The 87 x 9 needle is 9 rows high, so its middle row is 5; the tip column is lit only there,
    // with rows 0 and 8 of that column black.
    EXPECT_GE(Brightness(airspeed.At(86, 5)), 200);  // the tip, last column
    EXPECT_EQ(airspeed.At(86, 0), Black);
    EXPECT_EQ(airspeed.At(86, 8), Black);

    Bitmap fuel = Committed("fuel", 0x1400);
    for (int y = 0; y < 4; ++y) {
        // On the 51 x 4 fuel needle, columns 0 to 21 are black on every row and column 22 is lit
        // on every row: the needle starts at column 22.
        for (int x = 0; x <= 21; ++x) EXPECT_EQ(fuel.At(x, y), Black) << x << "," << y;
        EXPECT_NE(fuel.At(22, y), Black) << y;
    }
    // At the last column only the two middle rows are lit, so the tip is two pixels thick.
    EXPECT_NE(fuel.At(50, 1), Black);
    EXPECT_NE(fuel.At(50, 2), Black);
    EXPECT_EQ(fuel.At(50, 0), Black);
    EXPECT_EQ(fuel.At(50, 3), Black);
}

TEST(Bitmaps, FuelBezelCarriesTheYellowDiscOnThePivot) {
    Bitmap bezel = Committed("fuel", 0x1000);
    const Rgb yellow{168, 168, 0};
    // The disc is centred at (75, 91) on the 150 x 150 bezel. It reaches 19 pixels left, right and
    // down, but not 23 up or down, so its radius lies between 19 and 22.
    EXPECT_EQ(bezel.At(75, 91), yellow);
    EXPECT_EQ(bezel.At(75 - 19, 91), yellow);
    EXPECT_EQ(bezel.At(75 + 19, 91), yellow);
    EXPECT_EQ(bezel.At(75, 91 + 19), yellow);
    EXPECT_NE(bezel.At(75, 91 + 23), yellow);
    EXPECT_NE(bezel.At(75, 91 - 23), yellow);
}

TEST(Bitmaps, RadioWindowsAreTheDisplayColourExactly) {
    Bitmap face = Committed("radio", 0x1000);
    const Rgb window{192, 192, 0};
    // Three windows, inclusive spans of columns 33 to 145, 157 to 344 and 356 to 467, over rows 15
    // to 84. The four edge checks after the loop show each window is neither larger nor smaller
    // than that.
    for (auto [left, right] : {std::pair{33, 145}, {157, 344}, {356, 467}}) {
        for (int y = 15; y <= 84; ++y)
            for (int x = left; x <= right; ++x) ASSERT_EQ(face.At(x, y), window) << x << "," << y;
        EXPECT_NE(face.At(left - 1, 50), window);
        EXPECT_NE(face.At(right + 1, 50), window);
        EXPECT_NE(face.At(left, 14), window);
        EXPECT_NE(face.At(left, 85), window);
    }
}

TEST(Bitmaps, RadioCoverIsBlackOnlyOverTheBarsBetweenTheWindows) {
    Bitmap cover = Committed("radio", 0x1200);
    Bitmap face = Committed("radio", 0x1000);
    const Rgb dark{17, 22, 9};
    for (int y = 0; y < cover.height; ++y)
        for (int x = 0; x < cover.width; ++x) {
            // The cover's column 0 lies over face column 31 and its row 0 over face row 15. Cover
            // column 117 is face column 148, the first bar column.
            int face_x = x + 31;
            // The bars at face columns 148 to 153 and 347 to 352 fall in the gaps 146 to 156 and
            // 345 to 355 between the windows' spans. Every other cover pixel must be exactly the
            // dark colour.
            bool over_bar = (face_x >= 148 && face_x <= 153) || (face_x >= 347 && face_x <= 352);
            ASSERT_EQ(cover.At(x, y), over_bar ? Black : dark) << x << "," << y;
            // The bars lie between the windows, not over them.
            if (over_bar) {
                ASSERT_NE(face.At(face_x, y + 15), (Rgb{192, 192, 0}));
            }
        }
}

TEST(Bitmaps, DeviationBarMasksHoldFourRingsEach) {
    for (uint32_t id : {0x3503u, 0x4503u}) {
        Bitmap mask = Committed("radio", id);
        // Count the rings along the middle row: each is crossed twice.
        int runs = 0;
        bool inside = false;
        for (int x = 0; x < mask.width; ++x) {
            bool lit = mask.At(x, 12) != Black;
            // A run starts at a lit pixel after an unlit one, or at column 0 if that is lit. Four
            // rings crossed twice give 8.
            if (lit && !inside) ++runs;
            inside = lit;
        }
        EXPECT_EQ(runs, 8) << std::hex << id;
    }
}

TEST(Bitmaps, AirspeedSparePictureIsAllBlack) {
    Bitmap spare = Committed("airspeed", 0x1103);
    for (int y = 0; y < spare.height; ++y)
        for (int x = 0; x < spare.width; ++x) ASSERT_EQ(spare.At(x, y), Black);
}

}  // namespace

namespace {

// A picture may be from 1 to 4096 pixels a side, no fewer and no more.
TEST(Bitmaps, TheSizeBoundsThemselvesAreTaken) {
    // Each case overwrites the same file; the folder is removed once all cases have run.
    const std::filesystem::path folder = TestFolder("bitmap_sizes");
    std::filesystem::create_directories(folder);
    const struct {
        int width, height;
        bool taken;
    } cases[] = {{1, 1, true}, {4096, 1, true}, {1, 4096, true}, {4097, 1, false},
                 {1, 4097, false}, {0, 1, false}, {1, 0, false}};
    for (const auto& c : cases) {
        std::string path = (folder / "picture.bmp").string();
        WriteBmp(path, c.width, c.height, 8, {10, 20, 30}, 0);
        std::vector<uint8_t> bytes = panel::ReadFileBytes(path);
        try {
            panel::Bitmap bitmap = panel::ParseBmpFile(bytes);
            EXPECT_TRUE(c.taken) << c.width << " x " << c.height << " was taken";
            // A wrongly taken case has already failed above; skipping the size checks avoids a
            // second, misleading failure.
            if (!c.taken) continue;
            EXPECT_EQ(std::pair(bitmap.width, bitmap.height), std::pair(c.width, c.height));
            // The bottom-right pixel must read as the colour given to WriteBmp, so the last byte
            // of the rows was reached.
            EXPECT_EQ(bitmap.At(c.width - 1, c.height - 1), (panel::Rgb{10, 20, 30}));
        } catch (const std::runtime_error& error) {
            EXPECT_FALSE(c.taken) << c.width << " x " << c.height << ": " << error.what();
            // The refusal must be this exact message, not some other error such as truncation.
            EXPECT_STREQ(error.what(), "bitmap: bad size");
        }
    }
    std::filesystem::remove_all(folder);
}

// A damaged file is refused with a reason, whatever its header claims;
// none of these may read past the end of the data (the sanitizer build
// would stop the test).
TEST(Bitmaps, DamagedHeadersAreRefusedWithoutReadingPastTheData) {
    // Every case starts from this good 87 x 9 file and changes one thing.
    const std::vector<uint8_t> good = panel::ReadFileBytes(FileOf(Pictures[3]));  // 87 x 9
    // Takes the bytes by value, so each case gets its own copy with one little-endian field
    // replaced.
    auto set32 = [](std::vector<uint8_t> bytes, size_t at, uint32_t value) {
        const uint8_t little_endian[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                          uint8_t(value >> 24)};
        std::copy(std::begin(little_endian), std::end(little_endian), bytes.begin() + long(at));
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    // By the BMP layout, 14 is the info header's size field, 14 + 4 its width, 14 + 8 its height,
    // and 14 + 32 its count of palette entries. A header size of the length minus 18 makes the
    // header end 4 bytes before the data does, too little for palette and rows. 0x40000001 entries
    // times 4 bytes is 0x100000004, which wraps to 4 in 32 bits yet must still be refused.
    // 0xFFFFFFFF is a width of -1.
    const Case cases[] = {
        {"header size wrapping the offsets", set32(good, 14, 0xFFFFFF00u), "truncated"},
        {"header size past the end", set32(good, 14, 0x7FFFFFFFu), "truncated"},
        {"header size just short of the end", set32(good, 14, uint32_t(good.size() - 14 - 4)), "truncated"},
        {"palette running into the rows", set32(good, 14 + 32, 256), "its rows begin inside its palette"},
        {"palette past the end", set32(good, 14 + 32, 256 + 0x40), "bad palette size"},
        {"height past the end", set32(good, 14 + 8, 4000), "truncated"},
        {"negative width", set32(good, 14 + 4, 0xFFFFFFFFu), "bad size"},
        {"huge palette", set32(good, 14 + 32, 0x40000001u), "bad palette size"},
        {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + 300), "truncated"},
        {"header alone", std::vector<uint8_t>(good.begin(), good.begin() + 30), "no BITMAPINFOHEADER"},
    };
    for (const Case& c : cases) {
        try {
            panel::ParseBmpFile(c.bytes);
            // Any return from the parser is a failure: each case must throw.
            ADD_FAILURE() << c.what << " was taken";
        } catch (const std::runtime_error& error) {
            // Only a substring of the message is required here.
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << c.what << ": " << error.what();
        }
    }
}


// A paint program may leave bytes between the palette and the rows: the
// file header's offset says where the rows are, and only where they fit.
TEST(Bitmaps, RowsAreReadWhereTheFileHeaderSays) {
    // 3 x 2, two colours, its rows unlike the gap's zero bytes.
    const Bitmap picture{.width = 3, .height = 2, .bit_count = 8, .palette = {{0, 0, 0}, {200, 100, 50}},
                         .pixels = {1, 0, 1, 0, 1, 1}};
    const std::vector<uint8_t> plain = panel::EncodeBmp(picture);
    // 62 bytes precede the rows: the file header, the info header, and two palette entries of 4
    // bytes. Each 3-pixel row is padded to 4 bytes, and two rows make 8.
    const size_t rows_at = 14 + 40 + 2 * 4, rows_size = 4 * 2;
    ASSERT_EQ(plain.size(), rows_at + rows_size);
    // The file with `gap` bytes (0xEE, no index of its palette) before its
    // rows, and its offset field set to `offset`.
    auto with = [&](size_t gap, uint32_t offset) {
        std::vector<uint8_t> bytes(plain.begin(), plain.begin() + long(rows_at));
        bytes.insert(bytes.end(), gap, 0xEE);
        bytes.insert(bytes.end(), plain.begin() + long(rows_at), plain.end());
        // Bytes 10 to 13 are the file header's offset of the rows, written little-endian.
        for (int i = 0; i < 4; ++i) bytes[10 + size_t(i)] = uint8_t(offset >> (8 * i));
        return bytes;
    };
    const uint32_t at = uint32_t(rows_at);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;  // empty: read as `picture`
    } cases[] = {
        {"rows right after the palette", with(0, at), ""},
        {"rows after a gap", with(16, at + 16), ""},
        {"rows after a gap of one byte", with(1, at + 1), ""},
        {"offset short of the gap", with(16, at + 15), "pixel outside the palette"},
        {"offset into the palette", with(0, at - 1), "its rows begin inside its palette"},
        {"offset into the file header", with(0, 3), "its rows begin inside its palette"},
        {"offset zero", with(0, 0), "its rows begin inside its palette"},
        {"last row one byte short", with(16, at + 17), "truncated"},
        {"offset past the end", with(0, 0x7FFFFFFFu), "truncated"},
        {"offset wrapping round", with(0, 0xFFFFFFFFu), "truncated"},
    };
    for (const Case& c : cases) {
        try {
            Bitmap read = panel::ParseBmpFile(c.bytes);
            EXPECT_STREQ(c.reason, "") << c.what << " was taken";
            EXPECT_EQ(read.pixels, picture.pixels) << c.what;
            EXPECT_EQ(read.palette, picture.palette) << c.what;
        } catch (const std::runtime_error& error) {
            EXPECT_STRNE(c.reason, "") << c.what << ": " << error.what();
            // The whole message must match, with its "bitmap: " prefix.
            EXPECT_EQ(std::string(error.what()), std::string("bitmap: ") + c.reason) << c.what;
        }
    }
}

// What is written reads back as it was, and its header counts the palette
// entries it holds: a reader that believes the count finds the rows.
TEST(Bitmaps, AWrittenBitmapReadsBackWithItsOwnPaletteCount) {
    auto u32 = [](const std::vector<uint8_t>& bytes, size_t at) {
        // Reads a little-endian 32-bit field.
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    for (size_t colours : {1u, 2u, 17u, 256u}) {
        Bitmap picture{.width = 5, .height = 3, .bit_count = 8};
        for (size_t i = 0; i < colours; ++i) picture.palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
        // Pixel i is (i * 7) mod colours, always a valid index; with one colour every pixel is 0.
        for (int i = 0; i < 15; ++i) picture.pixels.push_back(uint8_t((i * 7) % int(colours)));
        std::vector<uint8_t> file = panel::EncodeBmp(picture);
        // Byte 46 counts the palette entries. Byte 10 is the rows' offset, 54 plus 4 a colour.
        // Byte 2 is the file size. Five-pixel rows pad to 8 bytes, and three rows make 24. With 17
        // colours: offset 122, size 146.
        EXPECT_EQ(u32(file, 46), colours);
        EXPECT_EQ(u32(file, 10), 54 + 4 * colours);
        EXPECT_EQ(u32(file, 2), file.size());
        EXPECT_EQ(file.size(), 54 + 4 * colours + 8 * 3);
        Bitmap read = panel::ParseBmpFile(file);
        EXPECT_EQ(read.palette, picture.palette) << colours;
        EXPECT_EQ(read.pixels, picture.pixels) << colours;
    }
    for (size_t bad : {0u, 257u}) {
        // 0 and 257 palette entries are refused when writing, not only when reading.
        Bitmap picture{.width = 1, .height = 1, .bit_count = 8, .palette = std::vector<Rgb>(bad), .pixels = {0}};
        EXPECT_THROW(panel::EncodeBmp(picture), std::runtime_error) << bad;
    }
    // Pixels that are not its width times its height are refused, not
    // read past their end.
    for (size_t count : {0u, 5u, 7u}) {
        Bitmap picture{.width = 2, .height = 3, .bit_count = 8, .palette = {{1, 2, 3}},
                       .pixels = std::vector<uint8_t>(count)};
        EXPECT_THROW(panel::EncodeBmp(picture), std::runtime_error) << count;
    }
    // 24 bits: three bytes a pixel, blue first, rows padded to four bytes,
    // the bottom row first.
    panel::Canvas canvas(2, 2);
    canvas.Set(0, 0, {1, 2, 3});
    canvas.Set(1, 1, {4, 5, 6});
    std::vector<uint8_t> file = panel::EncodeBmp(canvas);
    // Each row is 2 pixels of 3 bytes, padded from 6 to 8 bytes. There is no palette, so the rows
    // start at 54 and the count at 46 is 0.
    ASSERT_EQ(file.size(), 54u + 8 * 2);
    EXPECT_EQ(u32(file, 10), 54u);
    EXPECT_EQ(u32(file, 46), 0u);
    EXPECT_EQ(file[28], 24);
    const std::vector<uint8_t> rows(file.begin() + 54, file.end());
    // Bottom row first: black, then {4, 5, 6} stored as 6, 5, 4, then two padding bytes. The top
    // row follows: {1, 2, 3} stored as 3, 2, 1, then black and padding.
    EXPECT_EQ(rows, (std::vector<uint8_t>{0, 0, 0, 6, 5, 4, 0, 0, 3, 2, 1, 0, 0, 0, 0, 0}));
}


// A background of any kind a panel has is read where its header says its
// rows are, whichever way up it is stored.
TEST(Bitmaps, APictureIsDecodedFromWhereItsRowsAreEitherWayUp) {
    panel::Canvas canvas(3, 2);
    canvas.Set(0, 0, {200, 10, 20});
    canvas.Set(2, 1, {30, 40, 250});
    const std::vector<uint8_t> plain = panel::EncodeBmp(canvas);
    // A 3-pixel, 24-bit row is 9 bytes, padded to 12.
    const size_t rows_at = 54, stride = 12;
    // Writes a little-endian field, unlike the reader of the same name in the test above.
    auto u32 = [](std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
    };
    auto variant = [&](size_t gap, bool top_first) {
        std::vector<uint8_t> bytes(plain.begin(), plain.begin() + long(rows_at));
        bytes.insert(bytes.end(), gap, 0x77);
        if (top_first) {
            bytes.insert(bytes.end(), plain.begin() + long(rows_at + stride), plain.end());
            bytes.insert(bytes.end(), plain.begin() + long(rows_at), plain.begin() + long(rows_at + stride));
            // Swaps the two rows and makes the height at byte 22 negative, the BMP way of marking
            // top-down rows.
            u32(bytes, 22, uint32_t(-2));
        } else {
            bytes.insert(bytes.end(), plain.begin() + long(rows_at), plain.end());
        }
        // Points the offset past the 0x77 gap bytes.
        u32(bytes, 10, uint32_t(rows_at + gap));
        return bytes;
    };
    for (size_t gap : {0u, 1u, 16u})
        for (bool top_first : {false, true}) {
            // The second argument is a side limit; 8 lets 3 x 2 through.
            panel::Canvas read = panel::DecodeBmpPicture(variant(gap, top_first), 8);
            EXPECT_EQ(std::pair(read.width, read.height), std::pair(3, 2)) << gap << " " << top_first;
            EXPECT_EQ(read.rgb, canvas.rgb) << "gap " << gap << (top_first ? ", top row first" : "");
        }
    const struct {
        int side;
        const char* error;  // empty: read
    } sides[] = {{3, ""}, {2, "it claims 3 x 2 pixels; larger than 2 pixels a side"}};
    for (const auto& c : sides) {
        std::string error;
        try {
            panel::DecodeBmpPicture(variant(0, true), c.side);
        } catch (const std::runtime_error& failure) {
            error = failure.what();
        }
        // An empty string means the picture was read.
        EXPECT_EQ(error, c.error) << c.side;
    }
}

}  // namespace
