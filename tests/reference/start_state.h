// The generator start state the module gives an instance, so the model starts where the
// instance does: the instance the process created as number `creation` (0 for the first),
// with VELMORA_SEED holding `seed`. Taken from the runtime's own function for it, where the
// runtime has one (Random15::startFor); a runtime without it starts every instance from the
// generator's one seed (Random15::kSeed).
#pragma once

#include <cstdint>

#include "runtime/random.h"

namespace velmora_reference {

namespace detail {

template <typename Generator>
auto startState(std::uint64_t seed, std::uint64_t creation, int)
    -> decltype(Generator::startFor(seed, creation)) {
    return Generator::startFor(seed, creation);
}

template <typename Generator>
std::uint32_t startState(std::uint64_t, std::uint64_t, long) {
    return Generator::kSeed;
}

}  // namespace detail

inline std::uint32_t moduleStartState(std::uint64_t seed, std::uint64_t creation) {
    return detail::startState<quenra::Random15>(seed, creation, 0);
}

}  // namespace velmora_reference
