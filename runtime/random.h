// Per-instance uniform generator of integers 0..32767. Started from a fixed state, so two
// renders of the same input with the same settings are identical on every platform.
#pragma once

#include <cstdint>

namespace quenra {

class Random15 {
public:
    static constexpr std::uint32_t kSeed = 1;

    int next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFFu);
    }
    double nextDouble() { return static_cast<double>(next()); }
    void reset() { state = kSeed; }

private:
    std::uint32_t state = kSeed;
};

}  // namespace quenra
