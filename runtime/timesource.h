// Clocks the runtime reads: a millisecond wall clock for the editor's frame timer and calendar
// seconds for the noise gate. Tests replace them to drive timing deterministically.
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
    // Calendar time in whole seconds.
    virtual std::int64_t calendarSeconds() = 0;
};

// The process-wide real clocks (steady clock and calendar time).
TimeSource& systemTime();

}  // namespace quenra
