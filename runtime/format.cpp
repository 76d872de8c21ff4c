#include "format.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace quenra {

std::size_t formatFixed(double v, int decimals, char* buf, std::size_t size) {
    if (size == 0) return 0;
    // As with printf, a negative precision means the default of six decimals.
    if (decimals < 0) decimals = 6;
    // Big enough for any double with up to 350 decimals.
    char wide[768];
    std::size_t len;
    if (std::isnan(v)) {
        std::memcpy(wide, std::signbit(v) ? "-nan" : "nan", len = std::signbit(v) ? 4 : 3);
    } else if (std::isinf(v)) {
        std::memcpy(wide, v < 0 ? "-inf" : "inf", len = v < 0 ? 4 : 3);
    } else {
        if (decimals > 350) decimals = 350;
        auto res = std::to_chars(wide, wide + sizeof wide, v, std::chars_format::fixed, decimals);
        len = res.ec == std::errc{} ? static_cast<std::size_t>(res.ptr - wide) : 0;
    }
    if (len > size - 1) len = size - 1;
    std::memcpy(buf, wide, len);
    buf[len] = 0;
    return len;
}

}  // namespace quenra
