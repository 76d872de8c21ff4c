#include "timesource.h"

#include <chrono>

namespace quenra {
namespace {

class SystemTime final : public TimeSource {
public:
    std::int32_t milliseconds() override {
        using namespace std::chrono;
        auto ms = duration_cast<std::chrono::milliseconds>(steady_clock::now().time_since_epoch()).count();
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms));
    }
};

}  // namespace

TimeSource& systemTime() {
    static SystemTime clock;
    return clock;
}

}  // namespace quenra
