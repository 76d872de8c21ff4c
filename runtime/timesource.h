// The clock the runtime reads: a millisecond wall clock for the editor's frame timer. Tests
// replace it to drive timing deterministically.
#pragma once

#include <cstdint>

namespace quenra {

class TimeSource {
public:
    virtual ~TimeSource() = default;
    // Milliseconds of a monotonic clock, counted from the module's load (so near 0 while the
    // process is young, whatever the machine's uptime), wrapping like a 32-bit counter.
    // Readings are compared only as unsigned differences.
    virtual std::uint32_t milliseconds() = 0;
};

// The process-wide real clock (the steady clock).
TimeSource& systemTime();

}  // namespace quenra
