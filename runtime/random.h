// Per-instance uniform generator of integers 0..32767: a 32-bit linear congruential generator,
// identical on every platform. Its cycle covers all 2^32 states, so where an instance starts
// on it is all that sets its noise apart from another's.
#pragma once

#include <cstdint>

namespace quenra {

class Random15 {
public:
    explicit Random15(std::uint32_t start) : start_(start), state_(start) {}

    static constexpr std::uint32_t kMultiplier = 214013u, kIncrement = 2531011u;

    int next() {
        state_ = state_ * kMultiplier + kIncrement;
        return drawOf(state_);
    }
    // The draw a state gives, and k steps of the generator as one: state * mul + add. Draws
    // several steps ahead of one state do not wait for each other.
    static int drawOf(std::uint32_t state) { return static_cast<int>((state >> 16) & 0x7FFFu); }
    struct Jump {
        std::uint32_t mul, add;
    };
    static constexpr Jump jump(int k) {
        Jump j{1u, 0u};
        for (int i = 0; i < k; ++i) j = Jump{j.mul * kMultiplier, j.add * kMultiplier + kIncrement};
        return j;
    }
    std::uint32_t state() const { return state_; }
    void setState(std::uint32_t s) { state_ = s; }
    double nextDouble() { return static_cast<double>(next()); }
    // Back to where this generator started.
    void reset() { state_ = start_; }
    std::uint32_t start() const { return start_; }

    // A start of its own for each new instance: the order of its creation in this process,
    // mixed with the process's value (or with VELMORA_SEED when that holds a decimal
    // integer), spread over the whole cycle. The first instance of any process with the same
    // VELMORA_SEED starts alike.
    static std::uint32_t startForNewInstance();
    // The spreading itself: neighbouring inputs land far apart on the cycle.
    static std::uint32_t startFor(std::uint64_t processValue, std::uint64_t creationOrder);

private:
    std::uint32_t start_;
    std::uint32_t state_;
};

}  // namespace quenra
