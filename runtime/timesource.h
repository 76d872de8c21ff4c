// The clock the runtime reads: a millisecond wall clock for the editor's frame timer. Tests
// replace it to drive timing deterministically.
#pragma once

#include <cstdint>

namespace quenra {

class TimeSource {
public:
    virtual ~TimeSource() = default;
    // Milliseconds of a monotonic clock; wraps like a 32-bit counter.
    virtual std::int32_t milliseconds() = 0;
};

// The process-wide real clock (the steady clock).
TimeSource& systemTime();

}  // namespace quenra
