// The noise draws, named in the order every sample takes them from the instance's generator.
// A sample's draws are worked out as steps ahead of the state it starts from, so none waits
// for the one before it.
#pragma once

#include <cstdint>

#include "effect/stages/pair.h"
#include "runtime/random.h"

namespace stages::draws {

// Every draw divides by this: a draw r / kScale lies in [0, 1], both ends included.
constexpr double kScale = 32767.0;

// The draws every sample takes, as steps ahead of the state it starts from.
enum Shared : int {
    kWhiteLeft = 1,  // the hiss's white noise, left then right
    kWhiteRight,
    kPopAmpA,  // the pops' largest amplitude: two draws multiplied
    kPopAmpB,
    kPopRate,    // the pops' rate this sample
    kPopDecayA,  // the pops' decay: two draws multiplied
    kPopDecayB,
    kShared = kPopDecayB,  // how many
};
// Then the pop generators, left first, each one step past the draw before: an idle generator
// draws its trigger and, when that fires, its amplitude. Then the two cross-feed weights, the
// sample's last draws.
constexpr int kNext = 1;
enum Weights : int { kWeightA = 1, kWeightB, kWeights = kWeightB };
// A sample whose generators are both idle and neither fires: its left and right trigger draws,
// and the steps its draws take in all (the next sample's start).
enum QuietSample : int {
    kQuietLeftTrigger = kShared + kNext,
    kQuietRightTrigger = kQuietLeftTrigger + kNext,
    kQuietSteps = kQuietRightTrigger + kWeights,
};

using quenra::Random15;
constexpr Random15::Jump kJump[] = {
    Random15::jump(0), Random15::jump(1), Random15::jump(2), Random15::jump(3),
    Random15::jump(4), Random15::jump(5), Random15::jump(6), Random15::jump(7),
};
static_assert(sizeof kJump / sizeof kJump[0] == kShared + 1);

VELMORA_ALWAYS_INLINE std::uint32_t ahead(std::uint32_t state, int k) { return state * kJump[k].mul + kJump[k].add; }
VELMORA_ALWAYS_INLINE double drawAt(std::uint32_t state, int k) { return static_cast<double>(Random15::drawOf(ahead(state, k))); }
// drawAt(state, K) and drawAt(state, K + 1) side by side: both steps in one multiply of two
// 32-bit lanes (the low halves of its 64-bit products are the steps' own products).
template <int K>
VELMORA_ALWAYS_INLINE Pair drawPairAt(std::uint32_t state) {
    static_assert(K >= 0 && K + 1 <= kShared);
    const __m128i s = _mm_set1_epi32(static_cast<int>(state));
    const __m128i mul = _mm_set_epi32(0, static_cast<int>(kJump[K + 1].mul), 0, static_cast<int>(kJump[K].mul));
    const __m128i add = _mm_set_epi32(0, static_cast<int>(kJump[K + 1].add), 0, static_cast<int>(kJump[K].add));
    __m128i x = _mm_add_epi32(_mm_mul_epu32(s, mul), add);
    x = _mm_and_si128(_mm_srli_epi32(x, 16), _mm_set1_epi32(0x7FFF));
    return {_mm_cvtepi32_pd(_mm_shuffle_epi32(x, _MM_SHUFFLE(3, 3, 2, 0)))};
}

// The white noise of both channels, in [-1, 1].
VELMORA_ALWAYS_INLINE Pair white(std::uint32_t state) {
    static_assert(kWhiteRight == kWhiteLeft + 1);
    return drawPairAt<kWhiteLeft>(state) * both(2) / both(kScale) - both(1);
}
// The two cross-feed weights, in [0, 1], from the state the pop generators left.
VELMORA_ALWAYS_INLINE Pair weights(std::uint32_t afterPops) {
    static_assert(kWeightB == kWeightA + 1);
    return drawPairAt<kWeightA>(afterPops) / both(kScale);
}

}  // namespace stages::draws
