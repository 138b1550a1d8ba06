#include "core/floating_point.h"

namespace panel {

#if defined(__i386__)
void UseSimulatorFloatingPoint() {
    uint16_t word = SimulatorControlWord;
    __asm__ volatile("fldcw %0" : : "m"(word));
}

uint16_t FloatingPointControlWord() {
    uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}
#else
// Only the 32-bit builds run gauges; other builds just need this to link.
void UseSimulatorFloatingPoint() {}
uint16_t FloatingPointControlWord() { return SimulatorControlWord; }
#endif

}  // namespace panel
