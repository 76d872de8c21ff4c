/*
 * Checks the two conversions between a host's 0..1 value and a slider's own value. One direction
 * clamps its input and rounds to a step grid counted from zero; the other divides by the range
 * without clamping. The cases cover rounding at halves, grids whose minimum is off the grid, empty
 * ranges and non-finite input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/sliders.h"

using namespace quenra;

namespace {

// Sets just the three fields the conversions read; the rest keep their defaults.
TSlider slider(double minimum, double maximum, double step) {
    TSlider s;
    s.minimum = minimum;
    s.maximum = maximum;
    s.step = step;
    return s;
}

}  // namespace

TEST(SliderArithmetic, HostValuesLandOnTheStepGridCountedFromZero) {
    struct Case { double min, max, step, x, value; };
    for (Case c : {
             Case{0, 1000, 0.001, 0.35, 350.0},   // float 0.35 widened is not exactly 0.35
             Case{0, 1000, 0.001, 0.5, 500.0},
             Case{0, 1, 1, 0.49, 0.0},
             Case{0, 1, 1, 0.5, 1.0},             // halves go up
             Case{0, 10, 0.001, 1.0, 10.0},
             Case{0.5, 1.5, 1, 0.0, 1.0},         // grid from 0, not from the minimum
             Case{0.5, 1.5, 1, 0.2, 1.0},
             Case{0, 1, 1, 1.7, 1.0},             // host values are taken within 0..1
             Case{0, 1, 1, -0.7, 0.0},
             Case{0, 1000, 0.001, 1e30, 1000.0},
             Case{0.5, 1.5, 1, -3, 1.0},          // below 0 counts as 0
         }) {
        // The trip through float loses digits as a 32-bit host value does: 0.35 becomes
        // 0.34999999, t comes to about 350000.49, and floor still finds 350000 steps.
        double v = sliderValueFromNormalised(slider(c.min, c.max, c.step),
                                             static_cast<double>(static_cast<float>(c.x)));
        // A tolerance, because a whole count times an inexact step such as 0.001 may be off in the
        // last bits.
        EXPECT_NEAR(v, c.value, 1e-9) << "x=" << c.x << " on " << c.min << ".." << c.max;
    }
}

// The half minimum and the half step add up to 1, so x = 0.5 gives floor(1.5 + 1) = 2.
TEST(SliderArithmetic, MinimumHalfStepOneNeverGivesAHalf) {
    TSlider s = slider(0.5, 3.5, 1);
    for (int i = 0; i <= 100; ++i) {
        double v = sliderValueFromNormalised(s, i / 100.0);
        EXPECT_EQ(v, std::floor(v)) << i;
    }
}

TEST(SliderArithmetic, NormalisedValueIsUnclampedAndDefinedForEmptyRanges) {
    EXPECT_DOUBLE_EQ(sliderNormalised(slider(0, 1000, 0.001), 350), 0.35);
    EXPECT_DOUBLE_EQ(sliderNormalised(slider(0, 1000, 0.001), 1500), 1.5);
    EXPECT_DOUBLE_EQ(sliderNormalised(slider(0, 10, 0.001), 1), 0.1);
    // 0 / 0 is NaN, which finiteGuard turns into 0.
    EXPECT_EQ(sliderNormalised(slider(2, 2, 1), 2), 0.0);
}

TEST(SliderArithmetic, NonFiniteHostValuesGiveTheEndsOrZero) {
    TSlider s = slider(0, 1000, 0.001);
    const double inf = std::numeric_limits<double>::infinity();
    // NaN fails both clamp comparisons and reaches finiteGuard, while the infinities below are
    // clamped to 1 and 0 first.
    EXPECT_EQ(sliderValueFromNormalised(s, std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(sliderValueFromNormalised(s, inf), 1000.0);
    EXPECT_EQ(sliderValueFromNormalised(s, -inf), 0.0);
    EXPECT_EQ(sliderValueFromNormalised(s, -1e300), 0.0);
}
