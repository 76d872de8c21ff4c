// The swept hiss stage's gain, tan(omega / 2) with omega swept by the sine of the platter phase,
// as a polynomial in that sine: made once per rate, and kept only where every value it gives
// lies within a few units in the last place of libm's.
#pragma once

#include <utility>

#include "effect/stages/hiss.h"
#include "effect/stages/pair.h"

namespace stages {

inline double coefficientAt(const double* a, int j) { return a[j]; }
inline Pair coefficientAt(const double (*a)[2], int j) { return load(a[j]); }

// The polynomial of degree N at s, even and odd powers apart so the two halves run side by
// side: on one sine with the coefficients as they are, or on two with each twice over.
template <int N, class L, class A>
VELMORA_ALWAYS_INLINE L evaluateFit(A a, L s) {
    const L s2 = s * s;
    L even = coefficientAt(a, N & ~1), odd = coefficientAt(a, (N - 1) | 1);
    for (int j = (N & ~1) - 2; j >= 0; j -= 2) even = even * s2 + coefficientAt(a, j);
    for (int j = ((N - 1) | 1) - 2; j >= 1; j -= 2) odd = odd * s2 + coefficientAt(a, j);
    return even + s * odd;
}

struct SweptFit {
    static constexpr int kMaxDegree = 20;
    static constexpr double kWorstUlps = 6;
    // The coefficients above the fit's degree are zeros, so a polynomial of a higher degree
    // gives the same value bit for bit: 0 * s^2 + a is a. One degree covers every common rate
    // and keeps the sample loop free of calls; lower rates take the highest.
    static constexpr int kCommonDegree = 8;

    bool valid = false;
    double invSampleRate = 0, twoPi = 0, hz = 0, depth = 0;
    int degree = 0;
    double coefficient[kMaxDegree + 1] = {};
    alignas(16) double coefficientBoth[kMaxDegree + 1][2] = {};  // each twice over
    // Largest distance from the libm gain over the swing, in units of its last place.
    double worstUlps = 0;

    // For this rate; kept as it is when made for the same constants already. No fit where the
    // hiss is silent.
    void make(double twoPiNow, double invSampleRateNow, bool hissStable);
    // Made for exactly these constants, with a degree the sample loop evaluates.
    bool holdsFor(double twoPiNow, double invSampleRateNow, double hzNow, double depthNow, double k) const {
        return valid && invSampleRate == invSampleRateNow && twoPi == twoPiNow && hz == hzNow && depth == depthNow &&
               k == kHissK && degree >= 4 && degree <= kMaxDegree;
    }
    bool wide() const { return degree > kCommonDegree; }
    // The gain at its own degree (for checks; the sample loop takes a fixed one).
    double gain(double sine) const;
    // The gain at the degree the sample loop takes, one sine or two.
    template <class L, class A>
    VELMORA_ALWAYS_INLINE static L loopGain(bool wideFit, A a, L sine) {
        return wideFit ? evaluateFit<kMaxDegree>(a, sine) : evaluateFit<kCommonDegree>(a, sine);
    }
};

}  // namespace stages
