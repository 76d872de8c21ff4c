// The turntable effect: its description, its five sliders and its hooks.
#pragma once

#include "runtime/quenra.h"
#include "runtime/random.h"
#include "runtime/values.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

// The per-sample helpers must melt into the block loop, or the state it keeps in registers
// would go back to memory at every call.
#if defined(__GNUC__)
#define VELMORA_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define VELMORA_ALWAYS_INLINE inline
#endif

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
        // What the audio path has written since the ring was laid out: everything from where
        // pos stood then up to pos, wrapping as often as pos did (counted up to 2, which means
        // the whole ring). A resume zeroes that much and no more.
        struct Written {
            double from;
            int wraps;
        } written;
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
    inline double ringReadCubic(double d, double& q, const Ring& r) const;

    // Each instance starts on a generator state of its own; ResetState returns to it.
    quenra::Random15 rng{quenra::Random15::startForNewInstance()};

    // The swept stage's gain as a polynomial in the sine of the platter phase, made by OnInit for
    // the rate and used only with the constants it was made from; elsewhere the gain is libm's.
    static constexpr int kMaxFitDegree = 20;
    static constexpr double kWorstFitUlps = 6;
    struct WowFit {
        bool valid = false;
        double invSampleRate = 0, twoPi = 0, hz = 0, depth = 0;
        int degree = 0;
        double coefficient[kMaxFitDegree + 1] = {};
        alignas(16) double coefficientBoth[kMaxFitDegree + 1][2] = {};  // each twice over
        // Largest distance from the libm gain over the swing, in units of its last place.
        double worstUlps = 0;
    };
    const WowFit& wowGainFit() const { return fit; }

    // Every block through the loop that keeps every guard, plain or not (for tests that hold
    // the two loops against each other).
    bool alwaysChecked = false;
    // The fitted gain at a sine of the platter phase (only while the fit is valid).
    double fittedGain(double sine) const;

private:
    WowFit fit;
    void makeWowFit();
    // Sine and cosine of the platter phase, carried from one sample to the next by a rotation
    // and taken from libm again at every block (every OnSample) and every kRotationRun samples.
    static constexpr int kRotationRun = 128;
    struct PlatterRotation {
        alignas(16) double sinCos[2] = {0, 1};
        double step = std::numeric_limits<double>::quiet_NaN();
        // The step's cosine twice, and its sine and its negative.
        alignas(16) double stepCos[2] = {1, 1}, stepSin[2] = {0, -0.0};
        // Twice the step's cosine and sine, each twice over: the turn of a pair of samples.
        alignas(16) double twoStepCos[2] = {1, 1}, twoStepSin[2] = {0, 0};
        int untilAnchor = 0;
    };
    PlatterRotation rotation;
    // Levels below `level` have decibels below `db`: while the released envelope stays at or
    // above db, such a level only releases it and needs no logarithm.
    struct LogSkip {
        double db = 1, level = 0;
    };
    LogSkip logSkip;

    // The flutter curve's cubic through a generator's four points, by powers of its position.
    struct CurveShape {
        double a, b, c;
    };
    static CurveShape curveShape(const CurveGenerator& g);

    // Everything a frame changes, held in locals across a block (where the compiler keeps it in
    // registers: no shared store or output write can touch it) and stored back once after it.
    struct Running {
        double audioFrames, audioSeconds;
        std::uint32_t rngState;
        // The hiss stages' states, left and right side by side.
        alignas(16) double hissA1[2], hissA2[2], hissB1[2], hissB2[2];
        double platterPhase;
        PlatterRotation rotation;
        PopGenerator popLeft, popRight;
        double envelope, gate, gateTimer, gateAge;
        LogSkip logSkip;
        Ring delayLeft, delayRight, flutterHistoryLeft;
        CurveGenerator curveGenLeft, curveGenRight;
        double curveLeft, curveRight;
        alignas(16) double readPos[2];
        // Made from the generators' points when the block starts and at each new point.
        CurveShape shapeLeft, shapeRight;
        // The delay lines' bounds and sizes, left and right side by side.
        alignas(16) double delayFirst[2], delayLast[2], delaySpan[2];
        // What a plain block counts instead (see enterPlain): frames to the next second of
        // audio, and each ring's cell from its first; the delay lines' positions side by side.
        std::int64_t framesPerSecond, framesToSecond;
        std::int64_t delayAt, delaySize, historyAt, historySize;
        alignas(16) double delayPos[2];
    };
    // What stays the same for a whole block: the sliders and the editor's shared values as the
    // block found them, and the rates and constants made from them.
    struct BlockConstants {
        double sampleRate, release, fade, flutterStep;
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
    // The swept stage's gain and feedback for a run of samples, each twice over for the pairs.
    static constexpr int kSweptRun = 64;
    struct SweptRun {
        alignas(16) double g[kSweptRun][2], c1[kSweptRun][2], c2[kSweptRun][2];
    };
    // Checked keeps every guard; a plain block (see needsChecks) drops those that cannot act.
    // Swept: the swept stage's values come from run, at sample runAt (a plain block with the fit).
    template <bool Checked, bool Swept>
    VELMORA_ALWAYS_INLINE void sampleStep(Running& r, const BlockConstants& k, double& left, double& right,
                                          const SweptRun* run = nullptr, int runAt = 0);
    // Fills out for the next n samples and moves the platter phase and rotation past them.
    static void sweptRun(Running& r, const BlockConstants& k, SweptRun& out, int n);
    template <int Degree>
    static void sweptRunOf(Running& r, const BlockConstants& k, SweptRun& out, int n);
    template <bool Checked, typename Sample>
    Running runFrames(Running r, const BlockConstants& k, const Sample* in0, const Sample* in1, Sample* out0,
                      Sample* out1, std::int32_t frames);
    bool needsChecks(const BlockConstants& k, const Running& r) const;
    static void enterPlain(Running& r, const BlockConstants& k);
    static void leavePlain(Running& r);
    template <bool Checked>
    static VELMORA_ALWAYS_INLINE double advancePlatter(double phase, const BlockConstants& k);
    // A cubic read off the common path (a ring's wrap, or an overflow): its value and the
    // read position it leaves.
    struct SlowRead {
        double value, pos;
    };
    SlowRead slowRead(double d, Ring ring) const;

    // The wow sweep depends only on the platter phase and block constants, so its sine and
    // tangent are worked out for a run of samples at once, where they pipeline well; each
    // value is the one the sample's own evaluation gives, bit for bit.
    struct WowCoefficients {
        double phase, nextPhase, g, c1, c2;
    };
    static constexpr int kWowRun = 64;
    struct WowRun {
        WowCoefficients at[kWowRun];
        int next = kWowRun;  // kWowRun: nothing made yet
        double step = 0, invSampleRate = 0, depth = 0, hz = 0, damping = 0, twoPi = 0;
    };
    const WowCoefficients& wowCoefficients(double platterPhase);
    WowRun wow;

    VELMORA_ALWAYS_INLINE void ringWrite(Ring& r, double value);
    // The four cells ringReadCubic(d, q, r) reads when they lie in a row inside the ring, else null.
    VELMORA_ALWAYS_INLINE const std::atomic<double>* cubicCells(double d, const Ring& r) const;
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
        double release = 0, fade = 0, flutterStep = 0;
    };
    RateConstants rates;
    template <bool Checked>
    static VELMORA_ALWAYS_INLINE double curveStep(CurveGenerator& g, CurveShape& shape, double x, double delta);
    template <bool Checked>
    VELMORA_ALWAYS_INLINE void runFlutterCurves(Running& r, const BlockConstants& k, double delta);
};

// Floor without a library call; values beyond 2^52 are whole already.
inline double floorOf(double a) {
    if (!(std::fabs(a) < 4503599627370496.0)) return a;
    const double t = static_cast<double>(static_cast<std::int64_t>(a));
    return t > a ? t - 1 : t;
}

// Every value written is finite already (guarded where it was made).
inline void TQuenraEffect::ringWrite(Ring& r, double value) {
    // Laid-out rings always hold pos inside their bounds; before any layout they sit at 0.
    if (r.cells)
        r.cells[static_cast<std::int64_t>(r.pos - r.first)].store(value, std::memory_order_relaxed);
    else
        memoryWrite(r.pos, 0, value);
    r.pos = r.pos + 1;
    if (r.pos > r.last) {
        r.pos = r.first;
        if (r.written.wraps < 2) ++r.written.wraps;
    }
}

inline const std::atomic<double>* TQuenraEffect::cubicCells(double d, const Ring& r) const {
    const double a = r.pos - d - 3;
    if (!r.cells || !std::isfinite(a)) return nullptr;
    double q = floorOf(a);
    if (r.first > q) q = q + (r.last - r.first + 1);
    return q >= r.first && q + 3 <= r.last ? r.cells + static_cast<std::int64_t>(q - r.first) : nullptr;
}

inline double TQuenraEffect::ringReadCubic(double d, double& q, const Ring& r) const {
    const double a = r.pos - d - 3;
    double base = 0, f = 0;
    if (std::isfinite(a)) {
        base = floorOf(a);
        f = a - base;
    }
    q = base;
    if (r.first > q) q = q + (r.last - r.first + 1);
    double y0, y1, y2, y3;
    const std::int64_t size = static_cast<std::int64_t>(r.last - r.first) + 1;
    if (r.cells && q >= r.first && q + 3 <= r.last) {
        // The common case: four cells in a row inside the ring.
        const std::atomic<double>* c = r.cells + static_cast<std::int64_t>(q - r.first);
        y0 = c[0].load(std::memory_order_relaxed);
        y1 = c[1].load(std::memory_order_relaxed);
        y2 = c[2].load(std::memory_order_relaxed);
        y3 = c[3].load(std::memory_order_relaxed);
        q = q + 3;
    } else if (r.cells && q >= r.first && q <= r.last) {
        auto i = static_cast<std::int64_t>(q - r.first);
        auto next = [size](std::int64_t k) { return k + 1 == size ? 0 : k + 1; };
        y0 = r.cells[i].load(std::memory_order_relaxed);
        i = next(i);
        y1 = r.cells[i].load(std::memory_order_relaxed);
        i = next(i);
        y2 = r.cells[i].load(std::memory_order_relaxed);
        i = next(i);
        y3 = r.cells[i].load(std::memory_order_relaxed);
        q = r.first + static_cast<double>(i);
    } else {
        // Outside the ring (only from out-of-range restored settings) or before any layout.
        auto cell = [&]() { return quenra::finiteGuard(memoryRead(q)); };
        auto advance = [&]() {
            q = q + 1;
            if (q > r.last) q = r.first;
        };
        y0 = cell();
        advance();
        y1 = cell();
        advance();
        y2 = cell();
        advance();
        y3 = cell();
    }
    const double c0 = y1;
    // Cells hold finite values; only huge ones can overflow a coefficient, and an overflow
    // always reaches the result, so the guarded form is needed only then.
    const double fast = (((((y3 - y0) * 0.5 + (y1 - y2) * 1.5) * f +
                           (((y0 - 2.5 * y1) + 2 * y2) - 0.5 * y3)) * f + (y2 - y0) * 0.5) * f + c0);
    if (std::isfinite(fast)) return fast;
    using quenra::finiteGuard;
    const double c1 = finiteGuard((y2 - y0) * 0.5);
    const double c2 = finiteGuard(((y0 - 2.5 * y1) + 2 * y2) - 0.5 * y3);
    const double c3 = finiteGuard((y3 - y0) * 0.5 + (y1 - y2) * 1.5);
    return finiteGuard(((c3 * f + c2) * f + c1) * f + c0);
}
