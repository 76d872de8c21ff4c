// The platter: its rotation angle, advanced once per sample, and the sine and cosine of that
// angle carried from one sample to the next by a rotation (for the swept stage's fitted gain).
#pragma once

#include <cmath>
#include <limits>

#include "effect/stages/pair.h"

namespace stages {

constexpr double kTwoPi = 6.283185307179586;

// One sample's advance of the platter phase. Checked keeps the guards; a plain block, whose
// phase lies within a turn and whose step is under one, needs none.
template <bool Checked>
VELMORA_ALWAYS_INLINE double advancePlatter(double phase, double step, double twoPi) {
    if constexpr (!Checked) {
        phase = phase + step;
        return phase < twoPi ? phase : phase - twoPi;
    } else {
        phase = quenra::finiteGuard(phase + step);
        if (!(phase < twoPi)) phase = quenra::finiteGuard(phase - twoPi);
        return phase;
    }
}

// A turn by an angle of cosine c and sine s: (sine, cosine) of the angle plus it, lane by lane.
template <class L>
VELMORA_ALWAYS_INLINE void turn(L& sine, L& cosine, L c, L s) {
    const L was = sine;
    sine = sine * c + cosine * s;
    cosine = cosine * c - was * s;
}

// The sine and cosine of the platter phase, taken from libm again every kRotationRun samples
// (and at every block) so that the rounding of the turns cannot add up.
struct PlatterRotation {
    static constexpr int kRotationRun = 128;
    double sine = 0, cosine = 1;
    double step = std::numeric_limits<double>::quiet_NaN();
    double stepCos = 1, stepSin = 0;        // one sample's turn
    double twoStepCos = 1, twoStepSin = 0;  // a pair of samples' turn
    int untilAnchor = 0;

    void setStep(double platterStep) {
        step = platterStep;
        stepSin = std::sin(platterStep);
        stepCos = std::cos(platterStep);
        twoStepSin = std::sin(2 * platterStep);
        twoStepCos = std::cos(2 * platterStep);
        untilAnchor = 0;
    }
    // Back to libm's values at this phase when a run is over.
    VELMORA_ALWAYS_INLINE void anchorIfDue(double phase) {
        if (untilAnchor <= 0) {
            sine = std::sin(phase);
            cosine = std::cos(phase);
            untilAnchor = kRotationRun;
        }
    }
};

}  // namespace stages
