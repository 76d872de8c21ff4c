#include "quenra_effect.h"

#include <algorithm>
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
    // Create now every block the audio path writes, so processing never allocates.
    auto reserveRing = [this](const Ring& from, const Ring& to) {
        memory.reserve(quenra::MemorySpace::cellAddress(from.first),
                       quenra::MemorySpace::cellAddress(to.last));
    };
    reserveRing(v.historyLeft, v.flutterHistoryLeft);
    reserveRing(v.flutterHistoryRight, v.flutterHistoryRight);
    for (Ring* r : rings)
        r->cells = memory.contiguous(quenra::MemorySpace::cellAddress(r->first),
                                     quenra::MemorySpace::cellAddress(r->last));
    v.flutterHistoryShown = v.flutterHistoryLeft.pos;

    v.twoPi = kTwoPi;
    v.invSampleRate = finiteGuard(1.0 / v.hostSampleRate);
    v.hissStable = hissStagesStable(v.twoPi, v.invSampleRate) ? 1 : 0;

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

void TQuenraEffect::OnSample() {
    // The gate's clock: one more frame of audio, and a new second once a second's worth of
    // frames has passed, seen by this sample already.
    if (v.hostSampleRate > 0) {
        v.audioFrames += 1;
        if (v.audioFrames >= v.hostSampleRate) {
            v.audioSeconds += 1;
            v.audioFrames = 0;
        }
    }
    // The envelope and flutter rates depend only on these two; worked out again when they move.
    if (!(rates.sampleRate == v.hostSampleRate && rates.pointMs == v.flutterPointMs)) {
        rates.sampleRate = v.hostSampleRate;
        rates.pointMs = v.flutterPointMs;
        const double rateScale = std::max(0.1, v.hostSampleRate / 96000);
        rates.release = 0.00024 / rateScale;
        rates.fade = 0.00000336 / rateScale;
        rates.flutterStep = finiteGuard(2.3025850929940455 / (v.flutterPointMs * 0.001) / v.hostSampleRate);
    }
    // --- Surface noise -------------------------------------------------------------------
    const double inLeft = finiteGuard(channelSamples[0]);
    const double inRight = finiteGuard(channelSamples[1]);

    const double whiteLeft = rng.nextDouble() * 2 / kDraw - 1;
    const double whiteRight = rng.nextDouble() * 2 / kDraw - 1;

    // The second hiss stage is swept once per platter turn (wow); the sine used the phase
    // before this sample's advance.
    const WowCoefficients& wc = wowCoefficients();
    v.platterPhase = wc.nextPhase;

    // Two stages in a row, the fixed one (A) and the swept one (B). Every value is guarded;
    // a non-finite one always reaches u3, so the unguarded arithmetic stands whenever u3 is
    // finite. Where the stages would be unstable the hiss stays silent and its states 0.
    auto hiss = [&](double x, double& a1, double& a2, double& b1, double& b2) {
        const double g = v.hissG, c1 = v.hissC1, c2 = v.hissC2;
        double t1 = x - (c1 * a1 + c2 * a2);
        double t2 = t1 * g + a1;
        double t3 = g * t2;
        double u1 = t3 - (wc.c1 * b1 + wc.c2 * b2);
        double u2 = u1 * wc.g + b1;
        double u3 = wc.g * u2;
        if (!std::isfinite(u3)) {
            t1 = finiteGuard(t1);
            t2 = finiteGuard(t1 * g + a1);
            t3 = finiteGuard(g * t2);
            u1 = finiteGuard(t3 - (wc.c1 * b1 + wc.c2 * b2));
            u2 = finiteGuard(u1 * wc.g + b1);
            u3 = finiteGuard(wc.g * u2);
        }
        a2 = a1;
        a1 = t2;
        b2 = b1;
        b1 = u2;
        return 0.234 * u3;
    };
    double hissLeft = 0, hissRight = 0;
    if (v.hissStable != 0) {
        hissLeft = hiss(whiteLeft, v.hissLA1, v.hissLA2, v.hissLB1, v.hissLB2);
        hissRight = hiss(whiteRight, v.hissRA1, v.hissRA2, v.hissRB1, v.hissRB2);
    }

    // Pop draws shared by both generators, evaluated left to right. The pop scales are the
    // effect's own constants, so everything here is finite and small.
    double r1 = rng.nextDouble();
    const double popAmpMax = r1 * 0.7 / kDraw * rng.nextDouble() / kDraw * v.popLevel;
    const double popRateNow = rng.nextDouble() * 20 / kDraw * v.popRate;
    r1 = rng.nextDouble();
    const double popDecayNow = 50 - r1 * 50 / kDraw * rng.nextDouble() / kDraw * v.popDecayScale;

    auto pop = [&](PopGenerator& p) {
        double out = 0;
        if (nearlyEqual(p.active, 0)) {
            // An idle generator before any resume (rate 0) fires at every chance.
            if (popRateNow / v.hostSampleRate > rng.nextDouble() / kDraw) {
                p.active = 1;
                p.amp = (rng.nextDouble() / kDraw * 0.5 + 0.5) * popAmpMax;
                p.decay = std::exp(-popDecayNow * 0.01);
            }
        }
        if (nearlyEqual(p.active, 1)) {
            out = p.amp;
            p.amp = p.amp * p.decay;  // decay lies in [exp(-0.5), 1]
            if (p.amp < 0.0001) p.active = 0;
        }
        return out;
    };
    const double popOutLeft = pop(v.popLeft);
    const double popOutRight = pop(v.popRight);

    const double w1 = rng.nextDouble() / kDraw;
    const double w2 = rng.nextDouble() / kDraw;

    // Envelope follower on the left input, and the gate it drives.
    const double level = std::fabs(inLeft);
    // Silence is log(0) = -inf: the floor of -400 dB has to apply before the finite guard.
    const double levelDb = finiteGuard(std::max(-400.0, std::log(level) / 0.6931471805599453 * 6));
    const bool gated = nearlyEqual(sliderValues[kSliderGate], 1);
    // Worked on in locals and published once: the editor reads both from another thread.
    double envelope = v.inputLevelDb;
    double gate = v.noiseGate;
    if (gated) {
        if (envelope < -96) v.gateTimer = v.audioSeconds;
        v.gateAge = finiteGuard(v.audioSeconds - v.gateTimer);
        if (level > 0.000001) {
            gate = 1;
            v.gateAge = 1;
        }
    } else {
        gate = 1;
    }
    const double release = rates.release;
    const double fade = rates.fade;
    if (envelope > levelDb) envelope = finiteGuard(envelope - release);
    if (levelDb > envelope) envelope = levelDb;
    if (envelope < -144)
        envelope = -144;
    else if (envelope > 0)
        envelope = 0;
    if (v.gateAge > 0)
        gate = 1;
    else
        gate = std::max(0.0, gate - fade);
    v.inputLevelDb = envelope;
    v.noiseGate = gate;

    const double noiseLeft = finiteGuard(hissLeft + (w2 * popOutRight + popOutLeft));
    const double noiseRight = finiteGuard(hissRight + (popOutLeft * w1 + popOutRight));
    const double volume = sliderValues[kSliderVolume];
    double mixLeft, mixRight;
    if (gated) {
        mixLeft = finiteGuard(inLeft + noiseLeft * volume * gate);
        mixRight = finiteGuard(noiseRight * volume * gate + inRight);
    } else {
        mixLeft = finiteGuard(inLeft + noiseLeft * volume);
        mixRight = finiteGuard(noiseRight * volume + inRight);
    }

    // --- Flutter delay -------------------------------------------------------------------
    v.flutterStep = rates.flutterStep;
    v.flutterDepth = finiteGuard(sliderValues[kSliderDepth]);
    v.flutterLink = finiteGuard(sliderValues[kSliderLink]);

    ringWrite(v.historyLeft, mixLeft);
    ringWrite(v.historyRight, mixRight);

    const double speed = sliderValues[kSliderSpeed];
    if (nearlyEqual(speed, 0)) runFlutterCurves(0.728);
    if (nearlyEqual(speed, 1)) runFlutterCurves(0.984);

    ringWrite(v.delayLeft, mixLeft);
    ringWrite(v.delayRight, mixRight);

    const double wetLeft =
        ringReadCubic(finiteGuard(v.curveLeft * v.flutterDepth + 400), v.readPosLeft, v.delayLeft);
    const double wetRight =
        ringReadCubic(finiteGuard(v.curveRight * v.flutterDepth + 400), v.readPosRight, v.delayRight);
    channelSamples[0] = std::min(std::max(wetLeft, -1.0), 1.0);
    channelSamples[1] = std::min(std::max(wetRight, -1.0), 1.0);

    v.layoutWidth = 400;
    v.layoutHeight = 300;
}

const TQuenraEffect::WowCoefficients& TQuenraEffect::wowCoefficients() {
    const bool same = wow.step == v.platterStep && wow.invSampleRate == v.invSampleRate &&
                      wow.depth == v.wowDepth && wow.hz == v.hissHz && wow.damping == v.hissK &&
                      wow.twoPi == v.twoPi;
    if (!(same && wow.next < kWowRun && wow.at[wow.next].phase == v.platterPhase)) {
        wow.step = v.platterStep;
        wow.invSampleRate = v.invSampleRate;
        wow.depth = v.wowDepth;
        wow.hz = v.hissHz;
        wow.damping = v.hissK;
        wow.twoPi = v.twoPi;
        double phase = v.platterPhase;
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

void TQuenraEffect::runFlutterCurves(double delta) {
    v.curveLeft = curveStep(v.curveGenLeft, v.flutterStep, delta);
    ringWrite(v.flutterHistoryLeft, 0);
    ringWrite(v.flutterHistoryLeft, v.curveLeft);
    if (nearlyEqual(v.flutterLink, 0)) {
        v.curveRight = curveStep(v.curveGenRight, v.flutterStep, delta);
        ringWrite(v.flutterHistoryRight, 0);
        ringWrite(v.flutterHistoryRight, v.curveRight);
    } else {
        v.curveRight = v.curveLeft;
    }
}

double TQuenraEffect::curveStep(CurveGenerator& g, double x, double delta) {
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
    }
    mu = finiteGuard(1 - g.phase);
    const double mu2 = mu * mu;
    const double A = finiteGuard(g.p0 - g.p1 - g.p3 + g.p2);
    const double B = finiteGuard(g.p3 - g.p2 - A);
    const double C = finiteGuard(g.p1 - g.p3);
    const double D = g.p2;
    if (std::isfinite(x)) g.phase = finiteGuard(g.phase - x);
    return finiteGuard(A * mu * mu2 + B * mu2 + C * mu + D);
}

void TQuenraEffect::OnSerialize() {
    for (v.serializeCounter = 1; v.serializeCounter <= 64; v.serializeCounter += 1)
        serializeValue(sliderValues[quenra::toInt32(v.serializeCounter) % quenra::kSliderCount]);
}
