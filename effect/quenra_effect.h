// The turntable effect: its description, its five sliders and its hooks.
#pragma once

#include "runtime/quenra.h"
#include "runtime/random.h"

#include <atomic>

class TQuenraEffect : public TQuenra {
public:
    TQuenraEffect();

    // Slider numbers as the effect reads them from sliderValues.
    enum Slider : int {
        kSliderSpeed = 1,    // 0 = 33 1/3 rpm, 1 = 45 rpm
        kSliderLink = 2,     // right channel follows the left flutter curve
        kSliderDepth = 4,    // flutter depth, samples per unit of curve
        kSliderVolume = 14,  // level of the added noise
        kSliderGate = 15,    // gate the noise with the input envelope
    };

    // Addresses one layout occupies, and the delay every sample leaves the flutter line with.
    static constexpr double kLayoutSize = 2073540;
    static constexpr int kBaseDelay = 401;

    // Position and inclusive bounds of a ring over a region of the memory space.
    struct Ring {
        double pos, first, last;
        // Cell first while the ring lies in one contiguous run of the memory space, else null.
        std::atomic<double>* cells;
    };
    struct CurveGenerator {
        double phase, p0, p1, p2, p3, angle;
    };
    struct PopGenerator {
        double active, amp, decay;
    };

    // Every effect variable; ResetState zeroes them all at once.
    struct Variables {
        double hostSampleRate, hostInputCount, hostBlockSize, hostTempo;
        double hostSigNumerator, hostSigDenominator, hostPlayState, hostBeatPosition;
        double versionNumber, inputLevelDb, popLevel, popRate, popDecayScale;
        double flutterPointMs, flutterDepth, flutterLink, memoryTop;
        Ring spare1, spare2, historyLeft, historyRight, delayLeft, delayRight;
        Ring flutterHistoryLeft, spare8, flutterHistoryRight;
        double twoPi, invSampleRate;
        double hissLA1, hissLA2, hissLB1, hissLB2, hissRA1, hissRA2, hissRB1, hissRB2;
        double platterPhase, revsPerSecond33, revsPerSecond45, revsPerSecond;
        PopGenerator popLeft, popRight;
        double hissHz, hissQ, wowDepth, platterStep, hissK, hissG, hissC1, hissC2;
        double gateTimer, gateAge, noiseGate;
        double flutterStep;
        CurveGenerator curveGenLeft, curveGenRight;
        double curveLeft, curveRight, readPosLeft, readPosRight;
        double layoutWidth, layoutHeight;
        double serializeCounter;
    };
    Variables v{};

    void ResetState() override;
    void OnInit() override;
    void OnSliderChange() override;
    void OnBlock() override;
    void OnSample() override;
    void OnSerialize() override;

    // Reads ring r at a fractional delay d behind its write position; q is the scratch address.
    double ringReadCubic(double d, double& q, const Ring& r) const;

    quenra::Random15 rng;

private:
    // The wow sweep depends only on the platter phase and block constants, so its sine and
    // tangent are worked out for a run of samples at once, where they pipeline well.
    struct WowCoefficients {
        double phase, nextPhase, g, feedback, normaliser;
    };
    static constexpr int kWowRun = 64;
    struct WowRun {
        WowCoefficients at[kWowRun];
        int next = 0, count = 0;
        double step = 0, invSampleRate = 0, depth = 0, hz = 0, damping = 0, twoPi = 0;
    };
    const WowCoefficients& wowCoefficients();
    WowRun wow;

    void ringWrite(Ring& r, double value);
    static double curveStep(CurveGenerator& g, double x, double delta);
    void runFlutterCurves(double delta);
};
