/*
 * Chooses where each new generator starts by hashing a per-process value together with the
 * instance's place in a creation counter shared by all threads.
 */
#include "random.h"

#include <atomic>

#include "platform/os/process.h"

namespace quenra {
namespace {

// The 64-bit finaliser of SplitMix64: every input bit reaches every output bit.
std::uint64_t spread(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::atomic<std::uint64_t> gInstancesCreated{0};

}  // namespace

std::uint32_t Random15::startFor(std::uint64_t processValue, std::uint64_t creationOrder) {
    // The multiplier is odd, so different orders stay different modulo 2^64; order 0 adds nothing.
    const std::uint64_t mixed = spread(spread(processValue) + creationOrder * 0x9E3779B97F4A7C15ull);
    return static_cast<std::uint32_t>(mixed ^ (mixed >> 32));
}

std::uint32_t Random15::startForNewInstance() {
    // Relaxed is enough: fetch_add alone gives concurrent creators different numbers.
    const std::uint64_t order = gInstancesCreated.fetch_add(1, std::memory_order_relaxed);
    const auto seed = os::seedFromEnvironment();
    return startFor(seed ? *seed : os::processValue(), order);
}

}  // namespace quenra
