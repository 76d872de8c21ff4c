// Locale-independent fixed-point formatting, correctly rounded (ties to even) and identical on
// every platform: the C library's printf is neither locale-proof nor the same under mingw.
#pragma once

#include <cstddef>

namespace quenra {

// Writes v with the given number of decimals (negative: six) into buf (always zero-terminated when size > 0)
// and returns the length written; a result longer than the buffer is cut.
std::size_t formatFixed(double v, int decimals, char* buf, std::size_t size);

}  // namespace quenra
