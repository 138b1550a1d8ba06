// The airspeed and fuel values come out of the modules with the same bits
// as the simulator computes them: its x87 unit rounds every sum and product
// to double precision. This file is compiled for SSE2 arithmetic, which
// rounds each step to double precision by itself, so its own computation
// of the callbacks' arithmetic is the reference.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <random>

#include "core/element_tree.h"
#include "core/floating_point.h"
#include "test_support.h"

#if !defined(__SSE2_MATH__)
#error "the reference arithmetic must be compiled for SSE2 (-msse2 -mfpmath=sse)"
#endif

namespace {

constexpr double KnotsToKmh = std::bit_cast<double>(0x3FFDA1CAC083126Full);
constexpr double UnitsToFullScale = std::bit_cast<double>(0x3E7BDC5365B9A3DAull);

double AirspeedReference(double knots) {
    double kmh = knots * KnotsToKmh;
    if (kmh > 450.0) return 450.0;
    if (kmh < 0.0) return 0.0;
    return kmh;
}

double FuelReference(double first, double second) {
    double fraction = (first + second) * UnitsToFullScale;
    return fraction > 1.0 ? 1.0 : fraction;
}

uint64_t Bits(double value) {
    return std::bit_cast<uint64_t>(value);
}

// A gauge running in a host of its own, and the value its needle shows
// after a cycle with the given inputs.
class NeedleRun {
public:
    explicit NeedleRun(const std::string& module) : gauge_(host_.Load(ModulePath(module))) {
        gauge_.Start();
        needle_ = panel::ElementsInOrder(gauge_.root())[2];
    }
    double Value(std::initializer_list<std::pair<uint32_t, double>> inputs) {
        for (auto [token, value] : inputs) host_.variables().Set(token, value);
        gauge_.Cycle();
        host_.ClearLogs();
        return gauge_.ElementValue(needle_).value_or(-1.0);
    }

private:
    panel::PanelHost host_;
    panel::Gauge& gauge_;
    ElementHeader* needle_ = nullptr;
};

TEST(FloatingPoint, AirspeedValuesAreBitForBitTheSimulators) {
    NeedleRun airspeed("QAV_MetricOnly_US_450");
    std::mt19937_64 random(20261212);
    std::uniform_real_distribution<double> knots(-100.0, 300.0);
    int differing = 0;
    for (int i = 0; i < 10000; ++i) {
        double input = knots(random);
        double value = airspeed.Value({{0x3D, input}});
        if (Bits(value) != Bits(AirspeedReference(input)) && ++differing <= 5)
            ADD_FAILURE() << std::hexfloat << input << " knots gave " << value << ", not "
                          << AirspeedReference(input);
    }
    EXPECT_EQ(differing, 0);
    // The module leaves the host's control word as it found it.
    EXPECT_EQ(panel::FloatingPointControlWord(), panel::SimulatorControlWord);
}

TEST(FloatingPoint, FuelValuesAreBitForBitTheSimulators) {
    NeedleRun fuel("QAV_98_200L_Fuel_Quantity");
    std::mt19937_64 random(19980101);
    std::uniform_real_distribution<double> sum(-1e6, 1.2e7);
    std::uniform_real_distribution<double> half(-2e7, 2e7);
    int differing = 0;
    for (int i = 0; i < 10000; ++i) {
        double total = sum(random);
        double first = half(random);
        // total - first alone would make most sums exact in double
        // precision, and rounding the sum is where the two precisions part:
        // the last 20 bits of the second half are drawn as well.
        double second = std::bit_cast<double>(Bits(total - first) ^ (random() & 0xFFFFF));
        double value = fuel.Value({{0x129, first}, {0x123, second}});
        if (Bits(value) != Bits(FuelReference(first, second)) && ++differing <= 5)
            ADD_FAILURE() << std::hexfloat << first << " + " << second << " gave " << value << ", not "
                          << FuelReference(first, second);
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(panel::FloatingPointControlWord(), panel::SimulatorControlWord);
}

}  // namespace
