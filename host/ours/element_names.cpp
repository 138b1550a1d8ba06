/*
 * Gives the elements of a few known gauges readable names by their place in drawing order. It also
 * finds elements by those names or by "#N", and words the unit of an element's value. Each lookup
 * walks the element tree afresh with ElementsInOrder. Names apply only when the gauge's name is in
 * the table and its element count matches the table's; otherwise elements are numbered.
 */
#include "ours/element_names.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "core/element_tree.h"

namespace panel {

namespace {

// In drawing order, by gauge name.
const std::map<std::string, std::vector<std::string>>& KnownGauges() {
    static const std::map<std::string, std::vector<std::string>> gauges = {
        {"ORIM_TR410",
         {"FaceImage", "NavActiveText", "NavStandbyText", "ComStandbyText", "IdentKnobImage", "PowerKnobImage",
          "StepKnobImage", "NavNumberText", "NavModeText", "NavFlagText", "ComActiveText", "DeviationBarRight",
          "DeviationBarLeft", "LcdOffImage", "MessageText"}},
        {"QAV_Airspeed_US_450", {"AirspeedBezelImage", "AirspeedFaceIcon", "AirspeedNeedle"}},
        {"QAV_98_200L_Fuel_Quantity", {"FuelBezelImage", "FuelFaceIcon", "FuelNeedle"}},
    };
    return gauges;
}

const std::vector<std::string>* NamesOf(Gauge& gauge, size_t count) {
    auto found = KnownGauges().find(gauge.name());
    // A known gauge name with a different element count also gets nullptr, and callers then fall
    // back to numbered elements.
    if (found == KnownGauges().end() || found->second.size() != count) return nullptr;
    return &found->second;
}

// What the values of our gauges' moving elements are measured in.
struct ElementUnit {
    const char* element;
    const char* unit;
    double full_scale_litres;  // for a fraction of a full scale, what that scale holds
};
// Matched by element name, so these entries apply only to gauges that get their names from
// KnownGauges.
constexpr ElementUnit OurUnits[] = {
    {"AirspeedNeedle", "km/h", 0},
    {"FuelNeedle", "of full scale", 200},
    {"DeviationBarLeft", "(bar position, 0 to 128: the deviation, 128 with no signal)", 0},
    {"DeviationBarRight", "(bar position, 0 to 128: the deviation + 128, 0 with no signal)", 0},
    {"AirspeedFaceIcon", "(picture index)", 0},
    {"FuelFaceIcon", "(picture index)", 0},
};

std::string Litres(double litres) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", litres);
    return text;
}

}  // namespace

std::string ValueUnit(Gauge& gauge, ElementHeader* element, double value) {
    std::string name = ElementName(gauge, element);
    for (const ElementUnit& ours : OurUnits) {
        if (name != ours.element) continue;
        std::string unit = std::string(" ") + ours.unit;
        // For example, FuelNeedle at 0.5 gives " of full scale (100.0 L)": 0.5 × 200 printed with
        // one decimal.
        if (ours.full_scale_litres) unit += " (" + Litres(value * ours.full_scale_litres) + " L)";
        return unit;
    }
    switch (element->kind) {
    case NeedleKind: return " (in its scale's units)";
    case MovingImageKind: return " (between its range's ends)";
    case IconKind: return " (picture index)";
    default: return "";
    }
}

std::string ElementName(Gauge& gauge, ElementHeader* element) {
    auto elements = ElementsInOrder(gauge.root());
    for (size_t i = 0; i < elements.size(); ++i) {
        if (elements[i] != element) continue;
        if (auto* names = NamesOf(gauge, elements.size())) return (*names)[i];
        // The index counts from 0 in the order ElementsInOrder returns. This is the same numbering
        // that FindElement accepts as "#N".
        return "element " + std::to_string(i);
    }
    return "unknown element";
}

ElementHeader* FindElement(Gauge& gauge, const std::string& name) {
    auto elements = ElementsInOrder(gauge.root());
    // A lone "#" is too short for this branch and is looked up as a name instead.
    if (name.size() > 1 && name[0] == '#') {
        char* end = nullptr;
        long index = std::strtol(name.c_str() + 1, &end, 10);
        // end must reach the terminator, so "#3x" fails. "#-1" and any index past the last element
        // fail as well.
        if (*end || index < 0 || index >= static_cast<long>(elements.size())) return nullptr;
        return elements[static_cast<size_t>(index)];
    }
    if (auto* names = NamesOf(gauge, elements.size()))
        for (size_t i = 0; i < names->size(); ++i)
            if ((*names)[i] == name) return elements[i];
    return nullptr;
}

}  // namespace panel
