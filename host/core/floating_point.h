// The floating-point environment the gauges are computed in.
#pragma once

#include <cstdint>

namespace panel {

// The x87 control word of the simulator's process, which its runtime keeps
// at the Windows default: 53-bit precision, rounding to nearest, every
// exception masked. The gauges' sums and products are rounded to double
// precision at each step under it, as in the simulator; at the 64-bit
// precision that Linux and mingw's start-up code leave, the last bit of
// some results would differ.
constexpr uint16_t SimulatorControlWord = 0x027F;

// Sets the control word of the calling thread to the simulator's. The
// host calls it before it loads a module and on every call into one, so
// that every thread that runs gauge code runs it the same way.
void UseSimulatorFloatingPoint();
// The calling thread's control word as it stands.
uint16_t FloatingPointControlWord();

}  // namespace panel
