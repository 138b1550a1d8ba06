/*
 * Turns a scenario line into words and reads numbers, whole numbers, coordinates, register codes,
 * times and snapshot names out of those words. Each reader checks its word against a range and
 * throws std::runtime_error quoting the word. LineWords splits the line first, the Word* readers
 * then take its words one at a time, and ShortNumber formats numbers for messages.
 */
#include "scenarios/line_words.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "core/panel_host.h"
#include "files/number_text.h"
#include "scenarios/scenario.h"

namespace panel {

std::vector<std::string> LineWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
        } else if (line[i] == '#' && !(i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1])))) {
            break;  // a comment; "#2" names an element by its place
        } else if (line[i] == '"') {
            // Quotes have no escape and do not nest; "" gives an empty word.
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) throw std::runtime_error("a quoted text has no closing quote");
            words.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            // An unquoted word runs to the next space or tab, so a quote inside it stays part of
            // it: a"b is one word.
            size_t end = line.find_first_of(" \t", i);
            if (end == std::string::npos) end = line.size();
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

namespace {

[[noreturn]] void NotANumber(const std::string& text) {
    throw std::runtime_error("'" + text + "' is not a number");
}

}  // namespace

double WordNumber(const std::string& text) {
    std::optional<double> value = ParseNumber(text);
    if (!value) NotANumber(text);
    return *value;
}

int WordInt(const std::string& text, double low, double high) {
    WholeNumber whole = ParseWhole(text, int64_t(low), int64_t(high));
    switch (whole.fault) {
        case NumberFault::None: return static_cast<int>(whole.value);
        // NotANumber never returns, so this case cannot fall through into NotWhole.
        case NumberFault::NotANumber: NotANumber(text);
        case NumberFault::NotWhole: throw std::runtime_error("'" + text + "' is not a whole number");
        case NumberFault::OutOfRange: break;
    }
    // Only OutOfRange gets here; the bounds were cut to whole numbers above, so the default range
    // reads as -1000000000 to 1000000000.
    throw std::runtime_error("'" + text + "' is not from " + std::to_string(static_cast<long long>(low)) + " to " +
                             std::to_string(static_cast<long long>(high)));
}

double WordCoordinate(const std::string& text) {
    double value = WordNumber(text);
    // The negated test also refuses NaN, which fails every comparison, as well as infinities.
    if (!(std::fabs(value) <= 1e6)) throw std::runtime_error("'" + text + "' is not a coordinate from -1000000 to 1000000");
    return value;
}

uint32_t WordCode(const std::string& text) {
    WholeNumber whole = ParseWhole(text, 0, 0xFFFFFFFF);
    if (whole.fault == NumberFault::NotANumber) NotANumber(text);
    // Anything else that failed, such as a negative value, a fraction or a value above 0xFFFFFFFF,
    // gets this message.
    if (!whole) throw std::runtime_error("'" + text + "' is not a code from 0 to 0xFFFFFFFF");
    return static_cast<uint32_t>(whole.value);
}

int WordSecondsAsCycles(const std::string& text) {
    double value = WordNumber(text);
    // The limit is checked before rounding, so a time just over it is refused rather than rounded
    // down into range.
    if (!std::isfinite(value) || value < 0 || value * CyclesPerSecond > MaxScenarioCycles)
        throw std::runtime_error("'" + text + "' is not a time from 0 to " +
                                 std::to_string(MaxScenarioCycles / CyclesPerSecond) + " seconds");
    // lround rounds halves away from zero: at 18 cycles a second, 2.5 seconds gives 45 cycles and
    // 0.03 seconds (0.54) gives 1.
    return static_cast<int>(std::lround(value * CyclesPerSecond));
}

void CheckPlainName(const std::string& name) {
    // Refusing separators, drive colons and any leading dot keeps a snapshot inside its folder and
    // out of hidden files; the dot test also covers "." and "..".
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos ||
        name[0] == '.')
        throw std::runtime_error("a snapshot name is a plain name, not '" + name + "'");
}

std::string ShortNumber(double value) {
    std::ostringstream out;
    // Ten significant digits in the default format: 0.1 prints as 0.1, and very small or large
    // values switch to exponent form.
    out.precision(10);
    out << value;
    return out.str();
}

}  // namespace panel
