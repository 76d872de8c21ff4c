/*
 * Computes the effect one frame at a time from slider values, a noise generator and a sparse cell
 * memory. onInit() lays out the rings and derives what depends on the rate, onBlock() refreshes
 * coefficients at the start of a process call, and onSample() turns one input pair into one output
 * pair. There, hiss and pops join the input, the mix goes into the delay rings, and it is read
 * back at a distance bent by the flutter curves. Both channels draw from one generator, so the
 * order of draws is part of the result.
 */
#include "reference_effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace velmora_reference {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Distance between the layouts of successive onInit() calls. The last ring ends at 1073540 +
// 500000 = 1573540, so neighbouring layouts never overlap.
constexpr double kLayoutSize = 2073540;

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

// Region starts of one layout and the span of each ring (first to last), in layout order.
struct Region {
    // The span is last minus first, so a ring holds one cell more: {0, 2000} covers cells 0 to
    // 2000, and the next starts at 2001.
    double start, span;
};
constexpr Region kRegions[9] = {
    {0, 2000},        {2001, 2000},     {4002, 2000},      {6003, 2000},      {8004, 32766},
    {40772, 32766},   {73540, 500000},  {573540, 500000},  {1073540, 500000},
};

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

// Slider values, the host rate and initCount_ survive this. memoryTop returns to 0, so the next
// onInit() lays its rings out from address 0 again.
void Turntable::open() {
    memory_.clear();
    v_ = Variables{};
    rng_.restart();
    // A zero rate gives g = 0, hence product 0 and sum 1, which fails the strict stability test:
    // the hiss stays silent until onInit() tests the real rate.
    v_.hissSilent = hissUnstable(0);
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
    v_.hostSampleRate = guard(static_cast<double>(hostRate_));
    // A new rate starts the second under way afresh; the whole seconds stay.
    if (!(v_.hostSampleRate == v_.audioClockRate)) {
        v_.audioFrames = 0;
        v_.audioClockRate = v_.hostSampleRate;
    }

    v_.flutterPointMs = 480;
    v_.inputLevelDb = -144;
    v_.popLevel = 0.07;
    v_.popRate = 0.5;
    v_.flutterDepth = 350;
    v_.popDecayScale = 1;
    v_.flutterLink = 1;

    // Each call claims fresh addresses above the last layout. Cells there were never written and
    // read 0, which empties the delay without clearing memory.
    const double b = v_.memoryTop;
    v_.memoryTop = b + kLayoutSize;
    Ring* rings[9] = {&v_.spare1,    &v_.spare2,     &v_.historyLeft,        &v_.historyRight,
                      &v_.delayLeft, &v_.delayRight, &v_.flutterHistoryLeft, &v_.spare8,
                      &v_.flutterHistoryRight};
    for (int i = 0; i < 9; ++i) {
        Ring& r = *rings[i];
        r.first = b + kRegions[i].start;
        r.last = r.first + kRegions[i].span;
        // A position left from an earlier, lower layout falls below first and is reset here.
        if (r.pos < r.first || r.pos > r.last) r.pos = r.first;
    }

    v_.twoPi = kTwoPi;
    v_.invSampleRate = guard(1 / v_.hostSampleRate);
    v_.hissSilent = hissUnstable(v_.invSampleRate);

    // Filter, platter and pop state start over. The curve generators, the gate variables and the
    // noise generator run on.
    v_.hissLA1 = v_.hissLA2 = v_.hissLB1 = v_.hissLB2 = 0;
    v_.hissRA1 = v_.hissRA2 = v_.hissRB1 = v_.hissRB2 = 0;
    v_.platterPhase = 0;
    v_.revsPerSecond45 = 0.75;
    v_.popLeft = PopGenerator{};
    v_.popRight = PopGenerator{};
    v_.revsPerSecond33 = 0.55555555;
    v_.revsPerSecond = 0.55555555;
}

void Turntable::onBlock() {
    v_.hissHz = 1761;
    v_.hissQ = 20.5;
    const double speed = sliderValues_[1];
    // A restored chunk can leave this slider between 0 and 1. Neither branch then matches and the
    // previous speed and pop settings stay.
    if (equals(speed, 0)) {
        v_.revsPerSecond = v_.revsPerSecond33;
        v_.popRate = 0.5;
        v_.popLevel = 0.07;
    }
    if (equals(speed, 1)) {
        v_.revsPerSecond = v_.revsPerSecond45;
        v_.popRate = 1;
        v_.popLevel = 0.1;
    }
    v_.wowDepth = 0.07;
    // Radians per sample: 0.75 turns per second at 44100 Hz make one turn in 58800 samples.
    v_.platterStep = guard(v_.revsPerSecond * v_.twoPi * v_.invSampleRate);

    const double omega = 1761 * v_.twoPi * v_.invSampleRate;
    const double g = halfTan(omega);
    v_.hissK = 0.024390243902439025;
    const double a0 = stageGain(v_.hissK, g);
    v_.hissG = g;
    v_.hissC1 = guard(2 * a0);
    v_.hissC2 = guard(-((v_.hissK * g + 1 - g) * a0));
}

// ---------------------------------------------------------------------------------------------
// The sample

double Turntable::popStep(PopGenerator& p, double popAmpMax, double popRateNow, double popDecayNow) {
    double out = 0;
    // Draws none while a pop is sounding, one when idle and two when a pop starts, so the state of
    // one channel shifts the numbers every later draw gets.
    if (equals(p.active, 0)) {
        const double r = rng_.next();
        // The chance per sample is rate over sample rate: 10 / 44100 lets r = 0 to 7 through, 8 of
        // 32768 values.
        if (popRateNow / v_.hostSampleRate > r / 32767) {
            p.active = 1;
            const double r2 = rng_.next();
            p.amp = guard((r2 / 32767 * 0.5 + 0.5) * popAmpMax);
            p.decay = guard(std::exp(-popDecayNow * 0.01));
        }
    }
    // Not an else: a pop started above sounds in this same sample. With amp 0.05 and decay
    // exp(-0.5) it drops below 0.0001 after 13 samples.
    if (equals(p.active, 1)) {
        out = p.amp;
        p.amp = guard(p.amp * p.decay);
        if (p.amp < 0.0001) p.active = 0;
    }
    return out;
}

void Turntable::onSample() {
    // The gate's clock counts this frame first.
    if (v_.hostSampleRate > 0) {
        v_.audioFrames += 1;
        if (v_.audioFrames >= v_.hostSampleRate) {
            v_.audioSeconds += 1;
            v_.audioFrames = 0;
        }
    }

    const double inLeft = guard(channelSamples_[0]);
    const double inRight = guard(channelSamples_[1]);

    // Scales 0..32767 to -1..1. Both draws happen even when the hiss is silent, which keeps the
    // sequence for the pops independent of that.
    const double whiteLeft = rng_.next() * 2 / 32767 - 1;
    const double whiteRight = rng_.next() * 2 / 32767 - 1;

    // The swept stage, from the platter phase before this sample's advance.
    const double wowFactor = guard(1 + v_.wowDepth * std::sin(v_.platterPhase));
    const double wowHz = guard(wowFactor * v_.hissHz);
    const double omegaW = wowHz * v_.twoPi * v_.invSampleRate;
    const double gW = halfTan(omegaW);
    const double a0W = stageGain(v_.hissK, gW);
    const double c1W = guard(2 * a0W);
    const double c2W = guard(-((v_.hissK * gW + 1 - gW) * a0W));

    v_.platterPhase = guard(v_.platterPhase + v_.platterStep);
    // One subtraction is enough as long as a step is shorter than a full turn.
    if (!(v_.platterPhase < v_.twoPi)) v_.platterPhase = guard(v_.platterPhase - v_.twoPi);

    // Two stages in series: the first uses the block's coefficients, the second this sample's
    // swept ones. The older state must be overwritten before the newer one, or the delay by a
    // sample is lost.
    auto hiss = [&](double x, double& a1, double& a2, double& b1, double& b2) {
        if (v_.hissSilent) return 0.0;
        const double t1 = guard(x - (v_.hissC1 * a1 + v_.hissC2 * a2));
        const double t2 = guard(t1 * v_.hissG + a1);
        const double t3 = guard(v_.hissG * t2);
        const double u1 = guard(t3 - (c1W * b1 + c2W * b2));
        const double u2 = guard(u1 * gW + b1);
        const double u3 = guard(gW * u2);
        a2 = a1;
        a1 = t2;
        b2 = b1;
        b1 = u2;
        return guard(0.234 * u3);
    };
    const double hissLeft = hiss(whiteLeft, v_.hissLA1, v_.hissLA2, v_.hissLB1, v_.hissLB2);
    const double hissRight = hiss(whiteRight, v_.hissRA1, v_.hissRA2, v_.hissRB1, v_.hissRB2);

    const double ampDraw1 = rng_.next();
    const double ampDraw2 = rng_.next();
    // The product of two draws favours small pops: two draws of 16384 give about 0.7 * 0.25 * 0.07
    // = 0.012.
    const double popAmpMax = guard(ampDraw1 * 0.7 / 32767 * ampDraw2 / 32767 * v_.popLevel);
    const double rateDraw = rng_.next();
    const double popRateNow = guard(rateDraw * 20 / 32767 * v_.popRate);
    const double decayDraw1 = rng_.next();
    const double decayDraw2 = rng_.next();
    const double popDecayNow = guard(50 - decayDraw1 * 50 / 32767 * decayDraw2 / 32767 * v_.popDecayScale);

    const double popOutLeft = popStep(v_.popLeft, popAmpMax, popRateNow, popDecayNow);
    const double popOutRight = popStep(v_.popRight, popAmpMax, popRateNow, popDecayNow);

    const double w1 = rng_.next() / 32767;
    const double w2 = rng_.next() / 32767;

    // Envelope follower on the left input, and the gate.
    const double level = std::fabs(inLeft);
    // Six per doubling: 0.5 gives -6. Silence has a logarithm of minus infinity and is held at
    // -400.
    const double levelDb = std::max(-400.0, std::log(level) / 0.6931471805599453 * 6);
    const bool gated = equals(sliderValues_[15], 1);
    if (gated) {
        // The envelope is still the previous sample's. While it is below -96 the timer follows the
        // clock, so gateAge is 0 and the fade below runs; a left sample above 0.000001 opens the
        // gate at once.
        if (v_.inputLevelDb < -96) v_.gateTimer = v_.audioSeconds;
        v_.gateAge = guard(v_.audioSeconds - v_.gateTimer);
        if (level > 0.000001) {
            v_.noiseGate = 1;
            v_.gateAge = 1;
        }
    } else {
        v_.noiseGate = 1;
    }
    // Keeps the speeds per second equal across rates: 0.00024 * 96000 = 23.04 dB/s. Below 9600 Hz
    // the floor of 0.1 applies and both run slower.
    const double rateScale = std::max(0.1, v_.hostSampleRate / 96000);
    const double release = 0.00024 / rateScale;
    const double fade = 0.00000336 / rateScale;
    // Falls by a fixed amount but rises at once; the second test also catches a fall that went
    // past the current level.
    if (v_.inputLevelDb > levelDb) v_.inputLevelDb = guard(v_.inputLevelDb - release);
    if (levelDb > v_.inputLevelDb) v_.inputLevelDb = guard(levelDb);
    if (v_.inputLevelDb < -144)
        v_.inputLevelDb = -144;
    else if (v_.inputLevelDb > 0)
        v_.inputLevelDb = 0;
    if (v_.gateAge > 0)
        v_.noiseGate = 1;
    else
        v_.noiseGate = std::max(0.0, v_.noiseGate - fade);

    // Each channel has its own pops in full plus a random share of the other's, drawn anew each
    // sample.
    const double noiseLeft = guard(hissLeft + (w2 * popOutRight + popOutLeft));
    const double noiseRight = guard(hissRight + (popOutLeft * w1 + popOutRight));
    const double volume = sliderValues_[14];
    double mixLeft, mixRight;
    if (gated) {
        mixLeft = guard(inLeft + noiseLeft * volume * v_.noiseGate);
        mixRight = guard(noiseRight * volume * v_.noiseGate + inRight);
    } else {
        mixLeft = guard(inLeft + noiseLeft * volume);
        mixRight = guard(noiseRight * volume + inRight);
    }

    // Flutter delay.
    v_.flutterStep = guard(2.3025850929940455 / (v_.flutterPointMs * 0.001) / v_.hostSampleRate);
    v_.flutterDepth = guard(sliderValues_[4]);
    v_.flutterLink = guard(sliderValues_[2]);

    ringWrite(v_.historyLeft, mixLeft);
    ringWrite(v_.historyRight, mixRight);

    // With about 0.208 s per curve segment, 0.728 rad brings the angle round in about 1.80 s and
    // 0.984 in about 1.33 s, close to one turn at either speed.
    if (equals(sliderValues_[1], 0)) runFlutterCurves(0.728);
    if (equals(sliderValues_[1], 1)) runFlutterCurves(0.984);

    ringWrite(v_.delayLeft, mixLeft);
    ringWrite(v_.delayRight, mixRight);

    // Curve points stay within 0.83^9, about 0.187, so a depth of 350 moves the delay by about 65
    // samples around 400.
    const double wetLeft = ringReadCubic(v_.curveLeft * v_.flutterDepth + 400, v_.readPosLeft, v_.delayLeft);
    const double wetRight = ringReadCubic(v_.curveRight * v_.flutterDepth + 400, v_.readPosRight, v_.delayRight);
    channelSamples_[0] = std::min(std::max(wetLeft, -1.0), 1.0);
    channelSamples_[1] = std::min(std::max(wetRight, -1.0), 1.0);
}

void Turntable::runFlutterCurves(double delta) {
    v_.curveLeft = curveStep(v_.curveGenLeft, v_.flutterStep, delta);
    ringWrite(v_.flutterHistoryLeft, 0);
    ringWrite(v_.flutterHistoryLeft, v_.curveLeft);
    // The right generator advances only while unlinked, so it trails the left by the time spent
    // linked.
    if (equals(v_.flutterLink, 0)) {
        v_.curveRight = curveStep(v_.curveGenRight, v_.flutterStep, delta);
        ringWrite(v_.flutterHistoryRight, 0);
        ringWrite(v_.flutterHistoryRight, v_.curveRight);
    } else {
        v_.curveRight = v_.curveLeft;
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
