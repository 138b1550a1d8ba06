// Numbers in what users write are read one way everywhere: what a text
// is, or what keeps it from being the number asked for.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "files/name_text.h"
#include "files/number_text.h"

namespace {

using panel::NumberFault;

// Leading space is read past but trailing text is not, so " 7" is 7 while "7 " fails; "0x10" reads
// as hex 16, "1e3" as 1000, and "inf" as infinity.
TEST(NumberText, ATextIsANumberOnlyWhenAllOfItIs) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"12", 12},       {"-3.5", -3.5},        {"+2", 2},         {" 7", 7},      {"1e3", 1000},
        {"0x10", 16},     {"inf", inf},          {"-inf", -inf},    {".5", 0.5},    {"7 ", std::nullopt},
        {"", std::nullopt}, {"abc", std::nullopt}, {".", std::nullopt}, {"-", std::nullopt},
        {"12abc", std::nullopt}, {"1,5", std::nullopt}, {" ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(panel::ParseNumber(c.text), c.value) << "'" << c.text << "'";
    // NaN never compares equal to itself, so "nan" cannot sit in the table above and is checked
    // apart with std::isnan.
    std::optional<double> nan = panel::ParseNumber("nan");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
}

// Both bounds are inclusive, and a failed parse always leaves value 0. "1e1" counts as the whole
// number 10. "10.000001" lies above 10 yet reports NotWhole, so wholeness is judged before range.
// Infinity and NaN are NotWhole.
TEST(NumberText, AWholeNumberIsInItsRangeBothEndsTakenOrSaysWhyNot) {
    const struct {
        const char* text;
        int64_t low, high;
        NumberFault fault;
        int64_t value;
    } cases[] = {
        {"5", 0, 10, NumberFault::None, 5},
        {"0", 0, 10, NumberFault::None, 0},
        {"10", 0, 10, NumberFault::None, 10},
        {"1e1", 0, 10, NumberFault::None, 10},
        {"11", 0, 10, NumberFault::OutOfRange, 0},
        {"-1", 0, 10, NumberFault::OutOfRange, 0},
        {"2.5", 0, 10, NumberFault::NotWhole, 0},
        {"10.000001", 0, 10, NumberFault::NotWhole, 0},
        {"inf", 0, 10, NumberFault::NotWhole, 0},
        {"nan", 0, 10, NumberFault::NotWhole, 0},
        {"ten", 0, 10, NumberFault::NotANumber, 0},
        {"", 0, 10, NumberFault::NotANumber, 0},
        {"4294967295", 0, 0xFFFFFFFF, NumberFault::None, 4294967295},
        {"0xFFFFFFFF", 0, 0xFFFFFFFF, NumberFault::None, 4294967295},
        {"4294967296", 0, 0xFFFFFFFF, NumberFault::OutOfRange, 0},
        {"-2147483648", INT32_MIN, INT32_MAX, NumberFault::None, INT32_MIN},
        {"-2147483649", INT32_MIN, INT32_MAX, NumberFault::OutOfRange, 0},
    };
    for (const auto& c : cases) {
        panel::WholeNumber whole = panel::ParseWhole(c.text, c.low, c.high);
        EXPECT_EQ(whole.fault, c.fault) << "'" << c.text << "'";
        // The result converts to true exactly when its fault is None.
        EXPECT_EQ(bool(whole), c.fault == NumberFault::None) << "'" << c.text << "'";
        EXPECT_EQ(whole.value, c.value) << "'" << c.text << "'";
    }
}

// Names are the same whatever the case of their ASCII letters, as Windows
// matches file names; other bytes are compared as they are.
TEST(NameText, NamesAreMatchedWhateverTheCaseOfTheirLetters) {
    // Each rejected pair differs by the same bit that separates an ASCII letter's two cases.
    // Neither side is a letter, or the bytes are not ASCII, so the pair stays distinct.
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Gauge00", "gauge00", true},   {"ORIM_TR410", "orim_tr410", true}, {"PANEL.CFG", "panel.cfg", true},
        {"[@`{", "[@`{", true},         {"@", "`", false},                  {"[", "{", false},
        {"gauge0", "gauge00", false},   {"a", "a ", false},                 {"", "", true},
        {"\xC4" "b", "\xE4" "b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(panel::SameName(c.a, c.b), c.same) << c.a << " / " << c.b;
    // Only letters are lowered; digits and spaces pass through unchanged.
    EXPECT_EQ(panel::CaseFolded("Window00 AZ az"), "window00 az az");
}

}  // namespace
