/*
 * Maps token numbers to names and forms, and keeps the host's variable values. KnownTokens is the
 * single table that FindToken, FormOf, ParseToken, RequireToken and TokenLabel search.
 * VariableStore holds every value as a double, truncates integer-form tokens on Set, and writes
 * each token in its form into a module record through Fill.
 */
#include "core/variables.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "core/closest_name.h"

namespace panel {

const std::vector<TokenName>& KnownTokens() {
    // Built on the first call only; the returned reference stays valid for the rest of the
    // program.
    static const std::vector<TokenName> tokens = {
        {tokens::Token1, "token_1", VariableForm::Number, "", "any",
         "bound by the radio's read-out and passed back to the host, not interpreted"},
        {tokens::Token5, "token_5", VariableForm::Number, "", "any whole number",
         "odd: the radio starts switched off; a multiple of 5: the radio refuses swaps"},
        {tokens::Token16, "token_16", VariableForm::Number, "", "any", "bound by the radio's message line, not read"},
        {tokens::Token17, "token_17", VariableForm::Number, "", "any", "bound by the radio's message line, not read"},
        {tokens::ComActive, "com_active", VariableForm::Integer, "MHz, packed decimal without the leading 1 (0x2250: 122.50)",
         "118.00 to 136.97", "the COM active frequency"},
        {tokens::NavActive, "nav_active", VariableForm::Integer, "MHz, packed decimal without the leading 1 (0x1130: 111.30)",
         "108.00 to 117.95", "the NAV active frequency"},
        {tokens::NavRadial, "nav_radial", VariableForm::Number, "1/182 degree", "0 to one full turn (65520)",
         "the radial, shown in whole degrees"},
        {tokens::NavDeviation, "nav_deviation", VariableForm::Number, "", "-128 to 128",
         "the course deviation, shown by the two deviation bars"},
        {tokens::NavToFrom, "nav_to_from", VariableForm::Integer, "", "0, 1 or 2", "1 TO, 2 FR, 0 neither"},
        {tokens::NavObs, "nav_obs", VariableForm::Number, "degrees", "0 to 999", "the selected course"},
        {tokens::NavFlags, "nav_flags", VariableForm::Integer, "bits", "0x8 and 0x80",
         "0x8: no usable signal (FLAG); 0x80: a localizer"},
        {tokens::AirspeedKnots, "airspeed_knots", VariableForm::Number, "knots", "0 to 243 (the dial's 450 km/h)",
         "the indicated airspeed, shown in km/h"},
        {tokens::FuelQuantity2, "fuel_quantity_2", VariableForm::Number, "1.03789e-7 of the 200 L full scale (about 20.8 mL)",
         "0 up; with fuel_quantity_1, 9634932 fill the scale", "the second tank, added to the first"},
        {tokens::FuelQuantity1, "fuel_quantity_1", VariableForm::Number, "1.03789e-7 of the 200 L full scale (about 20.8 mL)",
         "0 up; with fuel_quantity_2, 9634932 fill the scale", "the first tank, added to the second"},
        {tokens::AirspeedUnits, "airspeed_units", VariableForm::Number, "", "any", "bound by the airspeed dial's face, not read"},
    };
    return tokens;
}

const TokenName* FindToken(uint32_t token) {
    for (const auto& known : KnownTokens())
        if (known.token == token) return &known;
    return nullptr;
}

VariableForm FormOf(uint32_t token) {
    const TokenName* known = FindToken(token);
    // Tokens outside the table are taken as doubles.
    return known ? known->form : VariableForm::Number;
}

std::optional<uint32_t> ParseToken(const std::string& text) {
    for (const auto& known : KnownTokens())
        if (text == known.name) return known.token;
    // Checked because strtoul would take empty text as 0, with end already at the terminator.
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // errno is cleared so that an out-of-range value shows afterwards as ERANGE.
    errno = 0;
    // Base 0 reads 0x as hex and a leading 0 as octal: "0x3D", "61" and "075" all give 61.
    unsigned long value = std::strtoul(text.c_str(), &end, 0);
    // Trailing text such as "61x" is refused. A leading minus is refused because strtoul would
    // wrap it to a large value. The upper bound matters where unsigned long has 64 bits.
    if (*end != '\0' || errno != 0 || text[0] == '-' || value > 0xFFFFFFFFul)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

uint32_t RequireToken(const std::string& text) {
    if (auto token = ParseToken(text)) return *token;
    std::vector<std::string> names;
    for (const auto& known : KnownTokens()) names.push_back(known.name);
    std::string message = "unknown variable '" + text + "'";
    // An empty suggestion leads to a message listing every known name and the numeric form.
    if (std::string closest = ClosestName(text, names); !closest.empty()) {
        message += " (did you mean " + closest + "?)";
    } else {
        message += "; the names are";
        for (const std::string& name : names) message += " " + name;
        message += ", or a token number such as 0x3D";
    }
    throw std::runtime_error(message);
}

std::string TokenLabel(uint32_t token) {
    if (const TokenName* known = FindToken(token)) return known->name;
    char buffer[16];
    // Unknown tokens are shown in hex, such as 0x40; sixteen bytes hold the longest, 0xFFFFFFFF,
    // with its terminator.
    std::snprintf(buffer, sizeof buffer, "0x%X", token);
    return buffer;
}

// The host's truncation of a double into an integer variable: toward zero,
// with anything outside the 32-bit range (or not a number) kept at the
// nearest end, or 0.
static int32_t ToInteger(double value) {
    // Examples: 3.9 gives 3, -3.9 gives -3, 3e9 gives 2147483647, -3e9 gives -2147483648, and NaN
    // gives 0.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

void VariableStore::Set(uint32_t token, double value) {
    // An integer-form token is stored already truncated, so Get returns a whole number: 122.7 set
    // on com_active is kept as 122.
    values_[token] = FormOf(token) == VariableForm::Integer ? ToInteger(value) : value;
}

void VariableStore::SetInteger(uint32_t token, int32_t value) {
    // Any int32_t fits exactly in a double, so nothing is lost; the token's form is not consulted.
    values_[token] = value;
}

double VariableStore::Get(uint32_t token) const {
    auto found = values_.find(token);
    // A token never set reads as 0.
    return found == values_.end() ? 0.0 : found->second;
}

int32_t VariableStore::GetInteger(uint32_t token) const {
    return ToInteger(Get(token));
}

void VariableStore::Fill(ModuleVar& var) const {
    // The old value must reach previous_value before the value is cleared, or the copy would only
    // hold zeros.
    std::memcpy(&var.previous_value, &var.value, sizeof var.value);
    // Zeroing the whole value leaves the bytes past an integer's four at zero.
    std::memset(&var.value, 0, sizeof var.value);
    if (FormOf(var.token) == VariableForm::Integer)
        var.value.integer = GetInteger(var.token);
    else
        var.value.number = Get(var.token);
}

}  // namespace panel
