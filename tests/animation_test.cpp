// Moving pictures: a scenario recorded as a GIF, read back with giflib.
#include <gif_lib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>


#include "drawing/canvas.h"
#include "drawing/png_io.h"
#include "files/output_file.h"
#include "recording/animation.h"
#include "scenarios/scenario.h"
#include "test_support.h"

using testing::HasSubstr;

namespace {

struct Decoded {
    int width = 0, height = 0;
    std::vector<int> delays;            // hundredths of a second
    std::vector<panel::Canvas> frames;  // each as shown, whole
    // Each frame's pixels that nothing opaque has been drawn on: the page
    // behind shows there (1), else 0.
    std::vector<std::vector<uint8_t>> clear;
    bool loops = false;
};

// Reads a GIF with giflib and lays each frame over the one before, as a
// viewer shows them.
Decoded Decode(const std::string& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) throw std::runtime_error("cannot open " + path);
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        throw std::runtime_error("cannot read " + path);
    }
    Decoded decoded;
    decoded.width = gif->SWidth;
    decoded.height = gif->SHeight;
    panel::Canvas shown(gif->SWidth, gif->SHeight);
    std::vector<uint8_t> clear(size_t(gif->SWidth) * size_t(gif->SHeight), 1);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = image.ExtensionBlocks[e];
            // Its sub-block is three bytes: 1, and a count of 0 (for ever).
            if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                std::string(reinterpret_cast<char*>(block.Bytes), 11) == "NETSCAPE2.0") {
                const ExtensionBlock& loop = image.ExtensionBlocks[e + 1];
                decoded.loops = loop.ByteCount == 3 && loop.Bytes[0] == 1 && loop.Bytes[1] == 0 && loop.Bytes[2] == 0;
            }
        }
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(gif, i, &control);
        decoded.delays.push_back(control.DelayTime);
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& desc = image.ImageDesc;
        for (int y = 0; y < desc.Height; ++y)
            for (int x = 0; x < desc.Width; ++x) {
                int index = image.RasterBits[y * desc.Width + x];
                if (index == control.TransparentColor) continue;  // the pixel before shows
                GifColorType c = map->Colors[index];
                shown.Set(desc.Left + x, desc.Top + y, {c.Red, c.Green, c.Blue});
                clear[size_t(desc.Top + y) * size_t(gif->SWidth) + size_t(desc.Left + x)] = 0;
            }
        decoded.frames.push_back(shown);
        decoded.clear.push_back(clear);
    }
    DGifCloseFile(gif, &error);
    return decoded;
}

// How closely a frame matches a snapshot: the share of exact pixels, and
// the largest error of any channel.
std::pair<double, int> Closeness(const panel::Canvas& frame, const panel::Canvas& snapshot) {
    if (frame.rgb.size() != snapshot.rgb.size()) return {0.0, 255};
    size_t exact = 0;
    int worst = 0;
    for (size_t i = 0; i < frame.rgb.size(); i += 3) {
        int difference = 0;
        for (size_t c = 0; c < 3; ++c) difference = std::max(difference, std::abs(frame.rgb[i + c] - snapshot.rgb[i + c]));
        exact += difference == 0;
        worst = std::max(worst, difference);
    }
    return {double(exact) / double(frame.rgb.size() / 3), worst};
}

class Animations : public testing::Test {
protected:
    void SetUp() override {
        folder_ = TestFolder("animation");
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    panel::ScenarioResult Record(const std::string& text, int cycles_per_frame = 1, bool rings = false,
                                 double scale = 1.0, bool transparent = false) {
        std::string scenario = (folder_ / "recorded.scn").string();
        std::ofstream(scenario) << text;
        panel::ScenarioOptions options;
        options.module_folder = ModulePath("x").substr(0, ModulePath("x").rfind('/'));
        options.out_folder = folder_.string();
        options.animation_path = Gif();
        options.cycles_per_frame = cycles_per_frame;
        options.click_rings = rings;
        options.scale = scale;
        options.transparent = transparent;
        return panel::RunScenario(scenario, options);
    }
    std::string Gif() const { return (folder_ / "recorded.gif").string(); }
    // The animation as a GIF file, read back.
    Decoded Encoded(const panel::Animation& animation, const std::string& name) const {
        std::vector<uint8_t> bytes = animation.EncodeGif();
        std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        return Decode(path);
    }
    panel::Canvas Snapshot(const std::string& name) const { return panel::ReadPng((folder_ / (name + ".png")).string()); }

    std::filesystem::path folder_;
};

TEST_F(Animations, AFramePerChangeShownForItsRealTime) {
    // The load's first update (not recorded), a second's ramp (18 cycles,
    // the first at rest), half a second more at rest: 27 cycles recorded,
    // 18 different pictures.
    auto result = Record(
        "load QAV_MetricOnly_US_450\n"
        "set airspeed_knots 0\n"
        "cycle\n"
        "snapshot first\n"
        "ramp airspeed_knots 0 170 1\n"
        "wait 0.5\n"
        "snapshot last\n");
    ASSERT_TRUE(result.error.empty()) << result.error;
    EXPECT_EQ(result.frames, 27);
    Decoded gif = Decode(Gif());
    EXPECT_EQ(gif.width, 150);
    EXPECT_EQ(gif.height, 150);
    EXPECT_TRUE(gif.loops);
    ASSERT_EQ(gif.frames.size(), 18u);
    // 27 cycles at 18 a second are 1.5 s in all; the rest shows as long
    // as it lasts: the last step and the wait at the end (ten cycles,
    // 0.56 s), every other picture one cycle.
    EXPECT_EQ(std::accumulate(gif.delays.begin(), gif.delays.end(), 0), 150);
    EXPECT_EQ(gif.delays.back(), 56);
    for (size_t i = 0; i + 1 < gif.delays.size(); ++i) EXPECT_THAT(gif.delays[i], testing::AnyOf(5, 6)) << i;
    // The gauge's colours fit the palette: the first and last frames are
    // the snapshots of the same states, pixel for pixel.
    EXPECT_EQ(gif.frames.front().rgb, Snapshot("first").rgb);
    EXPECT_EQ(gif.frames.back().rgb, Snapshot("last").rgb);
}

// A recording shows nothing that the gauges never show once the scenario
// has set them up: the radio's read-out, which reads FLAG in the update
// that follows its load whatever has been set, begins as its set-up makes
// it. Each recording of the radio in the examples, against a snapshot of
// its set-up (its lines up to its load) once that has taken effect.
TEST_F(Animations, EachRecordingOfTheRadioBeginsAsItsSetUpLeavesIt) {
    for (const std::string name : {"radio_tuning", "radio_power_loss", "panel_at_work"}) {
        std::ifstream in(SourcePath("examples/animations/" + name + ".scn"));
        std::string text((std::istreambuf_iterator<char>(in)), {});
        for (size_t at; (at = text.find("../sim/")) != std::string::npos;) text.replace(at, 7, SourcePath("examples/sim/"));
        size_t load = text.find("\nload ");
        if (load == std::string::npos) load = text.find("\npanel ");
        ASSERT_NE(load, std::string::npos) << name;
        std::string set_up = text.substr(0, text.find('\n', load + 1) + 1);
        auto shown = Record(set_up + "cycle 2\nsnapshot set_up_" + name + "\n");
        ASSERT_TRUE(shown.error.empty()) << name << ": " << shown.error;
        panel::ScenarioResult result = Record(text, 1, true);
        ASSERT_TRUE(result.error.empty()) << name << ": " << result.error;
        Decoded gif = Decode(Gif());
        ASSERT_FALSE(gif.frames.empty()) << name;
        auto [exact, worst] = Closeness(gif.frames.front(), Snapshot("set_up_" + name));
        EXPECT_GE(exact, panel::AnimationExactShare) << name;
        EXPECT_LE(worst, panel::AnimationWorstError) << name;
    }
}

// For pages of any colour: a round gauge at twice its size, what it does
// not cover around its face transparent and its face not; rings over the
// outside are left out with it, and frames after the first keep it.
TEST_F(Animations, AGaugeAtTwiceItsSizeWithItsOutsideTransparent) {
    auto result = Record(
        "load QAV_MetricOnly_US_450\nset airspeed_knots 0\ncycle 2\nsnapshot still\n"
        "click 2 2\nramp airspeed_knots 0 120 0.5\n",
        1, true, 2.0, true);
    ASSERT_TRUE(result.error.empty()) << result.error;
    Decoded gif = Decode(Gif());
    ASSERT_EQ(gif.width, 300);
    ASSERT_EQ(gif.height, 300);
    panel::Canvas still = Snapshot("still");
    ASSERT_EQ(still.width, 300);  // snapshots are at the scale too, opaque
    auto at = [&](size_t frame, int x, int y) { return gif.clear[frame][size_t(y) * 300 + size_t(x)]; };
    ASSERT_GE(gif.frames.size(), 3u);
    for (size_t frame = 0; frame < gif.frames.size(); ++frame) {
        for (auto [x, y] : {std::pair{0, 0}, {299, 0}, {0, 299}, {299, 299}, {4, 4}, {6, 2}})
            EXPECT_EQ(at(frame, x, y), 1) << frame << ": " << x << "," << y;
        EXPECT_EQ(at(frame, 150, 150), 0) << frame;  // the needle's hub
        EXPECT_EQ(at(frame, 150, 60), 0) << frame;   // the face within the scale
    }
    // The outside is what the gauge covers less than half of (drawn on
    // black, so less than half bright), and what is not transparent is the
    // gauge as drawn.
    for (int y = 0; y < 300; y += 3)
        for (int x = 0; x < 300; x += 3) {
            if (at(0, x, y)) {
                panel::Rgb outside = still.At(x, y);
                EXPECT_LT(std::max({outside.r, outside.g, outside.b}), 128) << x << "," << y;
            } else {
                // At twice its size the gauge has more colours than a
                // palette holds: each within the palette's error.
                panel::Rgb a = gif.frames[0].At(x, y), b = still.At(x, y);
                EXPECT_LE(std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}),
                          panel::AnimationWorstError) << x << "," << y;
            }
        }
}

// The README's first picture: the example panel at work, its sky (seen
// through the windscreen at the top) transparent, so that it sits on a
// light page as on a dark one.
TEST_F(Animations, ThePanelAtWorkAsTheReadmeShowsIt) {
    std::ifstream in(SourcePath("examples/animations/panel_at_work.scn"));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    for (size_t at; (at = text.find("../sim/")) != std::string::npos;) text.replace(at, 7, SourcePath("examples/sim/"));
    auto result = Record(text, 1, true, 1.0, true);
    ASSERT_TRUE(result.error.empty()) << result.error;
    Decoded gif = Decode(Gif());
    EXPECT_EQ(gif.width, 720);
    EXPECT_EQ(gif.height, 470);
    // Every cycle after the load's first update is shown for its time: a
    // frame per change, and the gauges change through most of it.
    EXPECT_EQ(result.frames, result.cycles - 1);
    EXPECT_EQ(std::accumulate(gif.delays.begin(), gif.delays.end(), 0),
              int(std::lround((result.cycles - 1) * 100.0 / 18)));
    EXPECT_GE(gif.frames.size(), size_t(result.frames) * 2 / 3);
    for (size_t frame : {size_t(0), gif.frames.size() / 2, gif.frames.size() - 1}) {
        const auto& clear = gif.clear[frame];
        auto at = [&](int x, int y) { return clear[size_t(y) * 720 + size_t(x)]; };
        EXPECT_EQ(at(0, 0), 1) << frame;      // the sky, top left
        EXPECT_EQ(at(719, 0), 1) << frame;    // and top right
        EXPECT_EQ(at(0, 469), 0) << frame;    // the panel's face, bottom left
        EXPECT_EQ(at(719, 469), 0) << frame;  // and bottom right
        EXPECT_EQ(at(360, 400), 0) << frame;  // the radio
    }
}

// A recording redraws the box a ring may cover when it comes and goes:
// the ring lies wholly in ClickRingBox, wherever it is drawn (a centre on
// a whole pixel, the canvas's edge cutting it), and reaches its radius and
// the half of its thickness in every direction.
TEST(ClickRing, LiesWithinTheBoxARecordingRedraws) {
    for (auto [cx, cy] : {std::pair{30, 30}, std::pair{0, 5}, std::pair{59, 59}}) {
        SCOPED_TRACE(std::to_string(cx) + ", " + std::to_string(cy));
        panel::Canvas canvas(60, 60);
        panel::DrawClickRing(canvas, cx, cy);
        panel::PixelRect box = panel::ClickRingBox(cx, cy);
        int reach[4] = {};  // left, right, up, down
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x) {
                if (canvas.At(x, y) == panel::Rgb{0, 0, 0}) continue;
                EXPECT_TRUE(x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height) << x << ", " << y;
                if (y == cy) reach[x < cx ? 0 : 1] = std::max(reach[x < cx ? 0 : 1], std::abs(x - cx));
                if (x == cx) reach[y < cy ? 2 : 3] = std::max(reach[y < cy ? 2 : 3], std::abs(y - cy));
            }
        if (cx == 30) {
            EXPECT_THAT(reach, testing::Each(9));
        }
    }
}

TEST_F(Animations, ALowerRateTakesEveryKthCycle) {
    auto result = Record(
        "load QAV_MetricOnly_US_450\n"
        "ramp airspeed_knots 0 170 2\n",  // 36 cycles
        3);
    ASSERT_TRUE(result.error.empty()) << result.error;
    EXPECT_EQ(result.frames, 12);
    Decoded gif = Decode(Gif());
    ASSERT_EQ(gif.frames.size(), 12u);
    for (int delay : gif.delays) EXPECT_THAT(delay, testing::AnyOf(16, 17));
    EXPECT_EQ(std::accumulate(gif.delays.begin(), gif.delays.end(), 0), 200);
}

TEST_F(Animations, ClicksLeaveARingForAThirdOfASecond) {
    // The MODE button's centre is (255, 120), clicked by its area or by
    // its place: its ring passes through (263, 120) for six cycles after
    // the click, and is gone at the end.
    // (A picture the test has read is one the host will not write again.)
    for (auto [click, after] : {std::pair{"click area 2", "by_area"}, std::pair{"click 255 120", "by_place"}}) {
        SCOPED_TRACE(click);
        std::string text = std::string("registry clear\nbus 1 1\nset token_5 2\nload ORIM_TR410\nwait 0.5\n") + click +
                           "\nwait 1\nsnapshot " + after + "\n";
        auto recorded = Record(text, 1, true);
        ASSERT_TRUE(recorded.error.empty()) << recorded.error;
        Decoded with = Decode(Gif());
        ASSERT_TRUE(Record(text, 1, false).error.empty());
        Decoded without = Decode(Gif());
        bool differs = false;
        for (size_t i = 0; i + 1 < with.frames.size(); ++i) differs |= with.frames[i].rgb != without.frames.back().rgb;
        EXPECT_TRUE(differs);
        // The radio has a few more colours than a palette holds.
        for (const Decoded* gif : {&with, &without}) {
            auto [exact, worst] = Closeness(gif->frames.back(), Snapshot(after));
            EXPECT_GE(exact, panel::AnimationExactShare);
            EXPECT_LE(worst, panel::AnimationWorstError);
        }
        int ring_time = 0;
        for (size_t i = 0; i < with.frames.size(); ++i) {
            panel::Rgb c = with.frames[i].At(255 + 8, 120);
            if (c.r > 200 && c.g > 100 && c.g < 200 && c.b < 60) ring_time += with.delays[i];
        }
        EXPECT_THAT(ring_time, testing::AnyOf(33, 34));
    }
}

TEST_F(Animations, TenSecondsOfTheRadioStayUnderAMegabyte) {
    std::string text = "registry clear\nbus 1 1\nset token_5 2\nload ORIM_TR410\n";
    for (int i = 0; i < 10; ++i) text += "click area 27\nwait 0.5\nclick area 23\nwait 0.5\n";
    auto result = Record(text, 1, true);
    ASSERT_TRUE(result.error.empty()) << result.error;
    // 180 cycles, the first the load's own update, not recorded.
    EXPECT_EQ(result.frames, 179);
    EXPECT_LT(std::filesystem::file_size(Gif()), 1000000u);
    Decoded gif = Decode(Gif());
    EXPECT_EQ(std::accumulate(gif.delays.begin(), gif.delays.end(), 0), 994);
}

TEST_F(Animations, APanelIsRecordedWhole) {
    auto result = Record(
        "registry clear\nbus 1 1\nset token_5 2\nset airspeed_knots 100\n"
        "panel " + SourcePath("examples/sim/Aircraft/Demo/Panel/panel.cfg") + "\n"
        "cycle 2\nsnapshot first\nwait 0.2\nramp airspeed_knots 100 140 0.5\nsnapshot last\n");
    ASSERT_TRUE(result.error.empty()) << result.error;
    Decoded gif = Decode(Gif());
    EXPECT_EQ(gif.width, 720);
    EXPECT_EQ(gif.height, 470);
    // The panel's scaled gauges have more colours than a palette holds:
    // what is not in it is drawn as the nearest colour in it.
    for (const auto& [frame, name] : {std::pair{gif.frames.front(), "first"}, std::pair{gif.frames.back(), "last"}}) {
        auto [exact, worst] = Closeness(frame, Snapshot(name));
        EXPECT_GE(exact, panel::AnimationExactShare) << name;
        EXPECT_LE(worst, panel::AnimationWorstError) << name;
    }
}

// A panel's frames are compared with the last only where the panel says it
// changed and where rings were drawn. With every third cycle kept, the
// fuel set in a cycle not kept and drawn by a snapshot before the next
// kept one is still in that one; a click's ring, once gone, is gone from
// the frames too (and was there: a frame shows what the same recording
// without rings never does).
TEST_F(Animations, APanelsRecordingMissesNoChangeBetweenItsFrames) {
    std::string text =
        "registry clear\nbus 1 1\nset token_5 2\nset airspeed_knots 60\nset fuel_quantity_1 4000000\n"
        "panel " + SourcePath("examples/sim/Aircraft/Demo/Panel/panel.cfg") + "\n"
        "cycle 2\nset fuel_quantity_1 1000000\ncycle 1\nsnapshot between\nclick 299.5 417\nwait 1\nsnapshot last\n";
    auto result = Record(text, 3, true);
    ASSERT_TRUE(result.error.empty()) << result.error;
    Decoded gif = Decode(Gif());
    ASSERT_TRUE(Record(text, 3, false).error.empty());
    Decoded without = Decode(Gif());
    auto [exact, worst] = Closeness(gif.frames.back(), Snapshot("last"));
    EXPECT_GE(exact, panel::AnimationExactShare);
    EXPECT_LE(worst, panel::AnimationWorstError);
    auto shown_without = [&](const panel::Canvas& frame) {
        return std::any_of(without.frames.begin(), without.frames.end(),
                           [&](const panel::Canvas& other) { return other.rgb == frame.rgb; });
    };
    EXPECT_FALSE(std::all_of(gif.frames.begin(), gif.frames.end(), shown_without));
}

// A panel read again starts from nothing: its first picture is compared
// with the last frame everywhere, so a change made before it is recorded.
TEST_F(Animations, APanelReadAgainIsRecordedAsItIsThen) {
    std::string panel_line = "panel " + SourcePath("examples/sim/Aircraft/Demo/Panel/panel.cfg") + "\n";
    auto result = Record("registry clear\nbus 1 1\nset token_5 2\nset fuel_quantity_1 4000000\n" + panel_line +
                         "cycle 2\nset fuel_quantity_1 1000000\n" + panel_line + "cycle 2\nsnapshot last\n");
    ASSERT_TRUE(result.error.empty()) << result.error;
    Decoded gif = Decode(Gif());
    auto [exact, worst] = Closeness(gif.frames.back(), Snapshot("last"));
    EXPECT_GE(exact, panel::AnimationExactShare);
    EXPECT_LE(worst, panel::AnimationWorstError);
}

// A panel on a background of as many colours as it has pixels, spread over
// all of colour space (red and green in gradients, blue at random), with a
// needle moving over it.
TEST_F(Animations, ABackgroundOfManyColoursKeepsItsStatedBound) {
    panel::Canvas background(720, 470);
    std::mt19937 random(3);
    for (int y = 0; y < background.height; ++y)
        for (int x = 0; x < background.width; ++x)
            background.Set(x, y, {uint8_t(x * 255 / 719), uint8_t(y * 255 / 469), uint8_t(random())});
    panel::Animation animation;
    std::vector<panel::Canvas> shown;
    for (int step = 0; step < 12; ++step) {
        panel::Canvas frame = background;
        // A needle: a bar of a gauge's colour, smoothed at one end.
        frame.Fill(100 + step * 2, 200, 6, 20, {240, 240, 240});
        frame.Blend(99 + step * 2, 200, {240, 240, 240}, 0.5f);
        animation.Add(frame);
        shown.push_back(frame);
    }
    Decoded gif = Encoded(animation, "gradient.gif");
    ASSERT_EQ(gif.frames.size(), shown.size());
    // The whole picture has far more colours than a palette: none is far
    // off. Each change has few enough for a palette of its own: exact.
    for (size_t i = 0; i < shown.size(); ++i) {
        auto [exact, worst] = Closeness(gif.frames[i], shown[i]);
        EXPECT_LE(worst, panel::AnimationWorstErrorOfAnyPicture) << "frame " << i;
        if (i == 0) continue;
        panel::Canvas before = shown[i - 1], after = gif.frames[i];
        // Where the frame changed, the GIF shows it exactly.
        for (int y = 0; y < before.height; ++y)
            for (int x = 0; x < before.width; ++x)
                if (shown[i].At(x, y) != before.At(x, y)) {
                    ASSERT_EQ(after.At(x, y), shown[i].At(x, y)) << "frame " << i << " at " << x << "," << y;
                }
    }
}

// A picture of no more than 256 colours is shown exactly, whatever its
// neighbouring pixels share (here all but one channel, and one's blue the
// next one's green).
TEST_F(Animations, AFewColoursAreShownExactly) {
    const panel::Rgb colours[] = {{10, 20, 20}, {10, 40, 20}, {10, 40, 20}, {11, 40, 20}, {11, 40, 21}, {7, 7, 7}};
    panel::Canvas frame(6, 1);
    for (int x = 0; x < 6; ++x) frame.Set(x, 0, colours[x]);
    panel::Animation animation;
    animation.Add(frame);
    Decoded gif = Encoded(animation, "few.gif");
    ASSERT_EQ(gif.frames.size(), 1u);
    EXPECT_EQ(gif.frames[0].rgb, frame.rgb);
}

// A picture of 300 colours, none of them frequent, is cut into the 256
// boxes of its palette, and a box that holds one colour shows it exactly:
// at least 212 of them (256 boxes of 300 colours hold one each but for at
// most 44).
TEST_F(Animations, AColourAloneInItsBoxIsShownExactly) {
    panel::Canvas frame(300, 1);
    for (int x = 0; x < 300; ++x)
        frame.Set(x, 0, {uint8_t(x % 256), uint8_t(x / 256 * 100 + 1), uint8_t(255 - x % 200)});
    panel::Animation animation;
    animation.Add(frame);
    Decoded gif = Encoded(animation, "boxes.gif");
    ASSERT_EQ(gif.frames.size(), 1u);
    auto [exact, worst] = Closeness(gif.frames[0], frame);
    EXPECT_GE(exact, 212.0 / 300);
    EXPECT_LE(worst, panel::AnimationWorstErrorOfAnyPicture);
}

// A change is shown where it is, at the corners and the last pixel too
// (nothing past the frame is read or written: the sanitizer build would
// stop the test).
TEST_F(Animations, AChangeIsShownWhereItIsUpToTheFramesLastPixel) {
    panel::Canvas frame(8, 6);
    frame.Fill(0, 0, 8, 6, {200, 0, 0});
    panel::Animation animation;
    std::vector<panel::Canvas> added;
    auto add = [&] {
        animation.Add(frame);
        added.push_back(frame);
    };
    add();
    for (auto [x, y] : {std::pair{6, 5}, {7, 5}, {0, 5}, {7, 0}, {3, 2}}) {
        frame.Set(x, y, {0, uint8_t(40 * x), uint8_t(40 * y)});
        add();
    }
    Decoded gif = Encoded(animation, "corners.gif");
    ASSERT_EQ(gif.frames.size(), added.size());
    for (size_t i = 0; i < added.size(); ++i) EXPECT_EQ(gif.frames[i].rgb, added[i].rgb) << "frame " << i;
}

// A frame of another size than the first (a module loaded after a panel)
// is shown from the top left corner, on the panel's grey where it does
// not reach.
TEST_F(Animations, AFrameOfAnotherSizeIsShownFromTheTopLeftCorner) {
    // Narrower and lower, lower alone, narrower alone.
    for (auto [width, height] : {std::pair{4, 3}, std::pair{8, 3}, std::pair{4, 6}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        panel::Animation animation;
        panel::Canvas first(8, 6), second(width, height);
        first.Fill(0, 0, 8, 6, {200, 0, 0});
        second.Fill(0, 0, width, height, {0, 0, 200});
        second.Set(0, 0, {0, 200, 0});
        animation.Add(first);
        animation.Add(second);
        Decoded gif = Encoded(animation, "sizes.gif");
        ASSERT_EQ(gif.frames.size(), 2u);
        const panel::Canvas& shown = gif.frames[1];
        ASSERT_EQ(shown.width, 8);
        ASSERT_EQ(shown.height, 6);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                panel::Rgb expected = x >= width || y >= height ? panel::PanelGrey
                                      : x == 0 && y == 0        ? panel::Rgb{0, 200, 0}
                                                                : panel::Rgb{0, 0, 200};
                ASSERT_EQ(shown.At(x, y), expected) << x << ", " << y;
            }
    }
}

#if !defined(_WIN32)
// The frames wait in a temporary file: when it cannot grow (a full disk),
// the recording stops with that reason rather than losing frames.
TEST(Animation, FramesThatCannotBeKeptStopTheRecording) {
    panel::Animation animation;
    std::string error = ErrorWithFilesLimitedTo(1000, [&] { animation.Add(panel::Canvas(100, 100)); });
    EXPECT_THAT(error, HasSubstr("cannot keep the frames in a temporary file: File too large"));
}

// Frames still waiting to be written when the disk fills (at the flush
// before the GIF is made) fail the recording, whether the file ends
// within a frame or between two: no frame is left out unsaid.
TEST(Animation, FramesTheDiskCannotTakeAtTheEndFailTheRecording) {
    // Three frames of 320 bytes in the file (a header of 20 and 100
    // pixels), each all changed, small enough to wait in memory.
    for (unsigned long room : {320ul, 400ul, 700ul}) {
        SCOPED_TRACE(room);
        panel::Animation animation;
        for (uint8_t shade : {50, 100, 150}) {
            panel::Canvas frame(10, 10);
            frame.Fill(0, 0, 10, 10, {shade, shade, shade});
            animation.Add(frame);
        }
        std::string error = ErrorWithFilesLimitedTo(room, [&] { animation.EncodeGif(); });
        EXPECT_THAT(error, HasSubstr("cannot read the frames back from their temporary file"));
    }
}

// The disk fills while the GIF itself is written: giflib's C code stands
// between the writer and the recorder, and no exception may cross it. The
// recording fails with the writer's reason; the temporary file is gone and
// the file already there is as it was.
TEST(Animation, ADiskThatFillsWhileTheGifIsWrittenFailsTheRecordingAndLeavesNothing) {
    std::filesystem::path folder = TestFolder("gif_disk_full");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "out.gif") << "the old recording";
    panel::Animation animation;
    std::mt19937 noise(7);
    for (int frame = 0; frame < 4; ++frame) {
        panel::Canvas picture(64, 64);
        for (uint8_t& channel : picture.rgb) channel = uint8_t(noise());
        animation.Add(picture);
    }
    animation.EncodeGif();  // the frames are all on disk now: only the GIF meets the limit
    std::string error = ErrorWithFilesLimitedTo(2000, [&] {
        panel::OutputFile out((folder / "out.gif").string());
        animation.WriteGif(out);
        out.Commit();
    });
    EXPECT_THAT(error, HasSubstr("File too large"));
    EXPECT_THAT(error, HasSubstr((folder / "out.gif").string()));
    std::ifstream kept(folder / "out.gif");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the old recording");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    std::filesystem::remove_all(folder);
}

// The same for any writer that fails: its reason comes out of the encoder,
// and nothing more is asked of the writer after it failed.
TEST(Animation, AWriterThatFailsIsHeardOnceAndItsReasonComesOut) {
    panel::Animation animation;
    animation.Add(panel::Canvas(20, 20));
    int calls_after_failure = 0;
    size_t written = 0;
    try {
        animation.Encode([&](const uint8_t*, size_t size) {
            if (written > 0) {
                ++calls_after_failure;
                throw std::runtime_error("no room left");
            }
            written += size;
        });
        ADD_FAILURE() << "the encoder went on after its writer failed";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "no room left");
    }
    EXPECT_EQ(calls_after_failure, 1);
}
#endif

TEST(Animation, NothingRecordedIsAnErrorNotAnEmptyFile) {
    panel::Animation animation;
    EXPECT_THROW(animation.EncodeGif(), std::runtime_error);
}

}  // namespace
