// Checks shared by the gauges' binding tests: the records the simulator
// reads at fixed offsets, compared field by field with the values typed
// from the gauges' tables.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/panel_host.h"
#include "gauge_records.h"

namespace binding {

// True when every byte of the record's field is zero: what the module
// leaves in the fields the host alone fills.
template <typename Field>
bool Zero(const Field& field) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&field);
    for (size_t i = 0; i < sizeof field; ++i)
        if (bytes[i]) return false;
    return true;
}

// A ModuleVar as the module declares it: the token and nothing else.
inline void ExpectVariable(const ModuleVar& var, uint32_t token, const std::string& where) {
    EXPECT_EQ(var.token, token) << where;
    EXPECT_EQ(var.value_ptr, nullptr) << where;
    EXPECT_EQ(var.type, 0u) << where;
    EXPECT_TRUE(Zero(var.value)) << where;
    EXPECT_TRUE(Zero(var.previous_value)) << where;
}

// Failure lists, typed as (failure, action) pairs; the end entry is checked
// here.
inline void ExpectFailures(const FailureRecord* list, const std::vector<std::pair<uint32_t, uint32_t>>& expected,
                           const std::string& where) {
    if (expected.empty()) {
        EXPECT_EQ(list, nullptr) << where;
        return;
    }
    ASSERT_NE(list, nullptr) << where;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(list[i].failure, expected[i].first) << where << " failure " << i;
        EXPECT_EQ(list[i].action, expected[i].second) << where << " failure " << i;
        EXPECT_EQ(list[i].reserved, 0u) << where << " failure " << i;
    }
    EXPECT_TRUE(Zero(list[expected.size()])) << where << ": the list does not end after " << expected.size();
}

// Callbacks are the module's own functions, known here only by the name
// the tables give them: every slot with the same name must hold the same
// function, and different names different functions.
class CallbackNames {
public:
    void Expect(const void* callback, const std::string& name, const std::string& where) {
        if (name.empty()) {
            EXPECT_EQ(callback, nullptr) << where;
            return;
        }
        ASSERT_NE(callback, nullptr) << where << " has no callback, " << name << " expected";
        auto [found, added] = by_name_.emplace(name, callback);
        EXPECT_EQ(found->second, callback) << where << " holds another function than " << name << " elsewhere";
        if (added) {
            for (const auto& [other, function] : by_name_)
                EXPECT_TRUE(other == name || function != callback) << where << ": " << name << " is " << other;
        }
    }

private:
    std::map<std::string, const void*> by_name_;
};

// The header, Linkage and ImportTable of a module's gauge.
struct HeaderRow {
    const char* name;
    uint32_t gauge_size;
    bool one_routine_for_init_and_deinit;
};

inline void ExpectHeader(panel::Gauge& gauge, const HeaderRow& row) {
    const LinkageRecord& linkage = gauge.library().linkage();
    EXPECT_EQ(linkage.tag, 19u);
    EXPECT_NE(linkage.module_init, nullptr);
    EXPECT_NE(linkage.module_deinit, nullptr);
    if (row.one_routine_for_init_and_deinit) {
        EXPECT_EQ(linkage.module_init, linkage.module_deinit);
    }
    EXPECT_EQ(linkage.reserved1, 0u);
    EXPECT_EQ(linkage.reserved2, 0u);
    EXPECT_EQ(linkage.reserved3, 0u);
    EXPECT_EQ(linkage.gauge, &gauge.header());
    EXPECT_EQ(linkage.end, 0u);

    const ImportTableRecord& imports = gauge.library().import_table();
    EXPECT_EQ(imports.entry_id, 15u);
    EXPECT_EQ(imports.end_id, 0u);
    EXPECT_EQ(imports.end_pointer, 0u);

    const GaugeHeader& header = gauge.header();
    EXPECT_EQ(header.version, 610u);
    EXPECT_STREQ(header.name, row.name);
    ASSERT_NE(header.elements, nullptr);
    EXPECT_NE(header.elements[0], nullptr);
    EXPECT_EQ(header.elements[1], nullptr);
    for (auto routine : {reinterpret_cast<const void*>(header.query), reinterpret_cast<const void*>(header.install),
                         reinterpret_cast<const void*>(header.initialise), reinterpret_cast<const void*>(header.update),
                         reinterpret_cast<const void*>(header.generate), reinterpret_cast<const void*>(header.draw),
                         reinterpret_cast<const void*>(header.kill)})
        EXPECT_NE(routine, nullptr);
    EXPECT_EQ(header.reserved, 0u);
    EXPECT_EQ(header.gauge_size, row.gauge_size);
    EXPECT_TRUE(Zero(header.tail));
}

// What every element holds whatever its kind, as declared in the module.
struct ElementRow {
    const char* name;
    uint32_t kind;
    uint32_t image_id;
    PixelPoint position;
    PixelPoint offset;
    uint32_t image_flags;
};

inline void ExpectElementHeader(const ElementHeader& element, const ElementRow& row, const GaugeHeader& gauge,
                                const std::vector<std::pair<uint32_t, uint32_t>>& failures) {
    std::string where = row.name;
    EXPECT_EQ(element.kind, row.kind) << where;
    EXPECT_EQ(element.image_id, row.image_id) << where;
    EXPECT_EQ(element.position.x, row.position.x) << where;
    EXPECT_EQ(element.position.y, row.position.y) << where;
    EXPECT_TRUE(Zero(element.previous_position)) << where;
    EXPECT_EQ(element.offset.x, row.offset.x) << where;
    EXPECT_EQ(element.offset.y, row.offset.y) << where;
    EXPECT_EQ(element.gauge, &gauge) << where;
    EXPECT_EQ(element.previous_element, nullptr) << where;
    EXPECT_EQ(element.image_flags, row.image_flags) << where;
    EXPECT_EQ(element.instrumentation_flags, 0u) << where;
    EXPECT_EQ(element.reserved, 0u) << where;
    ExpectFailures(element.failures, failures, where);
}

// One entry of a mouse list.
struct MouseRow {
    uint32_t kind;
    int32_t x, y, width, height;
    int32_t cursor;
    uint32_t flags;
    bool handler;
};

inline void ExpectMouseList(const MouseRect* list, const std::vector<MouseRow>& rows) {
    ASSERT_NE(list, nullptr);
    for (size_t i = 0; i < rows.size(); ++i) {
        const MouseRect& entry = list[i];
        const MouseRow& row = rows[i];
        std::string where = "mouse entry " + std::to_string(i);
        EXPECT_EQ(entry.kind, row.kind) << where;
        EXPECT_EQ(entry.box_x, row.x) << where;
        EXPECT_EQ(entry.box_y, row.y) << where;
        EXPECT_EQ(entry.box_width, row.width) << where;
        EXPECT_EQ(entry.box_height, row.height) << where;
        EXPECT_EQ(entry.cursor, row.cursor) << where;
        EXPECT_EQ(entry.reserved1, 0u) << where;
        EXPECT_EQ(entry.mouse_flags, row.flags) << where;
        EXPECT_EQ(entry.reserved2, 0u) << where;
        EXPECT_EQ(entry.handler != nullptr, row.handler) << where;
        EXPECT_EQ(entry.reserved3, 0u) << where;
    }
}

// A needle's scale, typed as (x, y, value).
struct ScaleRow {
    int32_t x, y;
    double value;
};

inline void ExpectScale(const NeedleElement& needle, const std::vector<ScaleRow>& rows) {
    ASSERT_EQ(needle.scale_count, rows.size());
    ASSERT_NE(needle.scale, nullptr);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(needle.scale[i].x, rows[i].x) << "scale entry " << i + 1;
        EXPECT_EQ(needle.scale[i].y, rows[i].y) << "scale entry " << i + 1;
        EXPECT_EQ(needle.scale[i].value, rows[i].value) << "scale entry " << i + 1;
        EXPECT_TRUE(Zero(needle.scale[i].host_reserved)) << "scale entry " << i + 1;
    }
}

}  // namespace binding
