#include "reference_effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace velmora_reference {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// A NaN or infinite value is stored as 0.
double guard(double x) { return std::isfinite(x) ? x : 0.0; }

bool equals(double a, double b) { return std::fabs(a - b) < 0.00001; }

// The tangent of half an angle, 0 where the angle or its tangent is not finite.
double halfTan(double omega) {
    if (!std::isfinite(omega)) return 0.0;
    return guard(std::tan(0.5 * omega));
}

// The normalised gain a0 of a hiss stage with damping k and tangent g.
double stageGain(double k, double g) { return guard(g / ((k + g) * g + 1)); }

// One hiss stage feeds its state s1 with g*x + (1 - g*c1)*s1 - g*c2*s2: two poles with sum
// 1 - g*c1 and product g*c2, inside the unit circle exactly when both tests hold.
bool stageStable(double k, double g) {
    const double a0 = stageGain(k, g);
    const double c1 = 2 * a0;
    const double c2 = -((k * g + 1 - g) * a0);
    const double product = g * c2, sum = 1 - g * c1;
    return std::fabs(product) < 1 && std::fabs(sum) < 1 + product;
}

// The regions of one layout in order, each starting where the one before it ends, and the
// span of the ring over each (last - first): 2001 cells with a ring over all of them, two of
// 32768 whose rings leave out their last cell, three of 500000 whose rings reach into the
// next region's first cell, and a tenth region of 500000 that no ring uses.
struct Region {
    double size, ringSpan;
};
constexpr Region kRegions[9] = {
    {2001, 2000}, {2001, 2000}, {2001, 2000}, {2001, 2000}, {32768, 32766},
    {32768, 32766}, {500000, 500000}, {500000, 500000}, {500000, 500000},
};
constexpr double kLastRegionSize = 500000;
constexpr double layoutSize() {
    double size = kLastRegionSize;
    for (const Region& r : kRegions) size += r.size;
    return size;
}
constexpr double kLayoutSize = layoutSize();
static_assert(kLayoutSize == 2073540);

}  // namespace

// ---------------------------------------------------------------------------------------------
// Memory space

std::int32_t SparseMemory::cellAddress(double x) {
    // The nudge away from zero lets an address just short of an integer reach it: 6.99995 becomes
    // 7.00005 and truncates to 7.
    const double biased = x < 0 ? x - 0.0001 : x + 0.0001;
    const double whole = std::trunc(biased);
    // Written as a negated range test so that NaN fails it too; such addresses all share the cell
    // INT32_MIN.
    if (!(whole >= -2147483648.0 && whole <= 2147483647.0)) return INT32_MIN;
    return static_cast<std::int32_t>(whole);
}

double SparseMemory::read(double address) const {
    const std::int32_t i = cellAddress(address);
    // The upper bits pick the block and the low 16 the cell: 70000 is block 1, cell 4464. Using
    // find() keeps a read from creating a block.
    auto it = blocks_.find(i >> 16);
    return it == blocks_.end() ? 0.0 : it->second[static_cast<std::size_t>(i & 0xFFFF)];
}

void SparseMemory::write(double address, double value) {
    const std::int32_t i = cellAddress(address);
    std::vector<double>& block = blocks_[i >> 16];
    if (block.empty()) block.assign(65536, 0.0);
    block[static_cast<std::size_t>(i & 0xFFFF)] = value;
}

// ---------------------------------------------------------------------------------------------
// Host requests

const Turntable::SliderRecord Turntable::kSliders[5] = {
    {1, 0, 0, 1, 1}, {2, 1, 0, 1, 1}, {4, 350, 0, 1000, 0.001}, {14, 1, 0, 10, 0.001}, {15, 1, 0, 1, 1},
};

Turntable::Turntable(std::uint32_t generatorStart) : rng_(generatorStart) {
    for (const SliderRecord& s : kSliders) sliderValues_[s.number] = s.defaultValue;
}

void Turntable::open() {
    memory_.clear();
    rate_ = Rate{};
    noise_ = Noise{};
    gate_ = Gate{};
    layout_ = Layout{};
    flutter_ = Flutter{};
    rng_.restart();
    noise_.hissSilent = hissUnstable(0);
}

void Turntable::resume() {
    onInit();
    // The slider change hook has nothing to do.
}

void Turntable::setParameter(int index, float normalised) {
    if (index < 0 || index >= 5) return;
    // The host's index is a row of kSliders, not a slider number: index 3 sets slider 14.
    const SliderRecord& s = kSliders[index];
    double x = static_cast<double>(normalised);
    // Host values beyond 0..1 are taken as the nearest end; NaN goes on as it is.
    if (x < 0) x = 0;
    if (x > 1) x = 1;
    // Rounds to the nearest step: on a 0..1 switch, 0.49 gives floor(0.99) = 0 and 0.5 gives
    // floor(1.0) = 1.
    double t = ((s.maximum - s.minimum) * x + s.minimum + 0.5 * s.step) / s.step;
    // From 2^52 upwards a double has no fraction left to drop. NaN fails this test as well and
    // becomes 0 in guard().
    if (std::fabs(t) < 4503599627370496.0) t = std::floor(t);
    const double value = guard(t * s.step);
    if (std::fabs(value - sliderValues_[s.number]) < 0.00001) return;
    sliderValues_[s.number] = value;
}

void Turntable::restoreChunk(const void* data, std::int32_t bytes) {
    if (bytes < 4 || !data) return;
    std::vector<float> values(static_cast<std::size_t>(bytes) / 4);
    std::memcpy(values.data(), data, values.size() * sizeof(float));
    if (!(values[0] == -1000.0f)) return;
    // Only the first accepted chunk initialises, even after resume(). That moves the rings to a
    // new layout, so what was in the delay is no longer heard.
    if (initCount_ == 0) onInit();
    ++initCount_;
    std::size_t position = 1;
    // The float at position n belongs to slider n. A short chunk leaves the remaining sliders as
    // they were.
    for (int n = 1; n <= 64 && position < values.size(); ++n, ++position) {
        double x = guard(static_cast<double>(values[position]));
        // A slider's restored value is kept within its range, not put on its steps.
        for (const SliderRecord& s : kSliders)
            if (s.number == n) x = std::min(std::max(x, s.minimum), s.maximum);
        sliderValues_[n] = x;
    }
}

void Turntable::process(const float* const* inputs, float* const* outputs, std::int32_t frames) {
    processBlock(inputs, outputs, frames);
}

void Turntable::process(const double* const* inputs, double* const* outputs, std::int32_t frames) {
    processBlock(inputs, outputs, frames);
}

template <typename Sample>
void Turntable::processBlock(const Sample* const* inputs, Sample* const* outputs, std::int32_t frames) {
    onBlock();
    for (std::int32_t i = 0; i < frames; ++i) {
        // Both inputs are read before either output is written, so a host may pass the same
        // buffers for both.
        channelSamples_[0] = static_cast<double>(inputs[0][i]);
        channelSamples_[1] = static_cast<double>(inputs[1][i]);
        onSample();
        outputs[0][i] = static_cast<Sample>(channelSamples_[0]);
        outputs[1][i] = static_cast<Sample>(channelSamples_[1]);
    }
}

// ---------------------------------------------------------------------------------------------
// Initialisation and block update

bool Turntable::hissUnstable(double invSampleRate) {
    // This damping, the 1761 Hz and the 0.07 depth repeat what onBlock() sets; change them
    // together, or the test judges a different filter from the one that runs.
    const double k = 0.024390243902439025;
    const double hz = 1761, depth = 0.07;
    if (!stageStable(k, halfTan(hz * kTwoPi * invSampleRate))) return true;
    // The swept stage, over its whole swing: the wow factor runs through 1 +- depth.
    constexpr int kPoints = 256;
    // 257 points with both ends included, from 1761 * 0.93 = 1637.73 Hz to 1761 * 1.07 = 1884.27
    // Hz.
    for (int i = 0; i <= kPoints; ++i) {
        const double s = -1 + 2.0 * i / kPoints;
        const double omega = guard(guard(1 + depth * s) * hz) * kTwoPi * invSampleRate;
        if (!stageStable(k, halfTan(omega))) return true;
    }
    return false;
}

void Turntable::onInit() {
    rate_.hostSampleRate = guard(static_cast<double>(hostRate_));
    // A new rate starts the second under way afresh; the whole seconds stay.
    if (!(rate_.hostSampleRate == gate_.audioClockRate)) {
        gate_.audioFrames = 0;
        gate_.audioClockRate = rate_.hostSampleRate;
    }

    flutter_.flutterPointMs = 480;
    gate_.inputLevelDb = -144;
    noise_.popLevel = 0.07;
    noise_.popRate = 0.5;
    flutter_.flutterDepth = 350;
    noise_.popDecayScale = 1;
    flutter_.flutterLink = 1;

    layOut();

    rate_.twoPi = kTwoPi;
    rate_.invSampleRate = guard(1 / rate_.hostSampleRate);
    noise_.hissSilent = hissUnstable(rate_.invSampleRate);

    noise_.left = HissStates{};
    noise_.right = HissStates{};
    noise_.platterPhase = 0;
    noise_.revsPerSecond45 = 0.75;
    noise_.popLeft = PopGenerator{};
    noise_.popRight = PopGenerator{};
    noise_.revsPerSecond33 = 0.55555555;
    noise_.revsPerSecond = 0.55555555;
}

// Each layout follows the one before it, as far as the second: every later one lies at the
// second's addresses again, so its rings that stand inside their ranges go on from where they
// stood. Each resume starts from silent memory: what the rings wrote is gone, and so is
// everything outside the new layout.
void Turntable::layOut() {
    const double b = std::min(layout_.memoryTop, kLayoutSize);
    layout_.memoryTop = b + kLayoutSize;
    memory_.clear();
    Ring* rings[9] = {&layout_.spare1,    &layout_.spare2,     &layout_.historyLeft,        &layout_.historyRight,
                      &layout_.delayLeft, &layout_.delayRight, &layout_.flutterHistoryLeft, &layout_.spare8,
                      &layout_.flutterHistoryRight};
    double start = b;
    for (int i = 0; i < 9; ++i) {
        Ring& r = *rings[i];
        r.first = start;
        r.last = start + kRegions[i].ringSpan;
        if (r.pos < r.first || r.pos > r.last) r.pos = r.first;
        start += kRegions[i].size;
    }
}

void Turntable::onBlock() {
    noise_.hissHz = 1761;
    noise_.hissQ = 20.5;
    const double speed = sliderValues_[1];
    if (equals(speed, 0)) {
        noise_.revsPerSecond = noise_.revsPerSecond33;
        noise_.popRate = 0.5;
        noise_.popLevel = 0.07;
    }
    if (equals(speed, 1)) {
        noise_.revsPerSecond = noise_.revsPerSecond45;
        noise_.popRate = 1;
        noise_.popLevel = 0.1;
    }
    noise_.wowDepth = 0.07;
    noise_.platterStep = guard(noise_.revsPerSecond * rate_.twoPi * rate_.invSampleRate);

    const double omega = 1761 * rate_.twoPi * rate_.invSampleRate;
    const double g = halfTan(omega);
    noise_.hissK = 0.024390243902439025;
    const double a0 = stageGain(noise_.hissK, g);
    noise_.hissG = g;
    noise_.hissC1 = guard(2 * a0);
    noise_.hissC2 = guard(-((noise_.hissK * g + 1 - g) * a0));
}

// ---------------------------------------------------------------------------------------------
// The sample

double Turntable::popStep(PopGenerator& p, double popAmpMax, double popRateNow, double popDecayNow) {
    double out = 0;
    if (equals(p.active, 0)) {
        const double r = rng_.next();
        if (popRateNow / rate_.hostSampleRate > r / 32767) {
            p.active = 1;
            const double r2 = rng_.next();
            p.amp = guard((r2 / 32767 * 0.5 + 0.5) * popAmpMax);
            p.decay = guard(std::exp(-popDecayNow * 0.01));
        }
    }
    if (equals(p.active, 1)) {
        out = p.amp;
        p.amp = guard(p.amp * p.decay);
        if (p.amp < 0.0001) p.active = 0;
    }
    return out;
}

void Turntable::onSample() {
    // The gate's clock counts this frame first.
    if (rate_.hostSampleRate > 0) {
        gate_.audioFrames += 1;
        if (gate_.audioFrames >= rate_.hostSampleRate) {
            gate_.audioSeconds += 1;
            gate_.audioFrames = 0;
        }
    }

    const double inLeft = guard(channelSamples_[0]);
    const double inRight = guard(channelSamples_[1]);

    const double whiteLeft = rng_.next() * 2 / 32767 - 1;
    const double whiteRight = rng_.next() * 2 / 32767 - 1;

    // The swept stage, from the platter phase before this sample's advance.
    Noise& n = noise_;
    const double wowFactor = guard(1 + n.wowDepth * std::sin(n.platterPhase));
    const double wowHz = guard(wowFactor * n.hissHz);
    const double omegaW = wowHz * rate_.twoPi * rate_.invSampleRate;
    const double gW = halfTan(omegaW);
    const double a0W = stageGain(n.hissK, gW);
    const double c1W = guard(2 * a0W);
    const double c2W = guard(-((n.hissK * gW + 1 - gW) * a0W));

    n.platterPhase = guard(n.platterPhase + n.platterStep);
    if (!(n.platterPhase < rate_.twoPi)) n.platterPhase = guard(n.platterPhase - rate_.twoPi);

    auto hiss = [&](double x, HissStates& s) {
        if (n.hissSilent) return 0.0;
        const double t1 = guard(x - (n.hissC1 * s.a1 + n.hissC2 * s.a2));
        const double t2 = guard(t1 * n.hissG + s.a1);
        const double t3 = guard(n.hissG * t2);
        const double u1 = guard(t3 - (c1W * s.b1 + c2W * s.b2));
        const double u2 = guard(u1 * gW + s.b1);
        const double u3 = guard(gW * u2);
        s.a2 = s.a1;
        s.a1 = t2;
        s.b2 = s.b1;
        s.b1 = u2;
        return guard(0.234 * u3);
    };
    const double hissLeft = hiss(whiteLeft, n.left);
    const double hissRight = hiss(whiteRight, n.right);

    const double ampDraw1 = rng_.next();
    const double ampDraw2 = rng_.next();
    const double popAmpMax = guard(ampDraw1 * 0.7 / 32767 * ampDraw2 / 32767 * n.popLevel);
    const double rateDraw = rng_.next();
    const double popRateNow = guard(rateDraw * 20 / 32767 * n.popRate);
    const double decayDraw1 = rng_.next();
    const double decayDraw2 = rng_.next();
    const double popDecayNow = guard(50 - decayDraw1 * 50 / 32767 * decayDraw2 / 32767 * n.popDecayScale);

    const double popOutLeft = popStep(n.popLeft, popAmpMax, popRateNow, popDecayNow);
    const double popOutRight = popStep(n.popRight, popAmpMax, popRateNow, popDecayNow);

    const double w1 = rng_.next() / 32767;
    const double w2 = rng_.next() / 32767;

    // Envelope follower on the left input, and the gate.
    Gate& g = gate_;
    const double level = std::fabs(inLeft);
    const double levelDb = std::max(-400.0, std::log(level) / 0.6931471805599453 * 6);
    const bool gated = equals(sliderValues_[15], 1);
    if (gated) {
        if (g.inputLevelDb < -96) g.gateTimer = g.audioSeconds;
        g.gateAge = guard(g.audioSeconds - g.gateTimer);
        if (level > 0.000001) {
            g.noiseGate = 1;
            g.gateAge = 1;
        }
    } else {
        g.noiseGate = 1;
    }
    const double rateScale = std::max(0.1, rate_.hostSampleRate / 96000);
    const double release = 0.00024 / rateScale;
    const double fade = 0.00000336 / rateScale;
    if (g.inputLevelDb > levelDb) g.inputLevelDb = guard(g.inputLevelDb - release);
    if (levelDb > g.inputLevelDb) g.inputLevelDb = guard(levelDb);
    if (g.inputLevelDb < -144)
        g.inputLevelDb = -144;
    else if (g.inputLevelDb > 0)
        g.inputLevelDb = 0;
    if (g.gateAge > 0)
        g.noiseGate = 1;
    else
        g.noiseGate = std::max(0.0, g.noiseGate - fade);

    const double noiseLeft = guard(hissLeft + (w2 * popOutRight + popOutLeft));
    const double noiseRight = guard(hissRight + (popOutLeft * w1 + popOutRight));
    const double volume = sliderValues_[14];
    double mixLeft, mixRight;
    if (gated) {
        mixLeft = guard(inLeft + noiseLeft * volume * g.noiseGate);
        mixRight = guard(noiseRight * volume * g.noiseGate + inRight);
    } else {
        mixLeft = guard(inLeft + noiseLeft * volume);
        mixRight = guard(noiseRight * volume + inRight);
    }

    // Flutter delay. The curve takes at most one new point per sample: below about 4.8 Hz the
    // step would otherwise pass 1 and the curve's phase run away from its points.
    Flutter& f = flutter_;
    f.flutterStep = std::min(1.0, guard(2.3025850929940455 / (f.flutterPointMs * 0.001) / rate_.hostSampleRate));
    f.flutterDepth = guard(sliderValues_[4]);
    f.flutterLink = guard(sliderValues_[2]);

    ringWrite(layout_.historyLeft, mixLeft);
    ringWrite(layout_.historyRight, mixRight);

    if (equals(sliderValues_[1], 0)) runFlutterCurves(0.728);
    if (equals(sliderValues_[1], 1)) runFlutterCurves(0.984);

    ringWrite(layout_.delayLeft, mixLeft);
    ringWrite(layout_.delayRight, mixRight);

    // The wet samples are variables like any other: an overflow of the cubic is stored as 0.
    const double wetLeft = guard(ringReadCubic(f.curveLeft * f.flutterDepth + 400, f.readPosLeft, layout_.delayLeft));
    const double wetRight =
        guard(ringReadCubic(f.curveRight * f.flutterDepth + 400, f.readPosRight, layout_.delayRight));
    channelSamples_[0] = std::min(std::max(wetLeft, -1.0), 1.0);
    channelSamples_[1] = std::min(std::max(wetRight, -1.0), 1.0);
}

void Turntable::runFlutterCurves(double delta) {
    Flutter& f = flutter_;
    f.curveLeft = curveStep(f.curveGenLeft, f.flutterStep, delta);
    ringWrite(layout_.flutterHistoryLeft, 0);
    ringWrite(layout_.flutterHistoryLeft, f.curveLeft);
    if (equals(f.flutterLink, 0)) {
        f.curveRight = curveStep(f.curveGenRight, f.flutterStep, delta);
        ringWrite(layout_.flutterHistoryRight, 0);
        ringWrite(layout_.flutterHistoryRight, f.curveRight);
    } else {
        f.curveRight = f.curveLeft;
    }
}

// ---------------------------------------------------------------------------------------------
// Rings and curves

void Turntable::ringWrite(Ring& r, double value) {
    memory_.write(r.pos, guard(value));
    // The position now names the next cell to write; the newest value lies one before it.
    r.pos = r.pos + 1;
    if (r.pos > r.last) r.pos = r.first;
}

double Turntable::ringReadCubic(double d, double& q, const Ring& r) const {
    // With d = 400 and no fraction the result is y1, at pos - 402. The newest value is at pos - 1,
    // so the delay is 401 samples.
    const double a = r.pos - d - 3;
    double base = 0, f = 0;
    if (std::isfinite(a)) {
        base = std::floor(a);
        f = a - base;
    }
    q = base;
    // Adds the ring's length once: first 8004, last 40770, pos 8004 and d = 400 give 7601, which
    // becomes 40368. The distance must therefore stay within one ring length.
    if (r.first > q) q = q + (r.last - r.first + 1);
    auto cell = [&] { return guard(memory_.read(q)); };
    auto advance = [&] {
        q = q + 1;
        if (q > r.last) q = r.first;
    };
    const double y0 = cell();
    advance();
    const double y1 = cell();
    advance();
    const double y2 = cell();
    advance();
    const double y3 = cell();
    // Catmull-Rom cubic between y1 and y2: f = 0 returns y1 exactly, and f near 1 approaches y2.
    const double c0 = y1;
    const double c1 = guard((y2 - y0) * 0.5);
    const double c2 = guard(((y0 - 2.5 * y1) + 2 * y2) - 0.5 * y3);
    const double c3 = guard((y3 - y0) * 0.5 + (y1 - y2) * 1.5);
    return ((c3 * f + c2) * f + c1) * f + c0;
}

double Turntable::curveStep(CurveGenerator& g, double x, double delta) {
    double mu;
    if (g.phase <= 0) {
        // Shift from the oldest point on, or one value would spread through all four.
        g.p3 = g.p2;
        g.p2 = g.p1;
        g.p1 = g.p0;
        g.angle = guard(g.angle + delta);
        if (g.angle >= kTwoPi) g.angle = g.angle - kTwoPi;
        const double s = guard(std::sin(g.angle) * 0.83);
        const double square = guard(s * s);
        const double cube = guard(s * square);
        // The ninth power of s keeps its sign and flattens small values: a sine of 1 gives 0.187,
        // a sine of 0.5 only 0.00037.
        g.p0 = guard(cube * guard(cube * cube));
        // Adding 1 instead of setting it carries the overshoot over, so segments keep their
        // average length.
        g.phase = g.phase + 1;
        if (!std::isfinite(g.phase)) g.phase = 0;
    }
    // mu rises from 0 to 1 as the phase falls; the cubic starts at p2 and ends at p1, since A + B
    // + C + D = p1.
    mu = guard(1 - g.phase);
    const double mu2 = guard(mu * mu);
    const double A = guard(g.p0 - g.p1 - g.p3 + g.p2);
    const double B = guard(g.p3 - g.p2 - A);
    const double C = guard(g.p1 - g.p3);
    const double D = g.p2;
    if (std::isfinite(x)) g.phase = guard(g.phase - x);
    return guard(A * mu * mu2 + B * mu2 + C * mu + D);
}

}  // namespace velmora_reference
