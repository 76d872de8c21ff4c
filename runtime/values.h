// Value conventions every hook and runtime operation follows. Effect code stores only finite
// values, compares with a small tolerance and converts to integers with a small bias, so
// values that went through 32-bit floats or repeated additions still land where they should.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace quenra {

constexpr double kEqualityTolerance = 0.00001;
constexpr double kIntegerBias = 0.0001;

// NaN and infinities become 0 before they can spread through the state.
// Written as a magnitude test so it stays in the floating-point unit on the audio path.
inline double finiteGuard(double v) {
    return std::fabs(v) <= std::numeric_limits<double>::max() ? v : 0.0;
}

inline bool nearlyEqual(double a, double b) { return std::fabs(a - b) < kEqualityTolerance; }

// Biased truncation toward zero. Out of range (and NaN) gives INT32_MIN, the answer x86-64's
// conversion instruction gives, so every caller sees one defined value on both platforms.
inline std::int32_t toInt32(double v) {
    double biased = v < 0 ? v - kIntegerBias : v + kIntegerBias;
    if (!(biased > -2147483649.0 && biased < 2147483648.0)) return INT32_MIN;
    return static_cast<std::int32_t>(biased);
}

}  // namespace quenra
