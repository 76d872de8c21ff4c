// The validator's random inputs: a small generator of our own (splitmix64), so a seed gives
// the same values with every standard library, natively and in the Windows build.
#pragma once

#include <cstdint>
#include <string>

namespace velmora_validate {

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    // The generator of one category: the run's seed mixed with the category's name, so a
    // category draws the same values whether it runs alone or after others.
    static Random forCategory(std::uint32_t seed, const std::string& category) {
        std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
        for (unsigned char c : category) h = (h ^ c) * 0x100000001b3ull;
        return Random(h ^ (static_cast<std::uint64_t>(seed) << 17));
    }

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // [0, 1)
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double between(double low, double high) { return low + (high - low) * uniform(); }
    // [0, n); n > 0. The bias of the modulo is far below anything a check could notice.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
    // A fresh generator for another thread, drawn from this one.
    Random split() { return Random(next()); }

private:
    std::uint64_t state_;
};

}  // namespace velmora_validate
