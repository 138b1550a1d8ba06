// The words of a scenario line and the numbers, codes and names in them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace panel {

// Splits a line into words; a word in double quotes may hold spaces, and
// '#' starts a comment (but "#2" names an element by its place).
std::vector<std::string> LineWords(const std::string& line);

double WordNumber(const std::string& text);
// A whole number from `low` to `high`, or an error that says which.
int WordInt(const std::string& text, double low = -1e9, double high = 1e9);
// A point's coordinate, fractions allowed: finite, within a million units.
double WordCoordinate(const std::string& text);
// A 32-bit register value: a whole number from 0 to 0xFFFFFFFF.
uint32_t WordCode(const std::string& text);
// Seconds as cycles at the simulator's pace, within a line's limit.
int WordSecondsAsCycles(const std::string& text);
// Snapshots stay in their folder: a name, not a path.
void CheckPlainName(const std::string& name);
// A number as an expectation's message shows it.
std::string ShortNumber(double value);

}  // namespace panel
