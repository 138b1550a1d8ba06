// Numbers in what users write: a panel file's lines, a scenario's words,
// the command line, a page's request. One reading for all of them; each
// caller words its own refusal from the fault it is given.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace panel {

// The whole text as a number, as C reads one: leading blanks, a sign,
// decimals, an exponent, hexadecimal, "inf" and "nan" (a gauge may be fed
// them on purpose); nothing when any of the text is not the number.
inline std::optional<double> ParseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0') return std::nullopt;
    return value;
}

// What keeps a text from being a whole number in a range.
enum class NumberFault { None, NotANumber, NotWhole, OutOfRange };

inline NumberFault WholeFault(double value, double low, double high) {
    if (!std::isfinite(value) || value != std::floor(value)) return NumberFault::NotWhole;
    if (value < low || value > high) return NumberFault::OutOfRange;
    return NumberFault::None;
}

struct WholeNumber {
    int64_t value = 0;
    NumberFault fault = NumberFault::None;
    explicit operator bool() const { return fault == NumberFault::None; }
};

// A whole number from `low` to `high` (both taken), or what keeps the
// text from being one.
inline WholeNumber ParseWhole(const std::string& text, int64_t low, int64_t high) {
    std::optional<double> value = ParseNumber(text);
    if (!value) return {0, NumberFault::NotANumber};
    NumberFault fault = WholeFault(*value, double(low), double(high));
    return {fault == NumberFault::None ? int64_t(*value) : 0, fault};
}

}  // namespace panel
