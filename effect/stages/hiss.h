// The hiss: white noise through two resonant stages in a row, a fixed one (A) at 1761 Hz and a
// swept one (B) whose frequency the platter's turn sweeps (wow). Both stages are one form, a
// gain g and feedback c1, c2 made from it.
#pragma once

#include <cmath>

#include "effect/stages/pair.h"

namespace stages {

constexpr double kHissHz = 1761;
constexpr double kHissQ = 20.5;
constexpr double kHissK = 0.024390243902439025;  // 1 / (2 Q) for Q = 20.5
constexpr double kWowDepth = 0.07;
constexpr double kHissScale = 0.234;

// Tangent of half an angle, 0 where either is not finite.
inline double halfTan(double omega) {
    if (!std::isfinite(omega)) return 0.0;
    return quenra::finiteGuard(std::tan(0.5 * omega));
}

// A stage's gain and its feedback coefficients.
template <class L>
struct StageCoefficients {
    L g, c1, c2;
};
// The feedback of a stage with gain g and damping k. Guarded keeps every guard; a gain known
// finite and small (the fitted one) needs none, and then gets the same bits.
template <bool Guarded, class L>
VELMORA_ALWAYS_INLINE StageCoefficients<L> stageCoefficients(L g, L k) {
    const L a0 = guardIf<Guarded>(g / ((k + g) * g + lane<L>(1)));
    return {g, guardIf<Guarded>(lane<L>(2) * a0), guardIf<Guarded>(-((k * g + lane<L>(1) - g) * a0))};
}

// The swept stage's angular frequency at the sine s of the platter phase, and its gain as libm
// gives it.
inline double sweptOmega(double s, double depth, double hz, double twoPi, double invSampleRate) {
    const double factor = quenra::finiteGuard(1 + depth * s);
    return quenra::finiteGuard(factor * hz) * twoPi * invSampleRate;
}
inline double sweptGain(double s, double depth, double hz, double twoPi, double invSampleRate) {
    return halfTan(sweptOmega(s, depth, hz, twoPi, invSampleRate));
}

// Both stages of one or two channels: their four states and the new ones, and the stages'
// output before its scale.
template <class L>
struct HissStates {
    L a1, a2, b1, b2;
};
template <bool Guarded, class L>
VELMORA_ALWAYS_INLINE L hissStages(L x, HissStates<L>& s, const StageCoefficients<L>& a,
                                   const StageCoefficients<L>& b) {
    const L t1 = guardIf<Guarded>(x - (a.c1 * s.a1 + a.c2 * s.a2));
    const L t2 = guardIf<Guarded>(t1 * a.g + s.a1);
    const L t3 = guardIf<Guarded>(a.g * t2);
    const L u1 = guardIf<Guarded>(t3 - (b.c1 * s.b1 + b.c2 * s.b2));
    const L u2 = guardIf<Guarded>(u1 * b.g + s.b1);
    const L u3 = guardIf<Guarded>(b.g * u2);
    s = HissStates<L>{t2, s.a1, u2, s.b1};
    return u3;
}

// Both channels' stages one at a time, every value guarded (where the unguarded pair overflowed):
// their output after its scale. Out of the sample loop, which hardly ever comes here.
VELMORA_NOINLINE inline Pair guardedHiss(HissStates<double>& left, HissStates<double>& right,
                                         const StageCoefficients<double>& fixed, Pair white,
                                         const StageCoefficients<double>& swept) {
    const double hissLeft = kHissScale * hissStages<true>(leftOf(white), left, fixed, swept);
    return pair(hissLeft, kHissScale * hissStages<true>(rightOf(white), right, fixed, swept));
}

// Both poles of one stage strictly inside the unit circle. A stage runs
// t = x - (c1 s1 + c2 s2), s1' = t g + s1, s2' = s1, that is
// s1' = g x + (1 - g c1) s1 - g c2 s2, whose poles are the roots of z^2 + p z + q with
// p = -(1 - g c1) and q = g c2; they lie inside exactly when |q| < 1 and |p| < 1 + q.
inline bool stagePolesInside(double g, double k) {
    const StageCoefficients<double> c = stageCoefficients<true>(g, k);
    const double p = -(1 - g * c.c1), q = g * c.c2;
    return std::fabs(q) < 1 && std::fabs(p) < 1 + q;
}

// Whether the fixed stage and the swept stage at every point of its swing keep their poles
// inside, worked out as the audio path works out their gains. The gains with poles inside
// form one interval around 0, 0 itself excluded, and between the ends of the swing the gain
// climbs monotonically unless the half angle passes an odd multiple of pi/2, where the
// tangent runs off to infinity; so the ends, their sign and that crossing decide.
inline bool hissStagesStable(double twoPi, double invSampleRate) {
    if (!stagePolesInside(halfTan(kHissHz * twoPi * invSampleRate), kHissK)) return false;
    double ends[2], halfAngles[2];
    for (int i = 0; i < 2; ++i) {
        const double omega = sweptOmega(i ? 1.0 : -1.0, kWowDepth, kHissHz, twoPi, invSampleRate);
        ends[i] = halfTan(omega);
        halfAngles[i] = 0.5 * omega;
        if (!std::isfinite(omega) || !stagePolesInside(ends[i], kHissK)) return false;
    }
    const double pi = 0.5 * 6.283185307179586;
    if (std::floor(halfAngles[0] / pi + 0.5) != std::floor(halfAngles[1] / pi + 0.5)) return false;
    return ends[0] * ends[1] > 0;
}

}  // namespace stages
