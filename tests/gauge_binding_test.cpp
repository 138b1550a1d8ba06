// Every value of the airspeed and fuel gauges' records that the simulator
// reads, typed from the gauges' tables.
#include <gtest/gtest.h>

#include "binding_support.h"
#include "core/element_tree.h"
#include "test_support.h"

namespace {

using binding::ElementRow;
using binding::ScaleRow;

// The kind-specific fields of the three elements both gauges have.
struct DialGauge {
    // Module name, turned into a file path by ModulePath and loaded into a fresh host for each
    // check.
    const char* module;
    binding::HeaderRow header;
    ElementRow bezel, face, needle;
    // Token expected in the face icon's source variable; the fuel gauge's face has token 0 and no
    // callback.
    uint32_t face_token;
    bool face_callback;
    uint32_t face_image_count;
    // Expected pairs passed to ExpectElementHeader for the needle only; the bezel and face are
    // checked against an empty list.
    std::vector<std::pair<uint32_t, uint32_t>> needle_failures;
    uint32_t needle_token;
    PixelPoint tip_point;
    // Rows ExpectScale compares with the needle's scale: 14 rows from 0 to 450 for airspeed, 8
    // from 0.0 to 1.0 for fuel.
    std::vector<ScaleRow> scale;
};

// Both lists hold no area: group start, group end, end of the list.
const std::vector<binding::MouseRow> NoAreas = {
    {1, 0, 0, 0, 0, -1, 0, false},
    {3, 0, 0, 0, 0, -1, 0, false},
    {0, 0, 0, 0, 0, -1, 0, false},
};

// Loads the module, checks the gauge header, then the three elements in tree order as a chain of
// bezel, face and needle, then each one's kind-specific fields, and last the mouse list after
// Install.
void ExpectDialGauge(const DialGauge& expected) {
    panel::PanelHost host;
    panel::Gauge& gauge = host.Load(ModulePath(expected.module));
    binding::ExpectHeader(gauge, expected.header);

    std::vector<ElementHeader*> elements = panel::ElementsInOrder(gauge.root());
    // ASSERT rather than EXPECT, because the loop and casts below index elements[0] to
    // elements[2].
    ASSERT_EQ(elements.size(), 3u);
    // Indexed by the same i as elements, so ElementsInOrder must yield the bezel, then the face,
    // then the needle.
    const ElementRow* rows[] = {&expected.bezel, &expected.face, &expected.needle};
    for (int i = 0; i < 3; ++i) {
        // A chain: each element's children list holds the next one alone.
        binding::ExpectElementHeader(*elements[i], *rows[i], gauge.header(),
                                     i == 2 ? expected.needle_failures : std::vector<std::pair<uint32_t, uint32_t>>{});
        if (i < 2) {
            // Stops this test before children[0] is read through a null list.
            ASSERT_NE(elements[i]->children, nullptr) << rows[i]->name;
            EXPECT_EQ(elements[i]->children[0], elements[i + 1]) << rows[i]->name;
            // The list ends at a null, so a null second slot means the next element is the only
            // child.
            EXPECT_EQ(elements[i]->children[1], nullptr) << rows[i]->name;
        } else {
            // The needle is the leaf: it has no children list at all, not an empty one.
            EXPECT_EQ(elements[i]->children, nullptr) << rows[i]->name;
        }
    }

    auto* bezel = panel::As<StaticImageElement>(elements[0]);
    // These host-owned fields are checked before Install runs below, while they still hold what
    // the module's file gives them.
    EXPECT_EQ(bezel->host_image, nullptr);
    EXPECT_TRUE(binding::Zero(bezel->host_reserved));

    auto* face = panel::As<IconElement>(elements[1]);
    binding::ExpectVariable(face->source, expected.face_token, expected.face.name);
    EXPECT_EQ(face->callback != nullptr, expected.face_callback);
    EXPECT_EQ(face->image_count, expected.face_image_count);
    EXPECT_TRUE(binding::Zero(face->host_reserved1) && binding::Zero(face->host_reserved2));

    auto* needle = panel::As<NeedleElement>(elements[2]);
    binding::ExpectVariable(needle->source, expected.needle_token, expected.needle.name);
    EXPECT_NE(needle->callback, nullptr);
    // The two callbacks have different pointer types, so both are cast to void pointers to compare
    // them; the needle must have a routine of its own.
    EXPECT_NE(reinterpret_cast<const void*>(needle->callback), reinterpret_cast<const void*>(face->callback));
    EXPECT_EQ(needle->tip_point.x, expected.tip_point.x);
    EXPECT_EQ(needle->tip_point.y, expected.tip_point.y);
    binding::ExpectScale(*needle, expected.scale);
    EXPECT_TRUE(binding::Zero(needle->host_reserved1) && binding::Zero(needle->host_reserved2));

    // Install comes before mouse_list is read; neither gauge has an area, so the list is only
    // NoAreas' three marker rows.
    gauge.Install();
    binding::ExpectMouseList(gauge.mouse_list(), NoAreas);
}

TEST(AirspeedBinding, RecordsAreAsTheAirspeedTablesSay) {
    // Airspeed needle: two failure entries (6, 1), token 0x3D, and a 14-point scale that runs from
    // 0 round to 450.
    ExpectDialGauge({
        .module = "QAV_MetricOnly_US_450",
        .header = {.name = "QAV_Airspeed_US_450", .gauge_size = 100, .one_routine_for_init_and_deinit = true},
        //        name                  kind id      position   offset   image_flags
        .bezel = {"AirspeedBezelImage", 0, 0x1000, {0, 0},   {0, 0},  0x3},
        .face = {"AirspeedFaceIcon",    4, 0x1100, {0, 0},   {0, 0},  0x4003},
        .needle = {"AirspeedNeedle",    1, 0x1200, {75, 75}, {27, 5}, 0x4003},
        .face_token = 0x14F,
        .face_callback = true,
        .face_image_count = 2,
        .needle_failures = {{6, 1}},
        .needle_token = 0x3D,
        .tip_point = {59, 5},
        .scale = {
            {75, 11, 0.0},    {82, 12, 50.0},   {90, 13, 70.0},   {99, 17, 90.0},   {111, 23, 110.0},
            {123, 33, 130.0}, {133, 49, 150.0}, {138, 69, 170.0}, {133, 100, 200.0}, {97, 134, 250.0},
            {47, 131, 300.0}, {15, 94, 350.0},  {20, 44, 400.0},  {59, 13, 450.0},
        },
    });
}

TEST(FuelBinding, RecordsAreAsTheFuelTablesSay) {
    // Fuel face: token 0, no callback and a single image, so it never changes picture.
    ExpectDialGauge({
        .module = "QAV_98_200L_Fuel_Quantity",
        .header = {.name = "QAV_98_200L_Fuel_Quantity", .gauge_size = 100, .one_routine_for_init_and_deinit = true},
        //        name              kind id      position   offset  image_flags
        .bezel = {"FuelBezelImage", 0, 0x1000, {0, 0},   {0, 0}, 0x3},
        .face = {"FuelFaceIcon",    4, 0x1200, {0, 0},   {0, 0}, 0x4003},
        .needle = {"FuelNeedle",    1, 0x1400, {75, 91}, {0, 2}, 0x4003},
        .face_token = 0,
        .face_callback = false,
        .face_image_count = 1,
        .needle_failures = {{1, 2}},
        .needle_token = 0x129,
        .tip_point = {50, 2},
        .scale = {
            {17, 91, 0.0},  {28, 57, 0.1},  {48, 40, 0.2},  {69, 33, 0.3},
            {88, 35, 0.4},  {114, 49, 0.6}, {129, 70, 0.8}, {133, 91, 1.0},
        },
    });
}

}  // namespace
