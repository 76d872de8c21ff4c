/*
 * Pins the number rules the runtime's helpers must keep, through tables of inputs and exact
 * expected results. One group covers cleaning, comparing and converting doubles, the other their
 * fixed-decimal text. The cases share no state, so each row stands alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/format.h"
#include "runtime/values.h"

using namespace quenra;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(ValueConventions, FiniteGuardZeroesOnlyNonFiniteValues) {
    struct Case { double in, out; };
    // The smallest subnormal, 4.9e-324, must pass through unchanged: tiny values are not flushed
    // to zero.
    for (Case c : {Case{kNaN, 0}, {kInf, 0}, {-kInf, 0}, {1.5, 1.5}, {-1e308, -1e308},
                   {4.9e-324, 4.9e-324}}) {
        EXPECT_EQ(finiteGuard(c.in), c.out) << c.in;
    }
}

TEST(ValueConventions, EqualityHasAStrictToleranceOfOneHundredThousandth) {
    struct Case { double a, b; bool equal; };
    // Infinity minus itself is NaN, so a test on the difference fails even for equal infinities.
    for (Case c : {Case{1.0, 1.0, true}, {1.0, 1.000009, true}, {0.0, -0.0000099, true},
                   {1.0, 1.0000101, false}, {0.0, 0.00002, false}, {kNaN, kNaN, false},
                   {kInf, kInf, false}}) {
        EXPECT_EQ(nearlyEqual(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    }
}

TEST(ValueConventions, IntegerConversionSnapsNearWholeNumbersAndTruncatesTheRest) {
    struct Case { double in; std::int32_t out; };
    // 2.99995 is 0.00005 from 3 and snaps, while 2.9998 is 0.0002 away and truncates to 2.
    // INT32_MIN answers NaN and out-of-range input, but is also a valid result.
    for (Case c : {Case{2.99995, 3}, {2.5, 2}, {2.9998, 2}, {-1.5, -1}, {-0.99995, -1},
                   {10000.99995, 10001}, {-0.00005, 0}, {0.0, 0}, {-0.0, 0},
                   {2147483647.0, 2147483647}, {-2147483648.0, INT32_MIN},
                   {3e9, INT32_MIN}, {-3e9, INT32_MIN}, {kNaN, INT32_MIN}, {kInf, INT32_MIN},
                   {-kInf, INT32_MIN}}) {
        EXPECT_EQ(toInt32(c.in), c.out) << c.in;
    }
}

TEST(FixedFormatting, RoundsTheExactValueWithTiesToEven) {
    struct Case { double v; int decimals; const char* text; };
    // 0.125 and 0.375 are exact in binary, so they are true ties; 0.005 is stored slightly above
    // its decimal value and rounds up.
    for (Case c : {Case{350.0, 2, "350.00"}, {1.0, 2, "1.00"}, {0.5, 2, "0.50"},
                   {2.857142857142857, 2, "2.86"}, {0.125, 2, "0.12"}, {0.375, 2, "0.38"},
                   {2.5, 0, "2"}, {3.5, 0, "4"}, {20241113.0, 0, "20241113"},
                   {-144.0, 1, "-144.0"}, {1500.0, 2, "1500.00"}, {0.005, 2, "0.01"},
                   {-0.0, 2, "-0.00"}, {1e-7, 3, "0.000"}}) {
        char buf[256];
        formatFixed(c.v, c.decimals, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text) << c.v << " with " << c.decimals << " decimals";
    }
}

TEST(FixedFormatting, CutsToTheBufferAndNamesNonFiniteValues) {
    char small[5];
    // Four characters plus the terminator fill the buffer; the result counts what was written, not
    // the full "12345.68".
    EXPECT_EQ(formatFixed(12345.678, 2, small, sizeof small), 4u);
    EXPECT_STREQ(small, "1234");
    char buf[16];
    formatFixed(kNaN, 2, buf, sizeof buf);
    EXPECT_STREQ(buf, "nan");
    formatFixed(-kInf, 2, buf, sizeof buf);
    EXPECT_STREQ(buf, "-inf");
    char huge[512];
    EXPECT_GT(formatFixed(1e300, 2, huge, sizeof huge), 300u);
}
