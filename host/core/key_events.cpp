/*
 * Names the key events gauges send and applies the host's own effect of each to the variable
 * store. COM and NAV active frequencies are 16-bit packed decimal codes, the high byte the whole
 * MHz after the leading 1 and the low byte the hundredths, so 118.25 is 0x1825. Each stepper
 * unpacks one byte, steps it with wrap-around and packs it back beside the other byte unchanged.
 */
#include "core/key_events.h"

#include <cmath>

namespace panel {

std::string EventLabel(uint32_t event) {
    switch (event) {
    case events::ComWholeDown: return "ComWholeDown";
    case events::ComWholeUp: return "ComWholeUp";
    case events::ComFractionDown: return "ComFractionDown";
    case events::ComFractionUp: return "ComFractionUp";
    case events::NavWholeDown: return "NavWholeDown";
    case events::NavWholeUp: return "NavWholeUp";
    case events::NavFractionDown: return "NavFractionDown";
    case events::NavFractionUp: return "NavFractionUp";
    case events::CourseDown: return "CourseDown";
    case events::CourseUp: return "CourseUp";
    case events::SetComActive: return "SetComActive";
    case events::SetNavActive: return "SetNavActive";
    case events::Ident: return "Ident";
    default: return std::to_string(event);
    }
}

namespace {

// The active frequencies are four packed decimal digits: tens and units of
// MHz (the leading 1 left off), then tenths and hundredths.
int DecimalOf(uint32_t bcd) {
    return static_cast<int>(((bcd >> 4) & 0xF) * 10 + (bcd & 0xF));
}

uint32_t BcdOf(int value) {
    return static_cast<uint32_t>(((value / 10) << 4) | (value % 10));
}

int Wrap(int value, int low, int high) {
    int span = high - low + 1;
    // The double modulo keeps negative offsets in range: Wrap(17, 18, 36) has span 19 and gives 18
    // + ((-1 % 19) + 19) % 19 = 36.
    return low + (((value - low) % span) + span) % span;
}

void StepWhole(VariableStore& variables, uint32_t token, int step, int low, int high) {
    uint32_t code = static_cast<uint32_t>(variables.GetInteger(token));
    int mhz = Wrap(DecimalOf(code >> 8) + step, low, high);
    // Bits above the low 16 are dropped; 0x3625 stepped up wraps 36 to 18 and gives 0x1825.
    variables.SetInteger(token, static_cast<int32_t>((BcdOf(mhz) << 8) | (code & 0xFF)));
}

void StepFraction(VariableStore& variables, uint32_t token, int step) {
    uint32_t code = static_cast<uint32_t>(variables.GetInteger(token));
    // The hundredths are first rounded down to a multiple of 5: 27 stepped up becomes 30, and 95
    // stepped up becomes 00 with the MHz unchanged.
    int hundredths = Wrap(DecimalOf(code & 0xFF) / 5 * 5 + step, 0, 99);
    variables.SetInteger(token, static_cast<int32_t>((code & 0xFF00) | BcdOf(hundredths)));
}

void StepCourse(VariableStore& variables, int step) {
    double course = variables.Get(tokens::NavObs);
    if (!std::isfinite(course)) course = 0;  // a course that is no angle starts again at 0
    // fmod before the int conversion keeps the value within (-360, 360): 359.7 becomes 359 and
    // steps up to 0, and -10.5 becomes -10 and steps up to 351.
    variables.Set(tokens::NavObs, Wrap(static_cast<int>(std::fmod(std::trunc(course), 360.0)) + step, 0, 359));
}

}  // namespace

void ApplyKeyEvent(const KeyEvent& event, VariableStore& variables) {
    switch (event.event) {
    case events::SetComActive: variables.SetInteger(tokens::ComActive, static_cast<int32_t>(event.value)); break;
    case events::SetNavActive: variables.SetInteger(tokens::NavActive, static_cast<int32_t>(event.value)); break;
    // Whole MHz are kept as the two digits after the implied leading 1.
    case events::ComWholeDown: StepWhole(variables, tokens::ComActive, -1, 18, 36); break;
    case events::ComWholeUp: StepWhole(variables, tokens::ComActive, +1, 18, 36); break;
    case events::NavWholeDown: StepWhole(variables, tokens::NavActive, -1, 8, 17); break;
    case events::NavWholeUp: StepWhole(variables, tokens::NavActive, +1, 8, 17); break;
    case events::ComFractionDown: StepFraction(variables, tokens::ComActive, -5); break;
    case events::ComFractionUp: StepFraction(variables, tokens::ComActive, +5); break;
    case events::NavFractionDown: StepFraction(variables, tokens::NavActive, -5); break;
    case events::NavFractionUp: StepFraction(variables, tokens::NavActive, +5); break;
    case events::CourseDown: StepCourse(variables, -1); break;
    case events::CourseUp: StepCourse(variables, +1); break;
    // Ident and unrecognised events change no variable here.
    default: break;
    }
}

}  // namespace panel
