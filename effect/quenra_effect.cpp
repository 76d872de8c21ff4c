#include "quenra_effect.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "effect/speeds.h"
#include "effect/stages/draws.h"
#include "runtime/host_services.h"
#include "runtime/simd.h"
#include "runtime/values.h"

using quenra::finiteGuard;
using quenra::nearlyEqual;
using namespace stages;

namespace {

// Cells of each region of one layout, in layout order; the last ring cell of a 500000-cell
// region is the first cell of the next one.
struct RegionPlan {
    double start, ringSpan;
};
constexpr RegionPlan kRegions[] = {
    {0, 2000},        {2001, 2000},     {4002, 2000},      {6003, 2000},      {8004, 32766},
    {40772, 32766},   {73540, 500000},  {573540, 500000},  {1073540, 500000},
};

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
    ringsMayHoldHuge = false;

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
    v.flutterPointMs = speeds::kFlutterPointMs;
    v.inputLevelDb = -144;
    v.popLevel = speeds::k33.popLevel;
    v.popRate = speeds::k33.popRate;
    v.flutterDepth = 350;
    v.popDecayScale = speeds::k33.popDecayScale;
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
    fit.make(v.twoPi, v.invSampleRate, v.hissStable != 0);

    v.hissLA1 = v.hissLA2 = v.hissLB1 = v.hissLB2 = 0;
    v.hissRA1 = v.hissRA2 = v.hissRB1 = v.hissRB2 = 0;
    v.platterPhase = 0;
    v.revsPerSecond45 = speeds::k45.revsPerSecond;
    v.popLeft = PopGenerator{};
    v.popRight = PopGenerator{};
    v.revsPerSecond33 = speeds::k33.revsPerSecond;
    v.revsPerSecond = speeds::k33.revsPerSecond;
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
    v.hissQ = kHissQ;
    // Any other value of the slider leaves the previous block's speed in force.
    const double speed = sliderValues[kSliderSpeed];
    if (nearlyEqual(speed, speeds::k33.sliderValue)) {
        v.revsPerSecond = v.revsPerSecond33;
        v.popRate = speeds::k33.popRate;
        v.popLevel = speeds::k33.popLevel;
    }
    if (nearlyEqual(speed, speeds::k45.sliderValue)) {
        v.revsPerSecond = v.revsPerSecond45;
        v.popRate = speeds::k45.popRate;
        v.popLevel = speeds::k45.popLevel;
    }
    v.wowDepth = kWowDepth;
    v.platterStep = finiteGuard(v.revsPerSecond * v.twoPi * v.invSampleRate);

    const double g = halfTan(kHissHz * v.twoPi * v.invSampleRate);
    v.hissK = kHissK;
    const StageCoefficients<double> c = stageCoefficients<true>(g, v.hissK);
    v.hissG = c.g;
    v.hissC1 = c.c1;
    v.hissC2 = c.c2;
}

void TQuenraEffect::OnSample() {
    ringsMayHoldHuge = true;
    const BlockConstants k = blockConstants();
    Running r = loadRunning();
    double left = channelSamples[0], right = channelSamples[1];
    if (needsChecks(k, r)) {
        sampleStep<true>(r, k, left, right);
    } else {
        enterPlain(r, k);
        sampleStep<false>(r, k, left, right);
        leavePlain(r);
    }
    storeRunning(r);
    channelSamples[0] = left;
    channelSamples[1] = right;
}

// The passes for this CPU (the choice is made once for the process, as the module loads).
const TQuenraEffect::PassEntries& TQuenraEffect::passes() {
    return quenra::simd::active() == quenra::simd::Path::avx2 ? TQuenraEffect::kPassesAvx2
                                                               : TQuenraEffect::kPassesSse2;
}

template <typename Sample>
void TQuenraEffect::processStereo(const Sample* in0, const Sample* in1, Sample* out0, Sample* out1,
                                  std::int32_t frames) {
    // The constants first: they may set the rotation's step, which the running state takes.
    BlockConstants k = blockConstants();
    Running r = loadRunning();
    // A slider written during the block (from the host's or the editor's thread) counts from
    // the next sample: the loop stops there, and the rest runs on constants made anew.
    for (std::int32_t done = 0;;) {
        std::int32_t n = frames - done;
        // Running goes in and comes back by value, so that the loop holds it in locals of its own.
        if (needsChecks(k, r))
            r = runFrames<true>(r, k, in0 + done, in1 + done, out0 + done, out1 + done, n, n);
        else if (k.useFit)
            r = passes().of(in0)(*this, r, k, in0 + done, in1 + done, out0 + done, out1 + done, n, n);
        else
            r = runFrames<false>(r, k, in0 + done, in1 + done, out0 + done, out1 + done, n, n);
        done += n;
        if (done >= frames) break;
        k = blockConstants();
    }
    storeRunning(r);
}
template void TQuenraEffect::processStereo(const float*, const float*, float*, float*, std::int32_t);
template void TQuenraEffect::processStereo(const double*, const double*, double*, double*, std::int32_t);

template <bool Checked, typename Sample>
TQuenraEffect::Running TQuenraEffect::runFrames(Running r, const BlockConstants& k, const Sample* in0,
                                                const Sample* in1, Sample* out0, Sample* out1,
                                                std::int32_t frames, std::int32_t& stoppedAt) {
    // The sample loops do not look at the size of what they write.
    ringsMayHoldHuge = true;
    double left = 0, right = 0;
    const std::atomic<std::uint32_t>& writes = sliderWrites;
    const std::uint32_t seen = k.sliderWrites;
    auto written = [&writes, seen] { return writes.load(std::memory_order_acquire) != seen; };
    std::int32_t i = 0;
    if (!Checked) enterPlain(r, k);
    while (i < frames) {
        left = static_cast<double>(in0[i]);
        right = static_cast<double>(in1[i]);
        sampleStep<Checked>(r, k, left, right);
        out0[i] = static_cast<Sample>(left);
        out1[i] = static_cast<Sample>(right);
        ++i;
        if (written()) break;
    }
    if (!Checked) leavePlain(r);
    channelSamples[0] = left;
    channelSamples[1] = right;
    stoppedAt = i;
    return r;
}

// One sample, in the order of the signal path: the clock, the surface noise (white noise through
// the hiss stages, the pops, the envelope and gate) mixed into the input, then the flutter
// curves, the delay lines and their read.
template <bool Checked>
inline void TQuenraEffect::sampleStep(Running& r, const BlockConstants& k, double& left, double& right) {
    tickClock<Checked>(r, k);
    const Pair in = guarded(pair(left, right));
    // Every draw of the sample comes from the state it starts with (see draws.h).
    const std::uint32_t drawn = r.rngState;

    // The swept stage takes the platter phase before this sample's advance.
    Pair hiss = both(0);
    if (k.hissOn)
        hiss = hissBoth(r, k, draws::white(drawn), sweptNow<Checked>(r, k));
    else
        r.platterPhase = advancePlatter<Checked>(r.platterPhase, k.platterStep, k.twoPi);

    std::uint32_t state;
    const PopOutputs pops = popsStep<Checked>(r.popLeft, r.popRight, drawn, state, k.popRate, k.popLevel,
                                              k.popDecayScale, k.sampleRate);
    const Pair weights = draws::weights(state);
    r.rngState = draws::ahead(state, draws::kWeights);

    gateStep(r.gate, leftOf(in), k.gated, r.audioSeconds, k.gateRates);
    // The editor's meter and gate lamp read these from another thread, sample by sample.
    v.inputLevelDb = r.gate.envelope;
    v.noiseGate = r.gate.gate;

    // Each lane's operations are the scalar ones in the same order (a sum or product with its
    // operands swapped rounds the same). The hiss is finite (guarded where it was made) and the
    // pops below 0.1, so the noise is finite as it stands; ungated, the noise goes in times 1.
    const Pair noise = hiss + (pair(pops.right, pops.left) * swapped(weights) + pair(pops.left, pops.right));
    const Pair mix = guarded(in + noise * load(k.volumeBoth) * both(k.gated ? r.gate.gate : 1.0));

    if (k.speed33) flutterCurves<Checked>(r, k, speeds::k33.flutterAngleStep);
    if (k.speed45) flutterCurves<Checked>(r, k, speeds::k45.flutterAngleStep);
    const Pair wet = clipped(readDelay<Checked>(r, k, writeDelay<Checked>(r, mix)), -1, 1);
    left = leftOf(wet);
    right = rightOf(wet);
}

// The gate's clock: one more frame of audio, and a new second once a second's worth of frames
// has passed, seen by this sample already.
template <bool Checked>
inline void TQuenraEffect::tickClock(Running& r, const BlockConstants& k) {
    if (!Checked) {
        countFrame(r.framesToSecond, r.framesPerSecond, r.audioSeconds);
    } else if (k.sampleRate > 0) {
        r.audioFrames += 1;
        if (r.audioFrames >= k.sampleRate) {
            r.audioSeconds += 1;
            r.audioFrames = 0;
        }
    }
}

// The swept stage's coefficients at this sample's platter phase, which they then advance: from
// the fitted gain at the rotation's sine, or from libm.
template <bool Checked>
inline StageCoefficients<Pair> TQuenraEffect::sweptNow(Running& r, const BlockConstants& k) {
    StageCoefficients<double> c;
    if (k.useFit) {
        PlatterRotation& rot = r.rotation;
        rot.anchorIfDue(r.platterPhase);
        // The fitted gain is finite and small, so the stage's guards leave it as it is.
        c = stageCoefficients<true>(WowFit::loopGain(k.wideFit, k.coefficient, rot.sine), kHissK);
        r.platterPhase = advancePlatter<Checked>(r.platterPhase, k.platterStep, k.twoPi);
        turn(rot.sine, rot.cosine, rot.stepCos, rot.stepSin);
        --rot.untilAnchor;
    } else {
        const WowCoefficients& wc = wowCoefficients(r.platterPhase);
        r.platterPhase = wc.nextPhase;
        c = wc.swept;
    }
    return {both(c.g), both(c.c1), both(c.c2)};
}

// Both channels' hiss. Every value is guarded; a non-finite one always reaches the stages'
// output, so the unguarded arithmetic stands whenever that is finite. Where the stages would be
// unstable the hiss stays silent and its states 0.
inline Pair TQuenraEffect::hissBoth(Running& r, const BlockConstants& k, Pair white,
                                    const StageCoefficients<Pair>& swept) {
    HissStates<Pair> s{load(r.hissA1), load(r.hissA2), load(r.hissB1), load(r.hissB2)};
    const StageCoefficients<Pair> fixed{load(k.hissGBoth), load(k.hissC1Both), load(k.hissC2Both)};
    const Pair u3 = hissStages<false>(white, s, fixed, swept);
    if (finite(u3)) {
        store(r.hissA1, s.a1);
        store(r.hissA2, s.a2);
        store(r.hissB1, s.b1);
        store(r.hissB2, s.b2);
        return both(kHissScale) * u3;
    }
    return hissGuarded(r, k, white, swept);
}

// The same, channel by channel, every value guarded: where the stages overflowed.
Pair TQuenraEffect::hissGuarded(Running& r, const BlockConstants& k, Pair white, const StageCoefficients<Pair>& swept) {
    HissStates<double> left{r.hissA1[0], r.hissA2[0], r.hissB1[0], r.hissB2[0]};
    HissStates<double> right{r.hissA1[1], r.hissA2[1], r.hissB1[1], r.hissB2[1]};
    const Pair out = guardedHiss(left, right, {k.hissG, k.hissC1, k.hissC2}, white,
                                 {leftOf(swept.g), leftOf(swept.c1), leftOf(swept.c2)});
    store(r.hissA1, pair(left.a1, right.a1));
    store(r.hissA2, pair(left.a2, right.a2));
    store(r.hissB1, pair(left.b1, right.b1));
    store(r.hissB2, pair(left.b2, right.b2));
    return out;
}

// The flutter curves of one speed and the left curve's history, which the editor draws (two
// cells a sample: a 0, then the curve). The right curve's history is never read: it keeps its
// record but takes no cells.
template <bool Checked>
inline void TQuenraEffect::flutterCurves(Running& r, const BlockConstants& k, double delta) {
    r.curveLeft = curveStep<Checked>(r.curveGenLeft, r.shapeLeft, k.flutterStep, delta);
    Ring& h = r.flutterHistoryLeft;
    if (Checked) {
        ringWrite(h, 0, memory);
        ringWrite(h, r.curveLeft, memory);
    } else {
        putTwo(h.cells, r.history, h.written, 0.0, r.curveLeft);
    }
    if (!k.linked)
        r.curveRight = curveStep<Checked>(r.curveGenRight, r.shapeRight, k.flutterStep, delta);
    else
        r.curveRight = r.curveLeft;
}

// Both delay lines take the mix; their write positions after it, side by side.
template <bool Checked>
inline Pair TQuenraEffect::writeDelay(Running& r, Pair mix) {
    if (Checked) {
        ringWrite(r.delayLeft, leftOf(mix), memory);
        ringWrite(r.delayRight, rightOf(mix), memory);
        return pair(r.delayLeft.pos, r.delayRight.pos);
    }
    r.delayLeft.cells[r.delay.at].store(leftOf(mix), std::memory_order_relaxed);
    r.delayRight.cells[r.delay.at].store(rightOf(mix), std::memory_order_relaxed);
    if (r.delay.step()) {
        store(r.delayPos, load(r.delayFirst));
        countWrap(r.delayLeft.written);
        countWrap(r.delayRight.written);
    } else {
        store(r.delayPos, load(r.delayPos) + both(1));
    }
    return load(r.delayPos);
}

// Both delay lines read at 400 samples plus the curve times the depth: where both reads find
// four cells in a row inside their rings (nearly always), the cubic of both at once; elsewhere
// the read that takes any ring and any delay.
template <bool Checked>
inline Pair TQuenraEffect::readDelay(Running& r, const BlockConstants& k, Pair delayPos) const {
    // Within a plain block the curve stays below 61 in size and the depth below 10^6.
    const Pair delay = guardIf<Checked>(pair(r.curveLeft, r.curveRight) * load(k.depthBoth) + both(kRestDelay));
    const Pair at = delayPos - delay - both(3);
    if ((!Checked || (r.delayLeft.cells && r.delayRight.cells)) && inInt32(at)) {
        const Pair base = floorOfSmall(at);
        const Pair first = load(r.delayFirst), last = load(r.delayLast);
        const Pair q = base + Pair{_mm_and_pd(_mm_cmpgt_pd(first.v, base.v), load(r.delaySpan).v)};
        const __m128d inside = _mm_and_pd(_mm_cmple_pd(first.v, q.v), _mm_cmple_pd((q + both(3)).v, last.v));
        if (_mm_movemask_pd(inside) == 3) {
            const __m128i index = _mm_cvttpd_epi32((q - first).v);
            const std::atomic<double>* cellsLeft = r.delayLeft.cells + _mm_cvtsi128_si32(index);
            const std::atomic<double>* cellsRight = r.delayRight.cells + _mm_cvtsi128_si32(_mm_shuffle_epi32(index, 1));
            auto cells = [&](int j) {
                return pair(cellsLeft[j].load(std::memory_order_relaxed), cellsRight[j].load(std::memory_order_relaxed));
            };
            const Pair wet = cubicAt(cells(0), cells(1), cells(2), cells(3), at - base);
            if (finite(wet)) {
                store(r.readPos, q + both(3));
                return wet;
            }
        }
    }
    Ring left = r.delayLeft, right = r.delayRight;
    left.pos = leftOf(delayPos);
    right.pos = rightOf(delayPos);
    double posLeft = 0, posRight = 0;
    const double wetLeft = ringReadCubic(leftOf(delay), posLeft, left);
    const double wetRight = ringReadCubic(rightOf(delay), posRight, right);
    store(r.readPos, pair(posLeft, posRight));
    return pair(wetLeft, wetRight);
}

Pair TQuenraEffect::plainWriteAndRead(Running& r, const BlockConstants& k, Pair mix) {
    return readDelay<false>(r, k, writeDelay<false>(r, mix));
}

Pair TQuenraEffect::plainRead(Running& r, const BlockConstants& k, Pair delayPos) {
    return readDelay<false>(r, k, delayPos);
}

const TQuenraEffect::WowCoefficients& TQuenraEffect::wowCoefficients(double platterPhase) {
    const WowRun::Made now{v.platterStep, v.invSampleRate, v.wowDepth, v.hissHz, v.hissK, v.twoPi};
    if (!(wow.made == now && wow.next < kWowRun && wow.at[wow.next].phase == platterPhase)) {
        wow.made = now;
        double phase = platterPhase;
        for (WowCoefficients& c : wow.at) {
            c.phase = phase;
            c.swept = stageCoefficients<true>(sweptGain(std::sin(phase), v.wowDepth, v.hissHz, v.twoPi, v.invSampleRate),
                                              static_cast<double>(v.hissK));
            phase = advancePlatter<true>(phase, v.platterStep, v.twoPi);
            c.nextPhase = phase;
        }
        wow.next = 0;
    }
    return wow.at[wow.next++];
}

// The plain loop's own forms of the audio clock and the rings' positions, from the kept ones
// and back.
void TQuenraEffect::enterPlain(Running& r, const BlockConstants& k) {
    r.framesPerSecond = static_cast<std::int64_t>(std::ceil(k.sampleRate));
    r.framesToSecond = r.framesPerSecond - static_cast<std::int64_t>(r.audioFrames);
    r.delay = RingCursor::of(r.delayLeft);
    store(r.delayPos, pair(r.delayLeft.pos, r.delayRight.pos));
    r.history = RingCursor::of(r.flutterHistoryLeft);
}

void TQuenraEffect::leavePlain(Running& r) {
    r.audioFrames = static_cast<double>(r.framesPerSecond - r.framesToSecond);
    r.delayLeft.pos = r.delayPos[0];
    r.delayRight.pos = r.delayPos[1];
    r.flutterHistoryLeft.pos = r.history.pos(r.flutterHistoryLeft);
}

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
    visit(r.gate.envelope, v.inputLevelDb);
    visit(r.gate.gate, v.noiseGate);
    visit(r.gate.timer, v.gateTimer);
    visit(r.gate.age, v.gateAge);
    visit(r.gate.skip, logSkip);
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
    BlockConstants k{};
    // Read before the sliders: a write that lands after this is seen at the next sample.
    k.sliderWrites = sliderWrites.load(std::memory_order_acquire);
    // The envelope and flutter rates depend only on these two; worked out again when they move.
    if (!(rates.sampleRate == v.hostSampleRate && rates.pointMs == v.flutterPointMs)) {
        rates.sampleRate = v.hostSampleRate;
        rates.pointMs = v.flutterPointMs;
        rates.gate = gateRates(v.hostSampleRate);
        rates.flutterStep = flutterStepFor(v.flutterPointMs, v.hostSampleRate);
    }
    v.flutterStep = rates.flutterStep;
    v.flutterDepth = finiteGuard(sliderValues[kSliderDepth]);
    v.flutterLink = finiteGuard(sliderValues[kSliderLink]);

    k.sampleRate = v.hostSampleRate;
    k.gateRates = rates.gate;
    k.flutterStep = v.flutterStep;
    k.depth = v.flutterDepth;
    k.linked = !nearlyEqual(v.flutterLink, 0);
    k.volume = sliderValues[kSliderVolume];
    k.gated = nearlyEqual(sliderValues[kSliderGate], 1);
    const double speed = sliderValues[kSliderSpeed];
    k.speed33 = nearlyEqual(speed, speeds::k33.sliderValue);
    k.speed45 = nearlyEqual(speed, speeds::k45.sliderValue);
    k.hissOn = v.hissStable != 0;
    k.useFit = k.hissOn && fit.holdsFor(v.twoPi, v.invSampleRate, v.hissHz, v.wowDepth, v.hissK);
    k.wideFit = fit.wide();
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
    storeTwice(k.hissGBoth, k.hissG);
    storeTwice(k.hissC1Both, k.hissC1);
    storeTwice(k.hissC2Both, k.hissC2);
    storeTwice(k.volumeBoth, k.volume);
    storeTwice(k.depthBoth, k.depth);
    if (k.useFit && !(rotation.step == v.platterStep)) rotation.setStep(v.platterStep);
    return k;
}

// A plain block is one whose rates and running values keep the guards the plain loop drops
// idle for all of its samples: the platter phase within one turn and its step under a turn, the
// flutter curves' phases within (-1, 1] with a step of at most 1, their points below 1 in size
// (each new one is a sine times 0.83 to the ninth power), the depth a sane number, and the pop
// generators either active or idle; and whose rings and clock the plain loop can count in
// integers. Only states no block leaves behind, or processing before any resume, fail it; such
// a block keeps every guard.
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

void TQuenraEffect::OnSerialize() {
    for (v.serializeCounter = 1; v.serializeCounter <= 64; v.serializeCounter += 1)
        serializeValue(sliderValues[quenra::toInt32(v.serializeCounter) % quenra::kSliderCount]);
}
