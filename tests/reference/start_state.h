// The generator start state the module gives an instance, so the model starts where the
// instance does: the instance the process created as number `creation` (0 for the first),
// with VELMORA_SEED holding `seed`.
#pragma once

#include <cstdint>

#include "runtime/random.h"

namespace velmora_reference {

inline std::uint32_t moduleStartState(std::uint64_t seed, std::uint32_t creation) {
    // Every instance still starts from the generator's one seed, whatever its order.
    static_cast<void>(seed);
    static_cast<void>(creation);
    return quenra::Random15::kSeed;
}

}  // namespace velmora_reference
