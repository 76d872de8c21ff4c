// Two doubles, left and right, worked lane by lane exactly as two scalars would be: SSE2 rounds
// each lane as the scalar instruction does, and contraction is off in every build. A stage
// written once over a lane type L runs on `double` (one channel, or a guarded fallback) and on
// `Pair` (both channels at once) with the same bits in every lane.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstdint>

#include "runtime/values.h"

// The per-sample helpers must melt into the block loop, or the state it keeps in registers
// would go back to memory at every call; the paths it hardly ever takes stay out of it, so that
// they do not crowd its registers.
#if defined(__GNUC__)
#define VELMORA_ALWAYS_INLINE inline __attribute__((always_inline))
#define VELMORA_NOINLINE __attribute__((noinline))
#define VELMORA_LIKELY(x) __builtin_expect(!!(x), 1)
#define VELMORA_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define VELMORA_ALWAYS_INLINE inline
#define VELMORA_NOINLINE
#define VELMORA_LIKELY(x) (x)
#define VELMORA_UNLIKELY(x) (x)
#endif

namespace stages {

struct Pair {
    __m128d v;
};
VELMORA_ALWAYS_INLINE Pair pair(double left, double right) { return {_mm_set_pd(right, left)}; }
VELMORA_ALWAYS_INLINE Pair both(double x) { return {_mm_set1_pd(x)}; }
VELMORA_ALWAYS_INLINE Pair operator+(Pair a, Pair b) { return {_mm_add_pd(a.v, b.v)}; }
VELMORA_ALWAYS_INLINE Pair operator-(Pair a, Pair b) { return {_mm_sub_pd(a.v, b.v)}; }
VELMORA_ALWAYS_INLINE Pair operator*(Pair a, Pair b) { return {_mm_mul_pd(a.v, b.v)}; }
VELMORA_ALWAYS_INLINE Pair operator/(Pair a, Pair b) { return {_mm_div_pd(a.v, b.v)}; }
// Negation flips the sign bit, as the scalar one does.
VELMORA_ALWAYS_INLINE Pair operator-(Pair a) { return {_mm_xor_pd(a.v, _mm_set1_pd(-0.0))}; }
VELMORA_ALWAYS_INLINE double leftOf(Pair a) { return _mm_cvtsd_f64(a.v); }
VELMORA_ALWAYS_INLINE double rightOf(Pair a) { return _mm_cvtsd_f64(_mm_unpackhi_pd(a.v, a.v)); }
// Right and left exchanged.
VELMORA_ALWAYS_INLINE Pair swapped(Pair a) { return {_mm_shuffle_pd(a.v, a.v, 1)}; }
// Each lane within [low, high].
VELMORA_ALWAYS_INLINE Pair clipped(Pair a, double low, double high) {
    return {_mm_min_pd(_mm_max_pd(a.v, _mm_set1_pd(low)), _mm_set1_pd(high))};
}

// A constant of the lane type.
template <class L>
L lane(double x);
template <>
VELMORA_ALWAYS_INLINE double lane<double>(double x) { return x; }
template <>
VELMORA_ALWAYS_INLINE Pair lane<Pair>(double x) { return both(x); }

// Constants the pair helpers compare and mask with, as 16-byte values the instructions can
// take straight from memory.
struct alignas(16) Bits2 {
    std::uint64_t lane[2];
};
constexpr Bits2 kMagnitudeBits{{0x7FFFFFFFFFFFFFFFu, 0x7FFFFFFFFFFFFFFFu}};
constexpr Bits2 kLargestBits{{0x7FEFFFFFFFFFFFFFu, 0x7FEFFFFFFFFFFFFFu}};  // the largest finite double
VELMORA_ALWAYS_INLINE __m128d constant(const Bits2& b) { return _mm_load_pd(reinterpret_cast<const double*>(b.lane)); }
VELMORA_ALWAYS_INLINE __m128d magnitude(Pair a) { return _mm_and_pd(a.v, constant(kMagnitudeBits)); }

// Every lane finite.
VELMORA_ALWAYS_INLINE bool finite(Pair a) {
    return _mm_movemask_pd(_mm_cmple_pd(magnitude(a), constant(kLargestBits))) == 3;
}
VELMORA_ALWAYS_INLINE bool finite(double a) { return std::isfinite(a); }
// Each lane as finiteGuard leaves it.
VELMORA_ALWAYS_INLINE Pair guarded(Pair a) { return {_mm_and_pd(a.v, _mm_cmple_pd(magnitude(a), constant(kLargestBits)))}; }
VELMORA_ALWAYS_INLINE double guarded(double a) { return quenra::finiteGuard(a); }
// Guarded where the caller keeps every guard, as it stands where nothing can overflow.
template <bool Guarded, class L>
VELMORA_ALWAYS_INLINE L guardIf(L a) {
    if constexpr (Guarded)
        return guarded(a);
    else
        return a;
}

// Two doubles kept side by side, left first.
VELMORA_ALWAYS_INLINE Pair load(const double (&d)[2]) { return {_mm_load_pd(d)}; }
VELMORA_ALWAYS_INLINE void store(double (&d)[2], Pair a) { _mm_store_pd(d, a.v); }
// A value twice over, ready to be loaded as a pair.
VELMORA_ALWAYS_INLINE void storeTwice(double (&d)[2], double x) { d[0] = d[1] = x; }

// Both lanes strictly between -2^31 and 2^31 (so neither is NaN).
VELMORA_ALWAYS_INLINE bool inInt32(Pair a) {
    return _mm_movemask_pd(_mm_cmplt_pd(magnitude(a), _mm_set1_pd(2147483648.0))) == 3;
}
// The floor of each lane, for lanes that pass inInt32.
VELMORA_ALWAYS_INLINE Pair floorOfSmall(Pair a) {
    const __m128d t = _mm_cvtepi32_pd(_mm_cvttpd_epi32(a.v));
    return {_mm_sub_pd(t, _mm_and_pd(_mm_cmpgt_pd(t, a.v), _mm_set1_pd(1.0)))};
}

// Floor without a library call; values beyond 2^52 are whole already.
VELMORA_ALWAYS_INLINE double floorOf(double a) {
    if (!(std::fabs(a) < 4503599627370496.0)) return a;
    const double t = static_cast<double>(static_cast<std::int64_t>(a));
    return t > a ? t - 1 : t;
}

}  // namespace stages
