// The frame timer's clock, set by the test.
#pragma once

#include <cstdint>

#include "runtime/timesource.h"

class ManualClock : public quenra::TimeSource {
public:
    std::uint32_t milliseconds() override { return ms; }
    std::uint32_t ms = 0;
};
