#include "timesource.h"

#include <chrono>

namespace quenra {
namespace {

using Steady = std::chrono::steady_clock;

// Taken while the module's static objects are made, that is when the system loads it. The
// steady clock itself may count from boot: 2^31 ms of uptime (24.9 days) would otherwise put
// the frame timer's readings where a signed comparison sees them run backwards.
const Steady::time_point moduleLoaded = Steady::now();

class SystemTime final : public TimeSource {
public:
    std::uint32_t milliseconds() override {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - moduleLoaded);
        return static_cast<std::uint32_t>(ms.count());
    }
};

}  // namespace

TimeSource& systemTime() {
    static SystemTime clock;
    return clock;
}

}  // namespace quenra
