// The host's variables, kept by token. Each token has a fixed form: most
// are doubles, a few are 32-bit integers (frequency codes and bit sets)
// held in the first four bytes of a ModuleVar's value.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gauge_records.h"

namespace panel {

// The host variables by the simulator's token numbers.
namespace tokens {
constexpr uint32_t Token1 = 0x01;
constexpr uint32_t Token5 = 0x05;  // odd: the radio starts off; a multiple of 5: no swaps
constexpr uint32_t Token16 = 0x10;
constexpr uint32_t Token17 = 0x11;
constexpr uint32_t ComActive = 0x17;
constexpr uint32_t NavActive = 0x18;
constexpr uint32_t NavRadial = 0x19;
constexpr uint32_t NavDeviation = 0x28;
constexpr uint32_t NavToFrom = 0x2B;
constexpr uint32_t NavObs = 0x2D;
constexpr uint32_t NavFlags = 0x2E;
constexpr uint32_t AirspeedKnots = 0x3D;
constexpr uint32_t FuelQuantity2 = 0x123;
constexpr uint32_t FuelQuantity1 = 0x129;
constexpr uint32_t AirspeedUnits = 0x14F;
}  // namespace tokens

enum class VariableForm { Number, Integer };

struct TokenName {
    uint32_t token;
    const char* name;
    VariableForm form;
    const char* unit;     // "" where the value is a code or bits
    const char* range;    // the values that mean something
    const char* meaning;  // what a gauge makes of it
};

// Every token one of our gauges reads, with the name people use for it,
// its unit, range and meaning: the host's own table.
const std::vector<TokenName>& KnownTokens();
VariableForm FormOf(uint32_t token);
// "airspeed_knots", "0x3D" or "61"; nullopt when the text names nothing.
std::optional<uint32_t> ParseToken(const std::string& text);
// The same, or std::runtime_error "unknown variable 'NAME'" with the
// closest known name as a suggestion, or the list of names when none is
// close.
uint32_t RequireToken(const std::string& text);
std::string TokenLabel(uint32_t token);
// The token's entry in the table above, or nothing.
const TokenName* FindToken(uint32_t token);

class VariableStore {
public:
    // Sets a variable from a double; an integer variable takes the value
    // truncated toward zero.
    void Set(uint32_t token, double value);
    void SetInteger(uint32_t token, int32_t value);
    double Get(uint32_t token) const;
    int32_t GetInteger(uint32_t token) const;
    bool Has(uint32_t token) const { return values_.count(token) != 0; }

    // Writes the current value into a module's record, in the token's form.
    void Fill(ModuleVar& var) const;
    const std::map<uint32_t, double>& All() const { return values_; }

private:
    std::map<uint32_t, double> values_;
};

}  // namespace panel
