// Four doubles worked lane by lane exactly as four scalars would be: the wide build's form of
// pair.h, for stages written over a lane type (AVX2 without FMA, so every lane rounds as the
// scalar instruction does). Only the AVX2 passes include it.
#pragma once

#if !defined(__AVX2__)
#error "quad.h is for the AVX2 build of the passes only"
#endif

#include <immintrin.h>

#include "effect/stages/pair.h"

namespace stages {

struct Quad {
    __m256d v;
};
VELMORA_ALWAYS_INLINE Quad operator+(Quad a, Quad b) { return {_mm256_add_pd(a.v, b.v)}; }
VELMORA_ALWAYS_INLINE Quad operator-(Quad a, Quad b) { return {_mm256_sub_pd(a.v, b.v)}; }
VELMORA_ALWAYS_INLINE Quad operator*(Quad a, Quad b) { return {_mm256_mul_pd(a.v, b.v)}; }
VELMORA_ALWAYS_INLINE Quad operator/(Quad a, Quad b) { return {_mm256_div_pd(a.v, b.v)}; }
VELMORA_ALWAYS_INLINE Quad operator-(Quad a) { return {_mm256_xor_pd(a.v, _mm256_set1_pd(-0.0))}; }
template <>
VELMORA_ALWAYS_INLINE Quad lane<Quad>(double x) { return {_mm256_set1_pd(x)}; }

// Two pairs side by side, low first, and the halves of a quad.
VELMORA_ALWAYS_INLINE Quad quad(Pair low, Pair high) { return {_mm256_set_m128d(high.v, low.v)}; }
VELMORA_ALWAYS_INLINE Pair lowOf(Quad a) { return {_mm256_castpd256_pd128(a.v)}; }
VELMORA_ALWAYS_INLINE Pair highOf(Quad a) { return {_mm256_extractf128_pd(a.v, 1)}; }

// A polynomial's coefficients as scalars, each broadcast to all four lanes where it is used.
struct Broadcast4 {
    const double* a;
};
VELMORA_ALWAYS_INLINE Quad coefficientAt(Broadcast4 a, int j) { return {_mm256_broadcast_sd(a.a + j)}; }

// Each lane as finiteGuard leaves it, and whether every lane is finite.
VELMORA_ALWAYS_INLINE __m256d constant4(const Bits2& b) {
    return _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(b.lane[0])));
}
VELMORA_ALWAYS_INLINE __m256d magnitude(Quad a) { return _mm256_and_pd(a.v, constant4(kMagnitudeBits)); }
VELMORA_ALWAYS_INLINE __m256d finiteLanes(Quad a) {
    return _mm256_cmp_pd(magnitude(a), constant4(kLargestBits), _CMP_LE_OQ);
}
VELMORA_ALWAYS_INLINE Quad guarded(Quad a) { return {_mm256_and_pd(a.v, finiteLanes(a))}; }

}  // namespace stages
