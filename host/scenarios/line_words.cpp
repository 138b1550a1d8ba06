#include "scenarios/line_words.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "core/panel_host.h"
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
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) throw std::runtime_error("a quoted text has no closing quote");
            words.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            size_t end = line.find_first_of(" \t", i);
            if (end == std::string::npos) end = line.size();
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

double WordNumber(const std::string& text) {
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end) throw std::runtime_error("'" + text + "' is not a number");
    return value;
}

int WordInt(const std::string& text, double low, double high) {
    double value = WordNumber(text);
    if (!std::isfinite(value) || value != std::floor(value)) throw std::runtime_error("'" + text + "' is not a whole number");
    if (value < low || value > high)
        throw std::runtime_error("'" + text + "' is not from " + std::to_string(static_cast<long long>(low)) + " to " +
                                 std::to_string(static_cast<long long>(high)));
    return static_cast<int>(value);
}

double WordCoordinate(const std::string& text) {
    double value = WordNumber(text);
    if (!(std::fabs(value) <= 1e6)) throw std::runtime_error("'" + text + "' is not a coordinate from -1000000 to 1000000");
    return value;
}

uint32_t WordCode(const std::string& text) {
    double value = WordNumber(text);
    if (!std::isfinite(value) || value != std::floor(value) || value < 0 || value > 4294967295.0)
        throw std::runtime_error("'" + text + "' is not a code from 0 to 0xFFFFFFFF");
    return static_cast<uint32_t>(value);
}

int WordSecondsAsCycles(const std::string& text) {
    double value = WordNumber(text);
    if (!std::isfinite(value) || value < 0 || value * CyclesPerSecond > MaxScenarioCycles)
        throw std::runtime_error("'" + text + "' is not a time from 0 to " +
                                 std::to_string(MaxScenarioCycles / CyclesPerSecond) + " seconds");
    return static_cast<int>(std::lround(value * CyclesPerSecond));
}

void CheckPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos ||
        name[0] == '.')
        throw std::runtime_error("a snapshot name is a plain name, not '" + name + "'");
}

std::string Describe(double value) {
    std::ostringstream out;
    out.precision(10);
    out << value;
    return out.str();
}

}  // namespace panel
