/*
 * Sets up a fresh radio environment for each test and drives the loaded radio for it. SetUp clears
 * any stored registry value, then creates, maps and zeroes the shared power bus under the name the
 * radio opens. The helpers hand clicks, cycles and element lookups to the single loaded gauge.
 * TearDown unloads the gauge before dropping the test's own view and handle, then clears the
 * stored value again.
 */
#include "radio_support.h"

#include <cstdlib>
#include <cstring>

#include "test_support.h"

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>

#include "standin_control.h"
#endif

namespace {

void ForgetStoredValue() {
#if defined(_WIN32)
    panel::ClearStoredStandby();
    RegDeleteKeyA(HKEY_CURRENT_USER, "SOFTWARE\\ORIM");
#else
    standin::RemoveRegistryFile(standin::RegistryFile());
#endif
}

}  // namespace

void RadioTest::SetUp() {
#if !defined(_WIN32)
    // The registry file and shared-memory names are the test process's own
    // (test_support.cpp); what a test left there is removed.
    standin::ClearFaults();
    standin::ClearMessageBoxes();
#endif
    ForgetStoredValue();
    bus_mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Bus), "ORIM_ZUD_BRISKO");
    ASSERT_NE(bus_mapping_, nullptr);
    bus_ = static_cast<Bus*>(MapViewOfFile(bus_mapping_, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(bus_, nullptr);
    // A zeroed bus has initMark 0, which the radio treats as a bus nobody has written and then
    // sets up itself.
    std::memset(bus_, 0, sizeof *bus_);
#if !defined(_WIN32)
    // Counts are reset after the test's own mapping calls, so later counts, such as one
    // CreateFileMappingA call, cover only the radio.
    standin::ResetCounts();
#endif
    // The swap buttons refuse while host variable 5 is a multiple of 5, and
    // an odd value switches the radio off at initialise: 2 lets it work.
    host.variables().Set(5, 2);
}

void RadioTest::TearDown() {
    // The gauge is unloaded before the view goes, so it never outlives the test's mapping.
    if (radio) host.Unload(*radio);
    radio = nullptr;
    if (bus_) UnmapViewOfFile(bus_);
    if (bus_mapping_) CloseHandle(bus_mapping_);
    ForgetStoredValue();
#if !defined(_WIN32)
    shm_unlink(standin::SharedMemoryName("ORIM_ZUD_BRISKO").c_str());
    standin::ClearFaults();
#endif
}

void RadioTest::Start() {
    // The module is loaded only once per test; later Starts reinitialise the same gauge, so
    // anything held in its memory carries across Kill and Start.
    if (!radio) radio = &host.Load(ModulePath("ORIM_TR410"));
    radio->Start();
}

void RadioTest::Kill() {
    radio->Kill();
}

void RadioTest::Cycle(int cycles) {
    for (int i = 0; i < cycles; ++i) radio->Cycle();
}

std::optional<int32_t> RadioTest::ClickArea(int area, panel::MouseButton button) {
    const MouseRect& rect = radio->mouse_list()[area];
    // Integer halves give the centre: a box at x 10 that is 21 wide is clicked at 20.
    return radio->Click(rect.box_x + rect.box_width / 2, rect.box_y + rect.box_height / 2, button);
}

ElementHeader* RadioTest::Element(RadioElement element) {
    return panel::ElementsInOrder(radio->root())[element];
}

std::string RadioTest::Text(RadioElement element) {
    return radio->Text(Element(element));
}

bool RadioTest::Hidden(RadioElement element) {
    return (Element(element)->image_flags & ImageHidden) != 0;
}

double RadioTest::Value(RadioElement element) {
    // -99999 stands for an element that has no value.
    return radio->ElementValue(Element(element)).value_or(-99999.0);
}

int RadioTest::ServiceCount(const std::string& service, uint32_t token) const {
    int count = 0;
    for (const auto& call : host.calls())
        if (panel::ServiceName(call.service) == service && call.args.size() > 1 && call.args[1] == token) ++count;
    return count;
}

void RadioTest::WriteBus(int32_t condition1, int32_t condition2) {
    bus().powerCondition1 = condition1;
    bus().powerCondition2 = condition2;
    // A non-zero initMark makes the bus look written by another gauge, so the radio reads the two
    // conditions instead of setting them to 1 itself.
    bus().initMark = 4321;
}

void RadioTest::Store(DWORD type, const std::vector<uint8_t>& bytes) {
    ASSERT_NO_THROW(panel::StoreValue(type, bytes));
}

void RadioTest::StoreStandby(uint32_t nav, uint32_t com) {
    ASSERT_NO_THROW(panel::StoreStandby(nav, com));
}
