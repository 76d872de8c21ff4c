#include "quenra_effect.h"

#include <algorithm>
#include <utility>

#include <emmintrin.h>
#include <cmath>
#include <limits>

#include "runtime/host_services.h"
#include "runtime/values.h"

using quenra::finiteGuard;
using quenra::nearlyEqual;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDraw = 32767.0;
constexpr double kHissK = 0.024390243902439025;  // 1 / (2 Q) for Q = 20.5
constexpr double kHissHz = 1761;
constexpr double kWowDepth = 0.07;

// Cells of each region of one layout, in layout order; the last ring cell of a 500000-cell
// region is the first cell of the next one.
struct RegionPlan {
    double start, ringSpan;
};
constexpr RegionPlan kRegions[] = {
    {0, 2000},        {2001, 2000},     {4002, 2000},      {6003, 2000},      {8004, 32766},
    {40772, 32766},   {73540, 500000},  {573540, 500000},  {1073540, 500000},
};

// Tangent of half an angle, 0 where either is not finite.
double halfTan(double omega) {
    if (!std::isfinite(omega)) return 0.0;
    return finiteGuard(std::tan(0.5 * omega));
}

// The feedback coefficients of one hiss stage with gain g and damping k.
struct StageCoefficients {
    double c1, c2;
};
StageCoefficients stageCoefficients(double g, double k) {
    const double a0 = finiteGuard(g / ((k + g) * g + 1));
    return {finiteGuard(2 * a0), finiteGuard(-((k * g + 1 - g) * a0))};
}

// Both poles of one stage strictly inside the unit circle. A stage runs
// t = x - (c1 s1 + c2 s2), s1' = t g + s1, s2' = s1, that is
// s1' = g x + (1 - g c1) s1 - g c2 s2, whose poles are the roots of z^2 + p z + q with
// p = -(1 - g c1) and q = g c2; they lie inside exactly when |q| < 1 and |p| < 1 + q.
bool stagePolesInside(double g, double k) {
    const StageCoefficients c = stageCoefficients(g, k);
    const double p = -(1 - g * c.c1), q = g * c.c2;
    return std::fabs(q) < 1 && std::fabs(p) < 1 + q;
}

// Whether the fixed stage and the swept stage at every point of its swing keep their poles
// inside, worked out as the audio path works out their gains. The gains with poles inside
// form one interval around 0, 0 itself excluded, and between the ends of the swing the gain
// climbs monotonically unless the half angle passes an odd multiple of pi/2, where the
// tangent runs off to infinity; so the ends, their sign and that crossing decide.
bool hissStagesStable(double twoPi, double invSampleRate) {
    if (!stagePolesInside(halfTan(kHissHz * twoPi * invSampleRate), kHissK)) return false;
    double ends[2], halfAngles[2];
    for (int i = 0; i < 2; ++i) {
        const double factor = finiteGuard(1 + kWowDepth * (i ? 1.0 : -1.0));
        const double omega = finiteGuard(factor * kHissHz) * twoPi * invSampleRate;
        ends[i] = halfTan(omega);
        halfAngles[i] = 0.5 * omega;
        if (!std::isfinite(omega) || !stagePolesInside(ends[i], kHissK)) return false;
    }
    const double pi = 0.5 * kTwoPi;
    if (std::floor(halfAngles[0] / pi + 0.5) != std::floor(halfAngles[1] / pi + 0.5)) return false;
    return ends[0] * ends[1] > 0;
}

}  // namespace

TQuenraEffect::TQuenraEffect() {
    effectName = "KORVALDEN - Velmora - 20241113";
    productString = "KORVALDEN - Velmora - 20241113";
    programName = "KORVALDEN - Velmora - 20241113";
    vendorString = "KORVALDEN";
    vendorVersion = 1000;
    uniqueId = 6248;
    channelCount = 2;
    latencySamples = kBaseDelay;

    registerSlider(kSliderSpeed, nullptr, 0, 0, 1, 1, "", "", "", "ORN's vinyl RPM, 0 = 33.3, 1 = 45");
    registerSlider(kSliderLink, nullptr, 1, 0, 1, 1, "", "", "", "L/R Flutter Linked");
    registerSlider(kSliderDepth, nullptr, 350, 0, 1000, 0.001, "", "", "", "Flutter Depth");
    registerSlider(kSliderVolume, nullptr, 1, 0, 10, 0.001, "", "", "", "1 Output Volume 14");
    registerSlider(kSliderGate, nullptr, 1, 0, 1, 1, "", "", "", "1 Envelope Follower 15");
}

void TQuenraEffect::ResetState() {
    TQuenra::ResetState();
    v = Variables{};
    rng.reset();

    static const char* const kFiles[] = {
        "KORVALDEN_LogoTealGlow.PNG",       "KORVALDEN_WebLinkText.png",
        "KORVALDEN_LogoTealGlow_Vinyl.png", "50x50square_top_ON.png",
        "KORVALDEN_lumetra_varobeth.png",   "KORVALDEN_lumetra_quillon.png",
    };
    for (int i = 0; i < 6; ++i) declareFileName(i, kFiles[i]);

    static const char* const kTexts[] = {
        "Courier New", "v", "45", "45", "33", "33", "LINK", "LINK", "GATE", "GATE",
        "volume: -", "volume:  ", " * realistic", "gate and input-volume -",
        "gate and input-volume +", " dB FS", "wow & flutter depth: -", "wow & flutter depth:  ",
        " * realistic", "RESET",
    };
    for (int i = 0; i < 20; ++i) declareString(10000 + i, kTexts[i]);
}

void TQuenraEffect::OnInit() {
    frameRate = 30;
    drawRed = drawGreen = drawBlue = drawAlpha = 0;

    const double sampleRate = finiteGuard(static_cast<double>(TovekGetSampleRate(adapter)));
    // The seconds of audio counted so far stay; a second under way at another rate starts over.
    if (sampleRate != v.hostSampleRate) v.audioFrames = 0;
    v.hostSampleRate = sampleRate;
    v.hostInputCount = TovekGetInputCount(adapter);
    v.hostBlockSize = TovekGetBlockSize(adapter);
    v.hostTempo = finiteGuard(TovekGetTempo(adapter));

    v.versionNumber = 20241113;
    v.flutterPointMs = 480;
    v.inputLevelDb = -144;
    v.popLevel = 0.07;
    v.popRate = 0.5;
    v.flutterDepth = 350;
    v.popDecayScale = 1;
    v.flutterLink = 1;

    // Each resume lays the buffers out in silent memory. The first two layouts follow each
    // other; later ones reuse the second's addresses, and everything else is released, so
    // repeated resumes neither grow the memory nor push the addresses out of range. Only the
    // audio path writes the memory space, and only through the rings, so zeroing what each ring
    // wrote since the last layout silences the kept blocks: a resume after little audio costs
    // little. Blocks are released first; what lay in them needs no zeroing.
    double b = v.memoryTop;
    if (b > kLayoutSize) b = kLayoutSize;
    v.memoryTop = b + kLayoutSize;
    memory.keepOnly(quenra::MemorySpace::cellAddress(b),
                    quenra::MemorySpace::cellAddress(b + kLayoutSize - 1));

    Ring* rings[] = {&v.spare1,    &v.spare2,     &v.historyLeft,        &v.historyRight,
                     &v.delayLeft, &v.delayRight, &v.flutterHistoryLeft, &v.spare8,
                     &v.flutterHistoryRight};
    for (int i = 0; i < 9; ++i) {
        Ring& r = *rings[i];
        zeroWritten(r);
        r.first = b + kRegions[i].start;
        r.last = r.first + kRegions[i].ringSpan;
        if (r.pos < r.first || r.pos > r.last) r.pos = r.first;
        r.written = Ring::Written{r.pos, 0};
    }
    // Create now every block the audio path writes, so processing never allocates: the delay
    // lines and the left flutter history, which the editor draws. Nothing reads the noisy
    // signal's histories, the right flutter history or the spares, so the audio path writes
    // none of them and they take no cells.
    memory.reserve(quenra::MemorySpace::cellAddress(v.delayLeft.first),
                   quenra::MemorySpace::cellAddress(v.flutterHistoryLeft.last));
    for (Ring* r : rings) r->cells = nullptr;
    for (Ring* r : {&v.delayLeft, &v.delayRight, &v.flutterHistoryLeft})
        r->cells = memory.contiguous(quenra::MemorySpace::cellAddress(r->first),
                                     quenra::MemorySpace::cellAddress(r->last));
    v.flutterHistoryShown = v.flutterHistoryLeft.pos;

    v.twoPi = kTwoPi;
    v.invSampleRate = finiteGuard(1.0 / v.hostSampleRate);
    v.hissStable = hissStagesStable(v.twoPi, v.invSampleRate) ? 1 : 0;
    makeWowFit();

    v.hissLA1 = v.hissLA2 = v.hissLB1 = v.hissLB2 = 0;
    v.hissRA1 = v.hissRA2 = v.hissRB1 = v.hissRB2 = 0;
    v.platterPhase = 0;
    v.revsPerSecond45 = 0.75;
    v.popLeft = PopGenerator{};
    v.popRight = PopGenerator{};
    v.revsPerSecond33 = 0.55555555;
    v.revsPerSecond = 0.55555555;
}

void TQuenraEffect::zeroWritten(const Ring& r) {
    auto zero = [this](double from, double to) {
        if (from <= to)
            memory.zero(quenra::MemorySpace::cellAddress(from), quenra::MemorySpace::cellAddress(to));
    };
    const Ring::Written& w = r.written;
    if (w.wraps == 0 && r.pos >= w.from) {
        zero(w.from, r.pos - 1);
    } else if (w.wraps == 1 && r.pos < w.from) {
        zero(w.from, r.last);
        zero(r.first, r.pos - 1);
    } else {
        zero(r.first, r.last);
    }
}

void TQuenraEffect::OnSliderChange() {}

void TQuenraEffect::OnBlock() {
    v.flutterHistoryShown = v.flutterHistoryLeft.pos;
    double tempo = 0, numerator = 0, denominator = 0;
    TovekGetTempoAndSignature(adapter, &tempo, &numerator, &denominator);
    v.hostTempo = finiteGuard(tempo);
    v.hostSigNumerator = finiteGuard(numerator);
    v.hostSigDenominator = finiteGuard(denominator);
    v.hostPlayState = TovekIsPlaying(adapter) + (TovekIsRecording(adapter) ? 4 : 0);
    v.hostBeatPosition = finiteGuard(TovekGetBeatPosition(adapter));

    v.hissHz = kHissHz;
    v.hissQ = 20.5;
    const double speed = sliderValues[kSliderSpeed];
    if (nearlyEqual(speed, 0)) {
        v.revsPerSecond = v.revsPerSecond33;
        v.popRate = 0.5;
        v.popLevel = 0.07;
    }
    if (nearlyEqual(speed, 1)) {
        v.revsPerSecond = v.revsPerSecond45;
        v.popRate = 1;
        v.popLevel = 0.1;
    }
    v.wowDepth = kWowDepth;
    v.platterStep = finiteGuard(v.revsPerSecond * v.twoPi * v.invSampleRate);

    const double omega = kHissHz * v.twoPi * v.invSampleRate;
    const double g = halfTan(omega);
    v.hissK = kHissK;
    const StageCoefficients c = stageCoefficients(g, v.hissK);
    v.hissG = g;
    v.hissC1 = c.c1;
    v.hissC2 = c.c2;
}

// Two doubles, left and right, computed lane by lane exactly as two scalars would be: SSE2
// rounds each lane as the scalar instruction does, and contraction is off in every build.
namespace {

struct Pair {
    __m128d v;
};
inline Pair pair(double left, double right) { return {_mm_set_pd(right, left)}; }
inline Pair both(double x) { return {_mm_set1_pd(x)}; }
inline Pair operator+(Pair a, Pair b) { return {_mm_add_pd(a.v, b.v)}; }
inline Pair operator-(Pair a, Pair b) { return {_mm_sub_pd(a.v, b.v)}; }
inline Pair operator*(Pair a, Pair b) { return {_mm_mul_pd(a.v, b.v)}; }
inline Pair operator/(Pair a, Pair b) { return {_mm_div_pd(a.v, b.v)}; }
inline double leftOf(Pair a) { return _mm_cvtsd_f64(a.v); }
inline double rightOf(Pair a) { return _mm_cvtsd_f64(_mm_unpackhi_pd(a.v, a.v)); }
// Constants the pair helpers compare and mask with, as 16-byte values the instructions can
// take straight from memory.
struct alignas(16) Bits2 {
    std::uint64_t lane[2];
};
constexpr Bits2 kMagnitudeBits{{0x7FFFFFFFFFFFFFFFu, 0x7FFFFFFFFFFFFFFFu}};
constexpr Bits2 kLargestBits{{0x7FEFFFFFFFFFFFFFu, 0x7FEFFFFFFFFFFFFFu}};  // the largest finite double
inline __m128d constant(const Bits2& b) { return _mm_load_pd(reinterpret_cast<const double*>(b.lane)); }
inline __m128d magnitude(Pair a) { return _mm_and_pd(a.v, constant(kMagnitudeBits)); }
// Both lanes finite.
inline bool finite(Pair a) {
    return _mm_movemask_pd(_mm_cmple_pd(magnitude(a), constant(kLargestBits))) == 3;
}

// Two doubles kept side by side, left first.
inline Pair load(const double (&d)[2]) { return {_mm_load_pd(d)}; }
inline void store(double (&d)[2], Pair a) { _mm_store_pd(d, a.v); }
// Each lane as finiteGuard leaves it.
inline Pair guarded(Pair a) { return {_mm_and_pd(a.v, _mm_cmple_pd(magnitude(a), constant(kLargestBits)))}; }
// Both lanes strictly between -2^31 and 2^31 (so neither is NaN).
inline bool inInt32(Pair a) {
    return _mm_movemask_pd(_mm_cmplt_pd(magnitude(a), _mm_set1_pd(2147483648.0))) == 3;
}
// floorOf of each lane, for lanes that pass inInt32.
inline Pair floorOfSmall(Pair a) {
    const __m128d t = _mm_cvtepi32_pd(_mm_cvttpd_epi32(a.v));
    return {_mm_sub_pd(t, _mm_and_pd(_mm_cmpgt_pd(t, a.v), _mm_set1_pd(1.0)))};
}

// The gain polynomial, even and odd powers apart so the two halves run side by side.
template <int N>
inline double evaluateFit(const double* a, double s) {
    const double s2 = s * s;
    double even = a[N & ~1], odd = a[(N - 1) | 1];
    for (int j = (N & ~1) - 2; j >= 0; j -= 2) even = even * s2 + a[j];
    for (int j = ((N - 1) | 1) - 2; j >= 1; j -= 2) odd = odd * s2 + a[j];
    return even + s * odd;
}
// The same polynomial at two sines at once, its coefficients each twice over.
template <int N>
inline Pair evaluateFitPair(const double (*a)[2], Pair s) {
    const Pair s2 = s * s;
    Pair even = load(a[N & ~1]), odd = load(a[(N - 1) | 1]);
    for (int j = (N & ~1) - 2; j >= 0; j -= 2) even = even * s2 + load(a[j]);
    for (int j = ((N - 1) | 1) - 2; j >= 1; j -= 2) odd = odd * s2 + load(a[j]);
    return even + s * odd;
}

template <int... N>
inline double evaluateFitOf(int degree, const double* a, double s, std::integer_sequence<int, N...>) {
    double g = 0;
    static_cast<void>(((degree == N + 4 ? (g = evaluateFit<N + 4>(a, s), true) : false) || ...));
    return g;
}
inline double evaluateFit(int degree, const double* a, double s) {
    return evaluateFitOf(degree, a, s, std::make_integer_sequence<int, TQuenraEffect::kMaxFitDegree - 3>{});
}
// The fit's coefficients above its degree are zeros, so a polynomial of a higher degree gives
// the same value bit for bit: 0 * s^2 + a is a. One degree covers every common rate and keeps
// the sample loop free of calls; lower rates take the highest.
constexpr int kCommonFitDegree = 8;

// The swept stage's gain as the audio path's own arithmetic gives it, from libm.
double sweptGain(double s, double depth, double hz, double twoPi, double invSampleRate) {
    const double factor = finiteGuard(1 + depth * s);
    return halfTan(finiteGuard(factor * hz) * twoPi * invSampleRate);
}

constexpr quenra::Random15::Jump kJump[] = {
    quenra::Random15::jump(0), quenra::Random15::jump(1), quenra::Random15::jump(2),
    quenra::Random15::jump(3), quenra::Random15::jump(4), quenra::Random15::jump(5),
    quenra::Random15::jump(6), quenra::Random15::jump(7),
};
inline std::uint32_t ahead(std::uint32_t state, int k) { return state * kJump[k].mul + kJump[k].add; }
inline double drawAt(std::uint32_t state, int k) {
    return static_cast<double>(quenra::Random15::drawOf(ahead(state, k)));
}
// drawAt(state, k) and drawAt(state, k + 1) side by side: both steps in one multiply of two
// 32-bit lanes (the low halves of its 64-bit products are the steps' own products).
template <int K>
inline Pair drawPairAt(std::uint32_t state) {
    static_assert(K >= 0 && K + 1 < static_cast<int>(sizeof kJump / sizeof kJump[0]));
    const __m128i s = _mm_set1_epi32(static_cast<int>(state));
    const __m128i mul = _mm_set_epi32(0, static_cast<int>(kJump[K + 1].mul), 0, static_cast<int>(kJump[K].mul));
    const __m128i add = _mm_set_epi32(0, static_cast<int>(kJump[K + 1].add), 0, static_cast<int>(kJump[K].add));
    __m128i x = _mm_add_epi32(_mm_mul_epu32(s, mul), add);
    x = _mm_and_si128(_mm_srli_epi32(x, 16), _mm_set1_epi32(0x7FFF));
    return {_mm_cvtepi32_pd(_mm_shuffle_epi32(x, _MM_SHUFFLE(3, 3, 2, 0)))};
}

}  // namespace

// The gain's Taylor series about the middle of the swing, in powers of the sine. With
// x0 = the middle's half angle and T = tan x0, the k-th derivative of tan at x0 is P_k(T),
// where P_0(T) = T and P_k+1 = P_k' (1 + T^2): polynomials with coefficients of one sign, so
// nothing cancels and double precision keeps them to an ulp or two. The lowest degree whose
// every value on a fine grid lies within a few units in the last place of the libm gain is
// kept. No degree that good (only near the rates where the hiss is silent anyway): no fit,
// and the audio path takes libm's values.
void TQuenraEffect::makeWowFit() {
    if (fit.invSampleRate == v.invSampleRate && fit.twoPi == v.twoPi && fit.hz == kHissHz && fit.depth == kWowDepth)
        return;
    fit = WowFit{};
    fit.invSampleRate = v.invSampleRate;
    fit.twoPi = v.twoPi;
    fit.hz = kHissHz;
    fit.depth = kWowDepth;
    if (v.hissStable == 0) return;
    constexpr int kGrid = 2048;
    const double x0 = 0.5 * (kHissHz * v.twoPi * v.invSampleRate);
    const double t = std::tan(x0), h = x0 * kWowDepth;
    double derivative[kMaxFitDegree + 2] = {0, 1};  // P_k, by powers of T
    double a[kMaxFitDegree + 1] = {};
    double scale = 1;  // h^k / k!
    for (int k = 0; k <= kMaxFitDegree; ++k) {
        double value = 0;
        for (int j = k + 1; j >= 0; --j) value = value * t + derivative[j];
        a[k] = value * scale;
        scale = scale * h / (k + 1);
        double next[kMaxFitDegree + 2] = {};
        for (int j = 0; j <= k + 1 && j + 1 <= kMaxFitDegree + 1; ++j) {
            const double d = (j + 1) * derivative[j + 1];
            next[j] += d;
            if (j + 2 <= kMaxFitDegree + 1) next[j + 2] += d;
        }
        std::copy(next, next + kMaxFitDegree + 2, derivative);
        if (k < 4) continue;
        double worst = 0;
        for (int i = 0; i <= kGrid && worst <= kWorstFitUlps; ++i) {
            const double sine = i == kGrid ? 1.0 : -1.0 + 2.0 * i / kGrid;
            const double g = sweptGain(sine, kWowDepth, kHissHz, v.twoPi, v.invSampleRate);
            const double ulp = std::nextafter(g, std::numeric_limits<double>::infinity()) - g;
            const double got = evaluateFit(k, a, sine);
            worst = std::max(worst, std::isfinite(got) && ulp > 0 ? std::fabs(got - g) / ulp : 1e9);
        }
        if (worst <= kWorstFitUlps) {
            fit.valid = true;
            fit.degree = k;
            std::copy(a, a + k + 1, fit.coefficient);
            for (int j = 0; j <= kMaxFitDegree; ++j)
                fit.coefficientBoth[j][0] = fit.coefficientBoth[j][1] = fit.coefficient[j];
            fit.worstUlps = worst;
            return;
        }
    }
}

double TQuenraEffect::fittedGain(double sine) const { return evaluateFit(fit.degree, fit.coefficient, sine); }

void TQuenraEffect::OnSample() {
    const BlockConstants k = blockConstants();
    Running r = loadRunning();
    double left = channelSamples[0], right = channelSamples[1];
    if (needsChecks(k, r)) {
        sampleStep<true, false>(r, k, left, right);
    } else {
        enterPlain(r, k);
        sampleStep<false, false>(r, k, left, right);
        leavePlain(r);
    }
    storeRunning(r);
    channelSamples[0] = left;
    channelSamples[1] = right;
}

template <bool Checked, typename Sample>
TQuenraEffect::Running TQuenraEffect::runFrames(Running r, const BlockConstants& k, const Sample* in0,
                                                const Sample* in1, Sample* out0, Sample* out1,
                                                std::int32_t frames) {
    double left = 0, right = 0;
    if (!Checked) enterPlain(r, k);
    if (!Checked && k.useFit) {
        // The swept coefficients a run at a time, ahead of the run's samples.
        SweptRun run;
        for (std::int32_t start = 0; start < frames; start += kSweptRun) {
            const int n = static_cast<int>(std::min<std::int32_t>(kSweptRun, frames - start));
            sweptRun(r, k, run, n);
            for (int j = 0; j < n; ++j) {
                const std::int32_t i = start + j;
                left = static_cast<double>(in0[i]);
                right = static_cast<double>(in1[i]);
                sampleStep<false, true>(r, k, left, right, &run, j);
                out0[i] = static_cast<Sample>(left);
                out1[i] = static_cast<Sample>(right);
            }
        }
    } else {
        for (std::int32_t i = 0; i < frames; ++i) {
            left = static_cast<double>(in0[i]);
            right = static_cast<double>(in1[i]);
            sampleStep<Checked, false>(r, k, left, right);
            out0[i] = static_cast<Sample>(left);
            out1[i] = static_cast<Sample>(right);
        }
    }
    if (!Checked) leavePlain(r);
    channelSamples[0] = left;
    channelSamples[1] = right;
    return r;
}

// The plain loop's own forms of the audio clock and the rings' positions, from the kept ones
// and back.
void TQuenraEffect::enterPlain(Running& r, const BlockConstants& k) {
    r.framesPerSecond = static_cast<std::int64_t>(std::ceil(k.sampleRate));
    r.framesToSecond = r.framesPerSecond - static_cast<std::int64_t>(r.audioFrames);
    r.delayAt = static_cast<std::int64_t>(r.delayLeft.pos - r.delayLeft.first);
    r.delaySize = static_cast<std::int64_t>(r.delayLeft.last - r.delayLeft.first) + 1;
    store(r.delayPos, pair(r.delayLeft.pos, r.delayRight.pos));
    r.historyAt = static_cast<std::int64_t>(r.flutterHistoryLeft.pos - r.flutterHistoryLeft.first);
    r.historySize = static_cast<std::int64_t>(r.flutterHistoryLeft.last - r.flutterHistoryLeft.first) + 1;
}

void TQuenraEffect::leavePlain(Running& r) {
    r.audioFrames = static_cast<double>(r.framesPerSecond - r.framesToSecond);
    r.delayLeft.pos = r.delayPos[0];
    r.delayRight.pos = r.delayPos[1];
    r.flutterHistoryLeft.pos = r.flutterHistoryLeft.first + static_cast<double>(r.historyAt);
}

template <typename Sample>
void TQuenraEffect::processStereo(const Sample* in0, const Sample* in1, Sample* out0, Sample* out1,
                                  std::int32_t frames) {
    const BlockConstants k = blockConstants();
    Running r = loadRunning();
    // Running goes in and comes back by value, so that the loop holds it in locals of its own.
    if (needsChecks(k, r))
        r = runFrames<true>(r, k, in0, in1, out0, out1, frames);
    else
        r = runFrames<false>(r, k, in0, in1, out0, out1, frames);
    storeRunning(r);
}
template void TQuenraEffect::processStereo(const float*, const float*, float*, float*, std::int32_t);
template void TQuenraEffect::processStereo(const double*, const double*, double*, double*, std::int32_t);

// Every field of a Running beside the member it is kept in between blocks.
template <typename Visit>
void TQuenraEffect::eachRunning(Running& r, Visit visit) {
    visit(r.audioFrames, v.audioFrames);
    visit(r.audioSeconds, v.audioSeconds);
    visit(r.hissA1[0], v.hissLA1);
    visit(r.hissA1[1], v.hissRA1);
    visit(r.hissA2[0], v.hissLA2);
    visit(r.hissA2[1], v.hissRA2);
    visit(r.hissB1[0], v.hissLB1);
    visit(r.hissB1[1], v.hissRB1);
    visit(r.hissB2[0], v.hissLB2);
    visit(r.hissB2[1], v.hissRB2);
    visit(r.platterPhase, v.platterPhase);
    visit(r.rotation, rotation);
    visit(r.popLeft, v.popLeft);
    visit(r.popRight, v.popRight);
    visit(r.envelope, v.inputLevelDb);
    visit(r.gate, v.noiseGate);
    visit(r.gateTimer, v.gateTimer);
    visit(r.gateAge, v.gateAge);
    visit(r.logSkip, logSkip);
    visit(r.curveGenLeft, v.curveGenLeft);
    visit(r.curveGenRight, v.curveGenRight);
    visit(r.curveLeft, v.curveLeft);
    visit(r.curveRight, v.curveRight);
    visit(r.readPos[0], v.readPosLeft);
    visit(r.readPos[1], v.readPosRight);
}

TQuenraEffect::Running TQuenraEffect::loadRunning() {
    Running r;
    eachRunning(r, [](auto& local, auto& kept) { local = kept; });
    r.rngState = rng.state();
    r.rotation.untilAnchor = 0;
    r.delayLeft = v.delayLeft;
    r.delayRight = v.delayRight;
    r.flutterHistoryLeft = v.flutterHistoryLeft;
    store(r.delayFirst, pair(r.delayLeft.first, r.delayRight.first));
    store(r.delayLast, pair(r.delayLeft.last, r.delayRight.last));
    store(r.delaySpan, pair(r.delayLeft.last - r.delayLeft.first + 1, r.delayRight.last - r.delayRight.first + 1));
    r.shapeLeft = curveShape(r.curveGenLeft);
    r.shapeRight = curveShape(r.curveGenRight);
    return r;
}

void TQuenraEffect::storeRunning(Running r) {
    eachRunning(r, [](auto& local, auto& kept) { kept = local; });
    rng.setState(r.rngState);
    // Only where a ring stands and what it wrote: the editor reads the bounds and cells of the
    // flutter history while the audio runs, and those change only under the instance lock.
    for (auto [local, kept] : {std::pair{&r.delayLeft, &v.delayLeft}, std::pair{&r.delayRight, &v.delayRight},
                               std::pair{&r.flutterHistoryLeft, &v.flutterHistoryLeft}}) {
        kept->pos = local->pos;
        kept->written = local->written;
    }
    v.layoutWidth = 400;
    v.layoutHeight = 300;
}

TQuenraEffect::BlockConstants TQuenraEffect::blockConstants() {
    // The envelope and flutter rates depend only on these two; worked out again when they move.
    if (!(rates.sampleRate == v.hostSampleRate && rates.pointMs == v.flutterPointMs)) {
        rates.sampleRate = v.hostSampleRate;
        rates.pointMs = v.flutterPointMs;
        const double rateScale = std::max(0.1, v.hostSampleRate / 96000);
        rates.release = 0.00024 / rateScale;
        rates.fade = 0.00000336 / rateScale;
        rates.flutterStep = finiteGuard(2.3025850929940455 / (v.flutterPointMs * 0.001) / v.hostSampleRate);
    }
    v.flutterStep = rates.flutterStep;
    v.flutterDepth = finiteGuard(sliderValues[kSliderDepth]);
    v.flutterLink = finiteGuard(sliderValues[kSliderLink]);

    BlockConstants k{};
    k.sampleRate = v.hostSampleRate;
    k.release = rates.release;
    k.fade = rates.fade;
    k.flutterStep = v.flutterStep;
    k.depth = v.flutterDepth;
    k.linked = !nearlyEqual(v.flutterLink, 0);
    k.volume = sliderValues[kSliderVolume];
    k.gated = nearlyEqual(sliderValues[kSliderGate], 1);
    const double speed = sliderValues[kSliderSpeed];
    k.speed33 = nearlyEqual(speed, 0);
    k.speed45 = nearlyEqual(speed, 1);
    k.hissOn = v.hissStable != 0;
    const bool fitHolds = k.hissOn && fit.valid && fit.invSampleRate == v.invSampleRate &&
                          fit.twoPi == v.twoPi && fit.hz == v.hissHz && fit.depth == v.wowDepth &&
                          v.hissK == kHissK;
    k.useFit = fitHolds && fit.degree >= 4 && fit.degree <= kMaxFitDegree;
    k.wideFit = fit.degree > kCommonFitDegree;
    k.coefficient = fit.coefficient;
    k.coefficientBoth = fit.coefficientBoth;
    k.platterStep = v.platterStep;
    k.twoPi = v.twoPi;
    k.hissG = v.hissG;
    k.hissC1 = v.hissC1;
    k.hissC2 = v.hissC2;
    k.popRate = v.popRate;
    k.popLevel = v.popLevel;
    k.popDecayScale = v.popDecayScale;
    for (auto [twice, x] : {std::pair{k.hissGBoth, k.hissG}, std::pair{k.hissC1Both, k.hissC1},
                            std::pair{k.hissC2Both, k.hissC2}, std::pair{k.volumeBoth, k.volume},
                            std::pair{k.depthBoth, k.depth}})
        twice[0] = twice[1] = x;
    if (k.useFit && !(rotation.step == v.platterStep)) {
        rotation.step = v.platterStep;
        const double stepSin = std::sin(v.platterStep), stepCos = std::cos(v.platterStep);
        rotation.stepCos[0] = rotation.stepCos[1] = stepCos;
        rotation.stepSin[0] = stepSin;
        rotation.stepSin[1] = -stepSin;
        const double twoStepSin = std::sin(2 * v.platterStep), twoStepCos = std::cos(2 * v.platterStep);
        rotation.twoStepCos[0] = rotation.twoStepCos[1] = twoStepCos;
        rotation.twoStepSin[0] = rotation.twoStepSin[1] = twoStepSin;
        rotation.untilAnchor = 0;
    }
    return k;
}

// A plain block is one whose rates and running values keep the guards the plain loop drops
// idle for all of its samples: the platter phase within one turn and its step under a turn, the
// flutter curves' phases within (-1, 1] with a step of at most 1, their points below 1 in size
// (each new one is a sine times 0.83 to the ninth power), the depth a sane number, and the pop
// generators either active or idle; and whose rings and clock the plain loop can count in
// integers. Only absurd sample rates (below 5 Hz) or states no block leaves behind fail it;
// such a block keeps every guard.
bool TQuenraEffect::needsChecks(const BlockConstants& k, const Running& r) const {
    if (alwaysChecked) return true;
    auto curveOk = [](const CurveGenerator& g) {
        return g.phase > -1 && g.phase <= 1 && std::fabs(g.p0) < 1 && std::fabs(g.p1) < 1 &&
               std::fabs(g.p2) < 1 && std::fabs(g.p3) < 1;
    };
    auto popOk = [](const PopGenerator& p) { return p.active == 0 || p.active == 1; };
    // A whole number of cells into a laid-out ring.
    auto ringOk = [](const Ring& g) {
        return g.cells && g.pos >= g.first && g.pos <= g.last && g.pos == std::floor(g.pos) &&
               g.first == std::floor(g.first) && g.last - g.first < 1e9;
    };
    // The delay lines side by side: rings of one size, at the same place in each.
    const bool ringsOk = ringOk(r.delayLeft) && ringOk(r.delayRight) && ringOk(r.flutterHistoryLeft) &&
                         r.delayLeft.last - r.delayLeft.first == r.delayRight.last - r.delayRight.first &&
                         r.delayLeft.pos - r.delayLeft.first == r.delayRight.pos - r.delayRight.first;
    // A whole number of frames into a second of fewer than 2^31 frames.
    const bool clockOk = k.sampleRate > 0 && k.sampleRate < 2147483648.0 && r.audioFrames >= 0 &&
                         r.audioFrames < k.sampleRate && r.audioFrames == std::floor(r.audioFrames);
    const bool plain = k.twoPi == kTwoPi && k.platterStep >= 0 && k.platterStep < k.twoPi &&
                       r.platterPhase >= 0 && r.platterPhase < k.twoPi && k.flutterStep > 0 &&
                       k.flutterStep <= 1 && curveOk(r.curveGenLeft) && curveOk(r.curveGenRight) &&
                       std::fabs(k.depth) <= 1e6 && popOk(r.popLeft) && popOk(r.popRight) && ringsOk &&
                       clockOk;
    return !plain;
}

template <bool Checked>
inline double TQuenraEffect::advancePlatter(double phase, const BlockConstants& k) {
    if (!Checked) {
        phase = phase + k.platterStep;
        return phase < k.twoPi ? phase : phase - k.twoPi;
    }
    phase = finiteGuard(phase + k.platterStep);
    if (!(phase < k.twoPi)) phase = finiteGuard(phase - k.twoPi);
    return phase;
}

// The swept stage's gains and feedback for the next n samples of a plain block with the fitted
// gain, two samples at a time: the sine pairs turn by two steps, the polynomial and the stage
// coefficients run on pairs (each lane as the scalar arithmetic), and each value is stored twice
// over, ready for both channels. The platter phase and the rotation end where the n-th sample
// leaves them.
void TQuenraEffect::sweptRun(Running& r, const BlockConstants& k, SweptRun& out, int n) {
    if (k.wideFit)
        sweptRunOf<kMaxFitDegree>(r, k, out, n);
    else
        sweptRunOf<kCommonFitDegree>(r, k, out, n);
}

template <int Degree>
void TQuenraEffect::sweptRunOf(Running& r, const BlockConstants& k, SweptRun& out, int n) {
    PlatterRotation& rot = r.rotation;
    if (rot.untilAnchor <= 0) {
        store(rot.sinCos, pair(std::sin(r.platterPhase), std::cos(r.platterPhase)));
        rot.untilAnchor = kRotationRun;
    }
    rot.untilAnchor -= n;
    double phase = r.platterPhase;

    // Sample i and i + 1 side by side: sines in one pair, cosines in the other.
    const Pair first = load(rot.sinCos);
    const Pair second = first * load(rot.stepCos) + Pair{_mm_shuffle_pd(first.v, first.v, 1)} * load(rot.stepSin);
    Pair sines = Pair{_mm_unpacklo_pd(first.v, second.v)}, cosines = Pair{_mm_unpackhi_pd(first.v, second.v)};
    const Pair c = load(rot.twoStepCos), sn = load(rot.twoStepSin);
    Pair lastSines = sines, lastCosines = cosines;
    auto two = [&](int i) {
        const Pair g = evaluateFitPair<Degree>(k.coefficientBoth, sines);
        const Pair a0 = g / ((both(kHissK) + g) * g + both(1));
        const Pair c1 = both(2) * a0;
        const Pair c2 = Pair{_mm_xor_pd(((both(kHissK) * g + both(1) - g) * a0).v, _mm_set1_pd(-0.0))};
        auto twice = [&](double (*to)[2], Pair x) {
            _mm_store_pd(to[i], _mm_unpacklo_pd(x.v, x.v));
            _mm_store_pd(to[i + 1], _mm_unpackhi_pd(x.v, x.v));
        };
        twice(out.g, g);
        twice(out.c1, c1);
        twice(out.c2, c2);
        lastSines = sines;
        lastCosines = cosines;
        sines = sines * c + cosines * sn;
        cosines = cosines * c - lastSines * sn;
    };
    int i = 0;
    for (; i + 1 < n; i += 2) {
        two(i);
        phase = advancePlatter<false>(advancePlatter<false>(phase, k), k);
    }
    if (i < n) {
        // An odd run's last sample; its pair's second lane is not used.
        two(i);
        phase = advancePlatter<false>(phase, k);
    }
    r.platterPhase = phase;
    // Where sample n stands: lane 0 after an even run, lane 1 of the last pair after an odd one.
    if (n & 1)
        store(rot.sinCos, Pair{_mm_unpackhi_pd(lastSines.v, lastCosines.v)});
    else
        store(rot.sinCos, Pair{_mm_unpacklo_pd(sines.v, cosines.v)});
}

template <bool Checked, bool Swept>
inline void TQuenraEffect::sampleStep(Running& r, const BlockConstants& k, double& left, double& right,
                                      const SweptRun* run, int runAt) {
    // The gate's clock: one more frame of audio, and a new second once a second's worth of
    // frames has passed, seen by this sample already.
    if (!Checked) {
        if (--r.framesToSecond == 0) {
            r.audioSeconds += 1;
            r.framesToSecond = r.framesPerSecond;
        }
    } else if (k.sampleRate > 0) {
        r.audioFrames += 1;
        if (r.audioFrames >= k.sampleRate) {
            r.audioSeconds += 1;
            r.audioFrames = 0;
        }
    }
    // --- Surface noise -------------------------------------------------------------------
    const Pair in = guarded(pair(left, right));
    const double inLeft = leftOf(in);

    // The seven draws every sample takes come from one state each, side by side: the white
    // noise (left, right), the pop amplitude (two), the pop rate and the pop decay (two).
    const std::uint32_t drawn = r.rngState;
    const Pair white = drawPairAt<1>(drawn) * both(2) / both(kDraw) - both(1);

    // The second hiss stage is swept once per platter turn (wow); the sine used the phase
    // before this sample's advance.
    Pair hiss = both(0);
    if (k.hissOn) {
        double wg, wc1, wc2;
        Pair wgBoth, wc1Both, wc2Both;
        if (Swept) {
            wgBoth = load(run->g[runAt]);
            wc1Both = load(run->c1[runAt]);
            wc2Both = load(run->c2[runAt]);
            wg = leftOf(wgBoth);
            wc1 = leftOf(wc1Both);
            wc2 = leftOf(wc2Both);
        } else if (k.useFit) {
            PlatterRotation& rot = r.rotation;
            if (rot.untilAnchor <= 0) {
                store(rot.sinCos, pair(std::sin(r.platterPhase), std::cos(r.platterPhase)));
                rot.untilAnchor = kRotationRun;
            }
            const Pair sinCos = load(rot.sinCos);
            const double sine = leftOf(sinCos);
            wg = k.wideFit ? evaluateFit<kMaxFitDegree>(k.coefficient, sine)
                           : evaluateFit<kCommonFitDegree>(k.coefficient, sine);
            // The fitted gain is finite and small, so the stage's guards leave it as it is.
            const StageCoefficients c = stageCoefficients(wg, kHissK);
            wc1 = c.c1;
            wc2 = c.c2;
            r.platterPhase = advancePlatter<Checked>(r.platterPhase, k);
            // sin' = sin c + cos s and cos' = cos c + sin (-s): the sums of a turn by the step.
            store(rot.sinCos, sinCos * load(rot.stepCos) +
                                  Pair{_mm_shuffle_pd(sinCos.v, sinCos.v, 1)} * load(rot.stepSin));
            --rot.untilAnchor;
        } else {
            const WowCoefficients& wc = wowCoefficients(r.platterPhase);
            r.platterPhase = wc.nextPhase;
            wg = wc.g;
            wc1 = wc.c1;
            wc2 = wc.c2;
        }
        if (!Swept) {
            wgBoth = both(wg);
            wc1Both = both(wc1);
            wc2Both = both(wc2);
        }
        // Two stages in a row, the fixed one (A) and the swept one (B), both channels at once.
        // Every value is guarded; a non-finite one always reaches u3, so the unguarded
        // arithmetic stands whenever u3 is finite. Where the stages would be unstable the hiss
        // stays silent and its states 0.
        const Pair g = load(k.hissGBoth), c1 = load(k.hissC1Both), c2 = load(k.hissC2Both);
        const Pair a1 = load(r.hissA1), a2 = load(r.hissA2);
        const Pair b1 = load(r.hissB1), b2 = load(r.hissB2);
        const Pair t1 = white - (c1 * a1 + c2 * a2);
        const Pair t2 = t1 * g + a1;
        const Pair t3 = g * t2;
        const Pair u1 = t3 - (wc1Both * b1 + wc2Both * b2);
        const Pair u2 = u1 * wgBoth + b1;
        const Pair u3 = wgBoth * u2;
        if (finite(u3)) {
            store(r.hissA2, a1);
            store(r.hissA1, t2);
            store(r.hissB2, b1);
            store(r.hissB1, u2);
            hiss = both(0.234) * u3;
        } else {
            auto guardedHiss = [&](double x, double& sa1, double& sa2, double& sb1, double& sb2) {
                const double t1g = finiteGuard(x - (k.hissC1 * sa1 + k.hissC2 * sa2));
                const double t2g = finiteGuard(t1g * k.hissG + sa1);
                const double t3g = finiteGuard(k.hissG * t2g);
                const double u1g = finiteGuard(t3g - (wc1 * sb1 + wc2 * sb2));
                const double u2g = finiteGuard(u1g * wg + sb1);
                const double u3g = finiteGuard(wg * u2g);
                sa2 = sa1;
                sa1 = t2g;
                sb2 = sb1;
                sb1 = u2g;
                return 0.234 * u3g;
            };
            const double hissLeft = guardedHiss(leftOf(white), r.hissA1[0], r.hissA2[0], r.hissB1[0], r.hissB2[0]);
            hiss = pair(hissLeft, guardedHiss(rightOf(white), r.hissA1[1], r.hissA2[1], r.hissB1[1], r.hissB2[1]));
        }
    } else {
        r.platterPhase = advancePlatter<Checked>(r.platterPhase, k);
    }

    // Pop draws shared by both generators. Amplitude and decay matter only when a pop fires,
    // so their arithmetic waits for that; the pop scales are the effect's own constants, so
    // everything here is finite and small.
    const double popRateNow = drawAt(drawn, 5) * 20 / kDraw * k.popRate;
    auto popAmpMax = [&] { return drawAt(drawn, 3) * 0.7 / kDraw * drawAt(drawn, 4) / kDraw * k.popLevel; };
    auto popDecayNow = [&] {
        return 50 - drawAt(drawn, 6) * 50 / kDraw * drawAt(drawn, 7) / kDraw * k.popDecayScale;
    };
    std::uint32_t state = ahead(drawn, 7);
    // An idle generator before any resume (rate 0) fires at every chance.
    double chance = 0;
    // A generator is only ever set active (1) or idle (0); a block that finds them so compares exactly.
    auto idleNow = [](const PopGenerator& p) { return Checked ? nearlyEqual(p.active, 0) : p.active == 0; };
    const bool leftIdle = idleNow(r.popLeft), rightIdle = idleNow(r.popRight);
    if (leftIdle || rightIdle) chance = popRateNow / k.sampleRate;
    auto pop = [&](PopGenerator& p, bool idle) {
        double out = 0;
        if (idle) {
            state = ahead(state, 1);
            if (chance > quenra::Random15::drawOf(state) / kDraw) {
                state = ahead(state, 1);
                p.active = 1;
                p.amp = (quenra::Random15::drawOf(state) / kDraw * 0.5 + 0.5) * popAmpMax();
                p.decay = std::exp(-popDecayNow() * 0.01);
            }
        }
        if (Checked ? nearlyEqual(p.active, 1) : p.active != 0) {
            out = p.amp;
            p.amp = p.amp * p.decay;  // decay lies in [exp(-0.5), 1]
            if (p.amp < 0.0001) p.active = 0;
        }
        return out;
    };
    const double popOutLeft = pop(r.popLeft, leftIdle);
    const double popOutRight = pop(r.popRight, rightIdle);

    const Pair weights = drawPairAt<1>(state) / both(kDraw);
    r.rngState = ahead(state, 2);

    // Envelope follower on the left input, and the gate it drives.
    const double level = std::fabs(inLeft);
    double envelope = r.envelope;
    double gate = r.gate;
    if (k.gated) {
        if (envelope < -96) r.gateTimer = r.audioSeconds;
        // Both count whole seconds of audio, so their difference is finite as it stands.
        r.gateAge = r.audioSeconds - r.gateTimer;
        if (level > 0.000001) {
            gate = 1;
            r.gateAge = 1;
        }
    } else {
        gate = 1;
    }
    // The envelope stays within [-144, 0] and the release step is small: finite as it stands.
    const double released = envelope - k.release;
    LogSkip& skip = r.logSkip;
    if (level < skip.level && skip.db <= released) {
        // Its decibels lie below the released envelope, so all the level does is release it.
        envelope = released;
    } else {
        // Silence is log(0) = -inf: the floor of -400 dB has to apply before the finite guard.
        const double levelDb = finiteGuard(std::max(-400.0, std::log(level) / 0.6931471805599453 * 6));
        if (envelope > levelDb) envelope = released;
        if (levelDb > envelope) envelope = levelDb;
        // A bound a tenth of a decibel under the released envelope, and the level below which
        // a level's decibels lie under it: 1e-9 below exp's value, far beyond what the
        // rounding of exp and log can move either.
        constexpr double kSkipMargin = 0.1;
        if (!(skip.db <= released && skip.db >= released - 2 * kSkipMargin)) {
            skip.db = released - kSkipMargin;
            skip.level = std::exp(skip.db * (0.6931471805599453 / 6)) * (1 - 1e-9);
        }
    }
    if (envelope < -144)
        envelope = -144;
    else if (envelope > 0)
        envelope = 0;
    if (r.gateAge > 0)
        gate = 1;
    else
        gate = std::max(0.0, gate - k.fade);
    r.envelope = envelope;
    r.gate = gate;
    // The editor's meter and gate lamp read these from another thread, sample by sample.
    v.inputLevelDb = envelope;
    v.noiseGate = gate;

    // Left and right side by side: each lane's operations are the scalar ones in the same
    // order (a sum or product with its operands swapped rounds the same).
    // The hiss is finite (guarded where it was made) and the pops below 0.1, so the noise is
    // finite as it stands.
    const Pair weightsSwapped = Pair{_mm_shuffle_pd(weights.v, weights.v, 1)};
    const Pair noise = hiss + (pair(popOutRight, popOutLeft) * weightsSwapped + pair(popOutLeft, popOutRight));
    // Ungated, the noise goes in at full volume: times 1, which changes nothing.
    const Pair mix = guarded(in + noise * load(k.volumeBoth) * both(k.gated ? gate : 1.0));

    // --- Flutter delay -------------------------------------------------------------------
    // The noisy signal's histories are never read: they keep their records but take no cells.
    if (k.speed33) runFlutterCurves<Checked>(r, k, 0.728);
    if (k.speed45) runFlutterCurves<Checked>(r, k, 0.984);

    Pair delayPos;
    if (Checked) {
        ringWrite(r.delayLeft, leftOf(mix));
        ringWrite(r.delayRight, rightOf(mix));
        delayPos = pair(r.delayLeft.pos, r.delayRight.pos);
    } else {
        r.delayLeft.cells[r.delayAt].store(leftOf(mix), std::memory_order_relaxed);
        r.delayRight.cells[r.delayAt].store(rightOf(mix), std::memory_order_relaxed);
        if (++r.delayAt == r.delaySize) {
            r.delayAt = 0;
            store(r.delayPos, load(r.delayFirst));
            for (Ring* ring : {&r.delayLeft, &r.delayRight})
                if (ring->written.wraps < 2) ++ring->written.wraps;
        } else {
            store(r.delayPos, load(r.delayPos) + both(1));
        }
        delayPos = load(r.delayPos);
    }

    // Within a plain block the curve stays below 61 in size and the depth below 10^6.
    Pair delay = pair(r.curveLeft, r.curveRight) * load(k.depthBoth) + both(400);
    if (Checked) delay = guarded(delay);
    const double delayLeft = leftOf(delay), delayRight = rightOf(delay);
    Pair wet;
    bool done = false;
    const Pair at = delayPos - delay - both(3);
    if ((!Checked || (r.delayLeft.cells && r.delayRight.cells)) && inInt32(at)) {
        // Both reads inside their rings, four cells in a row each: the cubic of both at once.
        const Pair base = floorOfSmall(at);
        const Pair first = load(r.delayFirst), last = load(r.delayLast);
        const Pair q = base + Pair{_mm_and_pd(_mm_cmpgt_pd(first.v, base.v), load(r.delaySpan).v)};
        const __m128d inside = _mm_and_pd(_mm_cmple_pd(first.v, q.v), _mm_cmple_pd((q + both(3)).v, last.v));
        if (_mm_movemask_pd(inside) == 3) {
            const __m128i index = _mm_cvttpd_epi32((q - first).v);
            const std::atomic<double>* cellsLeft = r.delayLeft.cells + _mm_cvtsi128_si32(index);
            const std::atomic<double>* cellsRight =
                r.delayRight.cells + _mm_cvtsi128_si32(_mm_shuffle_epi32(index, 1));
            const Pair f = at - base;
            auto cell = [](const std::atomic<double>* c) { return c->load(std::memory_order_relaxed); };
            const Pair y0 = pair(cell(cellsLeft), cell(cellsRight));
            const Pair y1 = pair(cell(cellsLeft + 1), cell(cellsRight + 1));
            const Pair y2 = pair(cell(cellsLeft + 2), cell(cellsRight + 2));
            const Pair y3 = pair(cell(cellsLeft + 3), cell(cellsRight + 3));
            wet = (((((y3 - y0) * both(0.5) + (y1 - y2) * both(1.5)) * f +
                     (((y0 - both(2.5) * y1) + both(2) * y2) - both(0.5) * y3)) * f + (y2 - y0) * both(0.5)) * f + y1);
            if (finite(wet)) {
                store(r.readPos, q + both(3));
                done = true;
            }
        }
    }
    if (!done) {
        Ring ringLeft = r.delayLeft, ringRight = r.delayRight;
        ringLeft.pos = leftOf(delayPos);
        ringRight.pos = rightOf(delayPos);
        const SlowRead readLeft = slowRead(delayLeft, ringLeft);
        const SlowRead readRight = slowRead(delayRight, ringRight);
        store(r.readPos, pair(readLeft.pos, readRight.pos));
        wet = pair(readLeft.value, readRight.value);
    }
    wet = Pair{_mm_min_pd(_mm_max_pd(wet.v, _mm_set1_pd(-1.0)), _mm_set1_pd(1.0))};
    left = leftOf(wet);
    right = rightOf(wet);
}

TQuenraEffect::SlowRead TQuenraEffect::slowRead(double d, Ring ring) const {
    SlowRead read{0, 0};
    read.value = ringReadCubic(d, read.pos, ring);
    return read;
}

const TQuenraEffect::WowCoefficients& TQuenraEffect::wowCoefficients(double platterPhase) {
    const bool same = wow.step == v.platterStep && wow.invSampleRate == v.invSampleRate &&
                      wow.depth == v.wowDepth && wow.hz == v.hissHz && wow.damping == v.hissK &&
                      wow.twoPi == v.twoPi;
    if (!(same && wow.next < kWowRun && wow.at[wow.next].phase == platterPhase)) {
        wow.step = v.platterStep;
        wow.invSampleRate = v.invSampleRate;
        wow.depth = v.wowDepth;
        wow.hz = v.hissHz;
        wow.damping = v.hissK;
        wow.twoPi = v.twoPi;
        double phase = platterPhase;
        for (WowCoefficients& c : wow.at) {
            c.phase = phase;
            const double factor = finiteGuard(1 + v.wowDepth * std::sin(phase));
            const double hz = finiteGuard(factor * v.hissHz);
            c.g = halfTan(hz * v.twoPi * v.invSampleRate);
            const StageCoefficients s = stageCoefficients(c.g, v.hissK);
            c.c1 = s.c1;
            c.c2 = s.c2;
            phase = finiteGuard(phase + v.platterStep);
            if (!(phase < v.twoPi)) phase = finiteGuard(phase - v.twoPi);
            c.nextPhase = phase;
        }
        wow.next = 0;
    }
    return wow.at[wow.next++];
}

template <bool Checked>
inline void TQuenraEffect::runFlutterCurves(Running& r, const BlockConstants& k, double delta) {
    r.curveLeft = curveStep<Checked>(r.curveGenLeft, r.shapeLeft, k.flutterStep, delta);
    Ring& h = r.flutterHistoryLeft;
    if (!Checked) {
        std::atomic<double>* c = h.cells + r.historyAt;
        if (r.historyAt + 2 < r.historySize) {
            c[0].store(0.0, std::memory_order_relaxed);
            c[1].store(r.curveLeft, std::memory_order_relaxed);
            r.historyAt += 2;
        } else {
            for (double value : {0.0, r.curveLeft}) {
                h.cells[r.historyAt].store(value, std::memory_order_relaxed);
                if (++r.historyAt == r.historySize) {
                    r.historyAt = 0;
                    if (h.written.wraps < 2) ++h.written.wraps;
                }
            }
        }
    } else if (h.cells && h.pos + 2 <= h.last) {
        // Both cells before the end of the ring: one place to work out, no wrap.
        std::atomic<double>* c = h.cells + static_cast<std::int64_t>(h.pos - h.first);
        c[0].store(0.0, std::memory_order_relaxed);
        c[1].store(r.curveLeft, std::memory_order_relaxed);
        h.pos = h.pos + 2;
    } else {
        ringWrite(h, 0);
        ringWrite(h, r.curveLeft);
    }
    // The right curve's history is never read: it keeps its record but takes no cells.
    if (!k.linked)
        r.curveRight = curveStep<Checked>(r.curveGenRight, r.shapeRight, k.flutterStep, delta);
    else
        r.curveRight = r.curveLeft;
}

TQuenraEffect::CurveShape TQuenraEffect::curveShape(const CurveGenerator& g) {
    const double a = finiteGuard(g.p0 - g.p1 - g.p3 + g.p2);
    return {a, finiteGuard(g.p3 - g.p2 - a), finiteGuard(g.p1 - g.p3)};
}

template <bool Checked>
inline double TQuenraEffect::curveStep(CurveGenerator& g, CurveShape& shape, double x, double delta) {
    double mu;
    if (g.phase <= 0) {
        g.p3 = g.p2;
        g.p2 = g.p1;
        g.p1 = g.p0;
        g.angle = finiteGuard(g.angle + delta);
        if (g.angle >= kTwoPi) g.angle -= kTwoPi;
        const double s = finiteGuard(std::sin(g.angle) * 0.83);
        const double cube = finiteGuard(s * finiteGuard(s * s));
        g.p0 = finiteGuard(cube * finiteGuard(cube * cube));
        g.phase = g.phase + 1;
        if (!std::isfinite(g.phase)) g.phase = 0;
        shape = curveShape(g);
    }
    // Within a plain block the phase stays in (-1, 1] and every point below 1 in size, so none
    // of these can overflow.
    if (!Checked) {
        mu = 1 - g.phase;
        const double mu2 = mu * mu;
        g.phase = g.phase - x;
        return shape.a * mu * mu2 + shape.b * mu2 + shape.c * mu + g.p2;
    }
    mu = finiteGuard(1 - g.phase);
    const double mu2 = mu * mu;
    const double A = shape.a, B = shape.b, C = shape.c, D = g.p2;
    if (std::isfinite(x)) g.phase = finiteGuard(g.phase - x);
    return finiteGuard(A * mu * mu2 + B * mu2 + C * mu + D);
}

void TQuenraEffect::OnSerialize() {
    for (v.serializeCounter = 1; v.serializeCounter <= 64; v.serializeCounter += 1)
        serializeValue(sliderValues[quenra::toInt32(v.serializeCounter) % quenra::kSliderCount]);
}
