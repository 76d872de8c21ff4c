// The turntable effect: its description, its five sliders and its hooks. Its signal path is
// made of the stages in effect/stages/, one file each, in the order a sample runs them:
// draws, platter, hiss (with the swept gain's fit), pops, gate, flutter.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

#include "effect/stages/flutter.h"
#include "effect/stages/gate.h"
#include "effect/stages/hiss.h"
#include "effect/stages/pair.h"
#include "effect/stages/platter.h"
#include "effect/stages/pops.h"
#include "effect/stages/swept_fit.h"
#include "runtime/quenra.h"
#include "runtime/random.h"
#include "runtime/values.h"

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
    static constexpr int kBaseDelay = stages::kBaseDelay;

    using Ring = stages::Ring;
    using CurveGenerator = stages::CurveGenerator;
    using PopGenerator = stages::PopGenerator;

    // Every effect variable; ResetState zeroes them all at once.
    struct Variables {
        double hostSampleRate, hostInputCount, hostBlockSize, hostTempo;
        double hostSigNumerator, hostSigDenominator, hostPlayState, hostBeatPosition;
        double versionNumber;
        // Shared with the editor, which shows the first and resets the others.
        quenra::RelaxedDouble inputLevelDb, popLevel, popRate, popDecayScale, flutterPointMs;
        double flutterDepth, flutterLink, memoryTop;
        Ring spare1, spare2, historyLeft, historyRight, delayLeft, delayRight;
        Ring flutterHistoryLeft, spare8, flutterHistoryRight;
        double twoPi, invSampleRate;
        double hissLA1, hissLA2, hissLB1, hissLB2, hissRA1, hissRA2, hissRB1, hissRB2;
        double platterPhase, revsPerSecond33, revsPerSecond45, revsPerSecond;
        PopGenerator popLeft, popRight;
        double hissHz, hissQ, wowDepth, platterStep, hissK, hissG, hissC1, hissC2;
        // 1 when both hiss stages keep their poles inside the unit circle at this rate, over
        // the whole wow swing; otherwise the hiss stays silent (decided by OnInit).
        double hissStable;
        double gateTimer, gateAge;
        // Audio this instance has processed since ResetState: whole seconds, and the frames
        // of the second under way. The gate reads its seconds as "the current time".
        double audioSeconds, audioFrames;
        quenra::RelaxedDouble noiseGate;
        double flutterStep;
        CurveGenerator curveGenLeft, curveGenRight;
        double curveLeft, curveRight, readPosLeft, readPosRight;
        quenra::RelaxedDouble layoutWidth, layoutHeight;
        // Where the left flutter history stood when the current block began: what the editor
        // draws from, so the audio path keeps its ring positions to itself.
        quenra::RelaxedDouble flutterHistoryShown;
        double serializeCounter;
        double editorWidth, editorHeight, pulsePhase, waveBaseline, toggleLatch;
    };
    Variables v{};

    void ResetState() override;
    void OnInit() override;
    void OnSliderChange() override;
    void OnBlock() override;
    void OnSample() override;
    // What OnSample does, for every frame of two channel buffers in turn (the process entries'
    // two-channel loop); channelSamples holds the last frame afterwards.
    template <typename Sample>
    void processStereo(const Sample* in0, const Sample* in1, Sample* out0, Sample* out1, std::int32_t frames);
    void OnSerialize() override;
    void OnDraw() override;

    // Reads ring r at a fractional delay d behind its write position; q is the scratch address.
    double ringReadCubic(double d, double& q, const Ring& r) const { return stages::ringReadCubic(d, q, r, memory); }

    // Each instance starts on a generator state of its own; ResetState returns to it.
    quenra::Random15 rng{quenra::Random15::startForNewInstance()};

    // The swept stage's gain as a polynomial in the sine of the platter phase, made by OnInit for
    // the rate and used only with the constants it was made from; elsewhere the gain is libm's.
    using WowFit = stages::SweptFit;
    static constexpr int kMaxFitDegree = WowFit::kMaxDegree;
    static constexpr double kWorstFitUlps = WowFit::kWorstUlps;
    const WowFit& wowGainFit() const { return fit; }
    // The fitted gain at a sine of the platter phase (only while the fit is valid).
    double fittedGain(double sine) const { return fit.gain(sine); }

    // Every block through the loop that keeps every guard, plain or not (for tests that hold
    // the two loops against each other).
    bool alwaysChecked = false;

    // Whether a cell of the delay lines may hold a value of 1.1e300 in size or more: set by any
    // block that cannot show its mix below that (a huge input, or a block through the sample
    // loops, which do not look), cleared where a layout zeroes the cells.
    bool ringsMayHoldHuge = false;

private:
    using Pair = stages::Pair;
    WowFit fit;
    // Kept between blocks for the fitted gain, and for the envelope's logarithm.
    stages::PlatterRotation rotation;
    stages::LogSkip logSkip;

    // Everything a frame changes, held in locals across a block (where the compiler keeps it in
    // registers: no shared store or output write can touch it) and stored back once after it.
    struct Running {
        double audioFrames, audioSeconds;
        std::uint32_t rngState;
        // The hiss stages' states, left and right side by side.
        alignas(16) double hissA1[2], hissA2[2], hissB1[2], hissB2[2];
        double platterPhase;
        stages::PlatterRotation rotation;
        PopGenerator popLeft, popRight;
        stages::GateState gate;
        Ring delayLeft, delayRight, flutterHistoryLeft;
        CurveGenerator curveGenLeft, curveGenRight;
        double curveLeft, curveRight;
        alignas(16) double readPos[2];
        // Made from the generators' points when the block starts and at each new point.
        stages::CurveShape shapeLeft, shapeRight;
        // The delay lines' bounds and sizes, left and right side by side.
        alignas(16) double delayFirst[2], delayLast[2], delaySpan[2];
        // What a plain block counts instead (see enterPlain): frames to the next second of
        // audio, and each ring's cell from its first; the delay lines' positions side by side.
        std::int64_t framesPerSecond, framesToSecond;
        stages::RingCursor delay, history;
        alignas(16) double delayPos[2];
    };
    // What stays the same until the block ends or a slider is written: the sliders and the
    // editor's shared values as they were, and the rates and constants made from them.
    struct BlockConstants {
        std::uint32_t sliderWrites;  // the runtime's count of slider writes they were read at
        double sampleRate, flutterStep;
        stages::GateRates gateRates;
        double depth, volume;
        bool linked;
        bool gated, speed33, speed45, hissOn, useFit, wideFit;
        const double* coefficient;
        const double (*coefficientBoth)[2];
        double platterStep, twoPi, hissG, hissC1, hissC2;
        double popRate, popLevel, popDecayScale;
        // Some of the above twice over, ready for both channels at once.
        alignas(16) double hissGBoth[2], hissC1Both[2], hissC2Both[2], volumeBoth[2], depthBoth[2];
    };
    Running loadRunning();
    void storeRunning(Running r);
    template <typename Visit>
    void eachRunning(Running& r, Visit visit);
    BlockConstants blockConstants();
    bool needsChecks(const BlockConstants& k, const Running& r) const;
    static void enterPlain(Running& r, const BlockConstants& k);
    static void leavePlain(Running& r);

    // The loops. runFrames runs frames until they are done or a slider is written meanwhile,
    // and says where it stopped; Checked keeps every guard, a plain block (see needsChecks)
    // drops those that cannot act.
    template <bool Checked, typename Sample>
    Running runFrames(Running r, const BlockConstants& k, const Sample* in0, const Sample* in1, Sample* out0,
                      Sample* out1, std::int32_t frames, std::int32_t& stoppedAt);
    template <bool Checked>
    VELMORA_ALWAYS_INLINE void sampleStep(Running& r, const BlockConstants& k, double& left, double& right);
    // A plain block with the fitted gain goes through the passes (passes.h), in the build for
    // this CPU's instructions, Path 0 for SSE2 and 1 for AVX2. Their entries, as runFrames.
    template <int Path>
    struct Passes;
    template <typename Sample>
    using PassRun = Running (*)(TQuenraEffect&, Running, const BlockConstants&, const Sample*, const Sample*,
                                Sample*, Sample*, std::int32_t, std::int32_t&);
    struct PassEntries {
        PassRun<float> single;
        PassRun<double> twice;
        PassRun<float> of(const float*) const { return single; }
        PassRun<double> of(const double*) const { return twice; }
    };
    static const PassEntries kPassesSse2, kPassesAvx2;
    static const PassEntries& passes();
    // The plain loop's delay write and read, and its read alone at a delay line's place, out of
    // line: for the passes' runs that cannot prove their reads inside the rings.
    VELMORA_NOINLINE Pair plainWriteAndRead(Running& r, const BlockConstants& k, Pair mix);
    VELMORA_NOINLINE Pair plainRead(Running& r, const BlockConstants& k, Pair delayPos);

    // The steps of one sample, each the stage's own for this loop's running state.
    template <bool Checked>
    static VELMORA_ALWAYS_INLINE void tickClock(Running& r, const BlockConstants& k);
    template <bool Checked>
    VELMORA_ALWAYS_INLINE stages::StageCoefficients<Pair> sweptNow(Running& r, const BlockConstants& k);
    static VELMORA_ALWAYS_INLINE Pair hissBoth(Running& r, const BlockConstants& k, Pair white,
                                               const stages::StageCoefficients<Pair>& swept);
    static Pair hissGuarded(Running& r, const BlockConstants& k, Pair white,
                            const stages::StageCoefficients<Pair>& swept);
    template <bool Checked>
    VELMORA_ALWAYS_INLINE void flutterCurves(Running& r, const BlockConstants& k, double delta);
    template <bool Checked>
    VELMORA_ALWAYS_INLINE Pair writeDelay(Running& r, Pair mix);
    template <bool Checked>
    VELMORA_ALWAYS_INLINE Pair readDelay(Running& r, const BlockConstants& k, Pair delayPos) const;

    // The swept stage's coefficients from libm, worked out for a run of samples at once, where
    // their sine and tangent pipeline well; each value is the one the sample's own evaluation
    // gives, bit for bit. For blocks without the fitted gain.
    struct WowCoefficients {
        double phase, nextPhase;
        stages::StageCoefficients<double> swept;
    };
    static constexpr int kWowRun = 64;
    struct WowRun {
        WowCoefficients at[kWowRun];
        int next = kWowRun;  // kWowRun: nothing made yet
        // The constants the run was made from.
        struct Made {
            double step, invSampleRate, depth, hz, damping, twoPi;
            bool operator==(const Made& o) const {
                return step == o.step && invSampleRate == o.invSampleRate && depth == o.depth && hz == o.hz &&
                       damping == o.damping && twoPi == o.twoPi;
            }
        } made{0, 0, 0, 0, 0, 0};
    };
    const WowCoefficients& wowCoefficients(double platterPhase);
    WowRun wow;

    // Zeroes the cells of r written since its layout, where it lies now.
    void zeroWritten(const Ring& r);

    // The editor's controls; each runs at its place in the frame, on the frame's mouse snapshot.
    struct MouseSnapshot {
        double buttons, x, y;
    };
    void drawButtons(const MouseSnapshot& m);
    void drawBars(const MouseSnapshot& m);
    void barBox(double top, double bottom);
    void barTest(const MouseSnapshot& m, double top, int slider, double perPixel, double maximum,
                 double reset);
    void drawMeter();
    void drawFlutterCurve();
    void buttonFace(double x, double top, double slot);
    void speedButton(const MouseSnapshot& m, double top, double speed, double slot);
    void switchButton(const MouseSnapshot& m, double top, int slider, double slot);
    void colour(double r, double g, double b, double a);
    void text(double x, double y, double slot);

    // Envelope and flutter rates, and the sample rate and point time they were made from.
    struct RateConstants {
        double sampleRate = std::numeric_limits<double>::quiet_NaN();
        double pointMs = std::numeric_limits<double>::quiet_NaN();
        stages::GateRates gate{0, 0};
        double flutterStep = 0;
    };
    RateConstants rates;
};
