// Surface noise and the gate, measured against what a record's surface should sound like.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <complex>
#include <limits>

#include "effect_fixture.h"

namespace {

void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2 * M_PI / static_cast<double>(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (std::size_t k = 0; k < len / 2; ++k, w *= wl) {
                auto u = a[i + k], t = w * a[i + k + len / 2];
                a[i + k] = u + t;
                a[i + k + len / 2] = u - t;
            }
        }
    }
}

// Share of the power, averaged over Hann windows of 8192, in the bins below `hz`.
double powerShareBelow(const std::vector<double>& s, double rate, double hz) {
    const std::size_t n = 8192;
    std::vector<double> power(n / 2);
    for (std::size_t at = 0; at + n <= s.size(); at += n / 2) {
        std::vector<std::complex<double>> frame(n);
        for (std::size_t i = 0; i < n; ++i)
            frame[i] = s[at + i] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / n));
        fft(frame);
        for (std::size_t k = 0; k < n / 2; ++k) power[k] += std::norm(frame[k]);
    }
    double below = 0, total = 0;
    for (std::size_t k = 0; k < n / 2; ++k) {
        total += power[k];
        if (static_cast<double>(k) * rate / n < hz) below += power[k];
    }
    return below / total;
}

double rms(const std::vector<double>& s) {
    double e = 0;
    for (double x : s) e += x * x;
    return std::sqrt(e / static_cast<double>(s.size()));
}

double guard(double v) { return quenra::finiteGuard(v); }

// The two hiss stages of both channels, computed sample by sample straight from their
// definition: the swept stage's coefficients from its own tangent at every sample, every
// value through the finite guard.
struct ReferenceHiss {
    double la1 = 0, la2 = 0, lb1 = 0, lb2 = 0, ra1 = 0, ra2 = 0, rb1 = 0, rb2 = 0, phase = 0;

    void step(double whiteLeft, double whiteRight, double invSampleRate, double revsPerSecond) {
        const double twoPi = 6.283185307179586, k = 0.024390243902439025;
        auto tangent = [](double omega) {
            return std::isfinite(omega) ? guard(std::tan(0.5 * omega)) : 0.0;
        };
        const double g = tangent(1761 * twoPi * invSampleRate);
        const double a0 = guard(g / ((k + g) * g + 1));
        const double c1 = guard(2 * a0), c2 = guard(-((k * g + 1 - g) * a0));

        const double wowFactor = guard(1 + 0.07 * std::sin(phase));
        const double wowHz = guard(wowFactor * 1761);
        const double gw = tangent(wowHz * twoPi * invSampleRate);
        const double a0w = guard(gw / ((k + gw) * gw + 1));
        const double c1w = guard(2 * a0w), c2w = guard(-((k * gw + 1 - gw) * a0w));

        phase = guard(phase + guard(revsPerSecond * twoPi * invSampleRate));
        if (!(phase < twoPi)) phase = guard(phase - twoPi);

        auto stages = [&](double x, double& a1, double& a2, double& b1, double& b2) {
            const double t1 = guard(x - (c1 * a1 + c2 * a2));
            const double t2 = guard(t1 * g + a1);
            const double t3 = guard(g * t2);
            const double u1 = guard(t3 - (c1w * b1 + c2w * b2));
            const double u2 = guard(u1 * gw + b1);
            a2 = a1;
            a1 = t2;
            b2 = b1;
            b1 = u2;
        };
        stages(whiteLeft, la1, la2, lb1, lb2);
        stages(whiteRight, ra1, ra2, rb1, rb2);
    }
};

}  // namespace

// The fixed stage and the platter phase exactly; the swept stage's states to well within
// what reaches the output unnoticed (they run to a few hundredths).
constexpr double kSweptStateTolerance = 1e-12;

TEST(SurfaceNoise, HissStagesAreTheirDefiningArithmeticBitForBit) {
    // Past the first wrap of the platter angle (1.8 s at 33 rpm, 1.33 s at 45 rpm).
    struct Case { float rate; double speed, revs; int frames; };
    for (Case c : {Case{44100, 0, 0.55555555, 80000}, Case{48000, 1, 0.75, 66000}}) {
        SCOPED_TRACE(c.rate);
        EffectInstance fx(c.rate);
        fx.setSlider(TQuenraEffect::kSliderSpeed, c.speed);
        ReferenceHiss ref;
        const auto& v = fx.fx->v;
        Stereo one{std::vector<double>(1), std::vector<double>(1)};
        for (int i = 0; i < c.frames; ++i) {
            quenra::Random15 draws = fx.fx->rng;  // the sample's first two draws are its white noise
            const double whiteLeft = draws.nextDouble() * 2 / 32767 - 1;
            const double whiteRight = draws.nextDouble() * 2 / 32767 - 1;
            fx.process(one);
            ref.step(whiteLeft, whiteRight, 1.0 / c.rate, c.revs);
            ASSERT_EQ(v.platterPhase, ref.phase) << "frame " << i;
            ASSERT_EQ(v.hissLA1, ref.la1) << "frame " << i;
            ASSERT_EQ(v.hissLA2, ref.la2) << "frame " << i;
            // The swept stage's gain comes from a polynomial a few ulps from libm's.
            ASSERT_NEAR(v.hissLB1, ref.lb1, kSweptStateTolerance) << "frame " << i;
            ASSERT_NEAR(v.hissLB2, ref.lb2, kSweptStateTolerance) << "frame " << i;
            ASSERT_EQ(v.hissRA1, ref.ra1) << "frame " << i;
            ASSERT_EQ(v.hissRA2, ref.ra2) << "frame " << i;
            ASSERT_NEAR(v.hissRB1, ref.rb1, kSweptStateTolerance) << "frame " << i;
            ASSERT_NEAR(v.hissRB2, ref.rb2, kSweptStateTolerance) << "frame " << i;
        }
        EXPECT_NE(v.hissLB1, 0.0);
    }
}

// The swept stage's gain polynomial against libm's tangent through the audio path's own
// arithmetic, at sines the fit never looked at: within a few ulps wherever there is a fit, as
// at every common rate; near the rates where the hiss falls silent the series converges too
// slowly and the audio path keeps libm's values; no fit where the hiss is silent.
TEST(SurfaceNoise, SweptGainPolynomialStaysWithinAFewUlpsOfLibm) {
    for (float rate : {5300.0f, 8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        SCOPED_TRACE(rate);
        EffectInstance fx(rate);
        const auto& fit = fx.fx->wowGainFit();
        if (rate >= 22050) {
            ASSERT_TRUE(fit.valid);
        }
        if (!fit.valid) continue;
        std::mt19937 pick(7);
        std::uniform_real_distribution<double> sines(-1, 1);
        double worst = 0;
        for (int i = 0; i < 100000; ++i) {
            const double s = i < 2 ? (i ? 1.0 : -1.0) : sines(pick);
            const double hz = (1 + 0.07 * s) * 1761;
            const double g = std::tan(0.5 * (hz * 6.283185307179586 * (1.0 / rate)));
            const double ulp = std::nextafter(g, 1e300) - g;
            worst = std::max(worst, std::fabs(fx.fx->fittedGain(s) - g) / ulp);
        }
        EXPECT_LE(worst, TQuenraEffect::kWorstFitUlps) << "degree " << fit.degree;
        std::printf("gain fit at %.0f Hz: degree %d, %.0f ulps at most\n", rate, fit.degree, worst);
    }
    EffectInstance silent(5000.0f);
    EXPECT_FALSE(silent.fx->wowGainFit().valid);
}

// Noise RMS over 2 s of silence, gate off, otherwise defaults: the level the arithmetic gives,
// which falls as the rate rises. Each case runs the noise of the first five instances of a
// process under VELMORA_SEED=1; the windows hold what 100 starts give.
TEST(SurfaceNoise, NoiseLevelFollowsTheSampleRate) {
    struct Case { float rate; double speed, low, high; };
    for (Case c : {Case{44100, 0, 0.0060, 0.0085}, Case{44100, 1, 0.0062, 0.0088},
                   Case{48000, 0, 0.0056, 0.0080}, Case{96000, 0, 0.0029, 0.0044}}) {
        for (std::uint64_t order = 0; order < 5; ++order) {
            SCOPED_TRACE(::testing::Message() << c.rate << " Hz, speed " << c.speed << ", instance " << order);
            EffectInstance fx(c.rate);
            fx.startNoiseAt(EffectInstance::seededStart(order));
            fx.setSlider(TQuenraEffect::kSliderGate, 0);
            fx.setSlider(TQuenraEffect::kSliderSpeed, c.speed);
            const Stereo out = fx.silence(static_cast<std::size_t>(2 * c.rate));
            for (const auto* channel : {&out.left, &out.right}) {
                EXPECT_GE(rms(*channel), c.low);
                EXPECT_LE(rms(*channel), c.high);
            }
        }
    }
}

// A soft low rumble, not a whistle: almost all the hiss power lies below 500 Hz.
TEST(SurfaceNoise, HissPowerLiesBelow500Hz) {
    struct Case { float rate; double revsPerSecond; };
    for (Case c : {Case{44100, 0.55555555}, Case{44100, 0.75}, Case{48000, 0.55555555}, Case{96000, 0.55555555}}) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.revsPerSecond << " turns/s");
        EffectInstance fx(c.rate);
        fx.startNoiseAt(EffectInstance::seededStart(0));
        fx.setSlider(TQuenraEffect::kSliderGate, 0);
        // The hiss alone: a speed that is neither 33 nor 45 leaves the block's speed settings
        // as they stand, so the pops can be given level 0 and the platter its rate. The
        // flutter curves stand still too: the output is the hiss, delayed.
        fx.setSlider(TQuenraEffect::kSliderSpeed, 0.5);
        fx.fx->v.popLevel = 0;
        fx.fx->v.revsPerSecond = c.revsPerSecond;
        const Stereo out = fx.silence(static_cast<std::size_t>(4 * c.rate));
        for (const auto* channel : {&out.left, &out.right}) {
            const std::vector<double> hiss(channel->begin() + TQuenraEffect::kBaseDelay, channel->end());
            EXPECT_GT(rms(hiss), 0.001);
            EXPECT_GE(powerShareBelow(hiss, c.rate, 500), 0.95);
        }
    }
}

// Below about 5127.6 Hz the swept stage at the top of its swing (1884.3 Hz) has poles outside
// the unit circle, and from 4792 Hz down the fixed stage too: the hiss is then silent, its
// states held at 0. Each rate is taken by a resume of one instance, as a host changes rate.
TEST(SurfaceNoise, HissIsSilentWhereItsStagesWouldBeUnstable) {
    struct Case { float rate; bool stable; };
    const Case cases[] = {{44100, true}, {3500, false}, {4792, false}, {4793, false}, {5000, false},
                          {5127, false}, {5128, true},  {5300, true},  {8000, true},  {192000, true}};
    EffectInstance fx(44100, false);
    fx.setSlider(TQuenraEffect::kSliderGate, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        fx.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, c.rate);
        fx.resume();
        EXPECT_EQ(fx.fx->v.hissStable, c.stable ? 1.0 : 0.0);
        const Stereo out = fx.silence(static_cast<std::size_t>(c.rate / 2));
        const auto& v = fx.fx->v;
        for (double state : {v.hissLA1, v.hissLA2, v.hissLB1, v.hissLB2, v.hissRA1, v.hissRA2, v.hissRB1, v.hissRB2}) {
            ASSERT_TRUE(std::isfinite(state));
            EXPECT_EQ(state != 0, c.stable) << state;
        }
        for (double x : out.left) ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 1);
        // What is left without the hiss are the pops, a few per second, each at most 0.049.
        if (!c.stable) {
            EXPECT_LT(rms(out.left), 0.005);
        }
    }
}

namespace {

// Pops per second an idle generator fires at `rate`: each sample a rate draw r1 gives
// popRateNow = r1 * 20 / 32767 * popRate, and it fires for the trigger draws r with
// popRateNow / rate > r / 32767. The draws being whole numbers, that is about half a draw
// more than the continuous 10 * popRate would give (5.67 rather than 5 at 33 rpm).
double expectedPopsPerSecond(double popRate, double rate) {
    double chance = 0;
    for (int r1 = 0; r1 <= 32767; ++r1) {
        const double popRateNow = r1 * 20 / 32767.0 * popRate;
        int firing = 0;
        while (firing <= 32767 && popRateNow / rate > firing / 32767.0) ++firing;
        chance += firing / 32768.0 / 32768.0;
    }
    return chance * rate;
}

}  // namespace

TEST(SurfaceNoise, PopsFireAtTheRateTheirDrawsGiveWithinTheirLevel) {
    struct Case { double speed, popRate, level; };
    for (Case c : {Case{0, 0.5, 0.07}, Case{1, 1, 0.1}}) {
        SCOPED_TRACE(::testing::Message() << "speed " << c.speed);
        EffectInstance fx;
        fx.startNoiseAt(EffectInstance::seededStart(0));
        fx.setSlider(TQuenraEffect::kSliderSpeed, c.speed);
        fx.setSlider(TQuenraEffect::kSliderGate, 0);
        int fired = 0;
        double largest = 0;
        double lastActive = 0;
        Stereo one{std::vector<double>(1), std::vector<double>(1)};
        const int seconds = 120;
        for (int i = 0; i < seconds * 44100; ++i) {
            fx.process(one);
            const auto& p = fx.fx->v.popLeft;
            if (p.active == 1 && lastActive == 0) {
                ++fired;
                // amp has already been decayed once by the firing sample
                largest = std::max(largest, p.amp / p.decay);
                EXPECT_GE(p.decay, std::exp(-0.5) - 1e-12);
                EXPECT_LE(p.decay, 1.0);
            }
            lastActive = p.active;
        }
        // A pop that ends within its first sample is never seen active: a few in a hundred.
        const double expected = expectedPopsPerSecond(c.popRate, 44100);
        EXPECT_NEAR(fired / double(seconds), expected, 0.1 * expected);
        EXPECT_LE(largest, 0.7 * c.level);
        EXPECT_GT(largest, 0.4 * c.level);
    }
}

TEST(SurfaceNoise, VolumeZeroRemovesTheNoiseExactly) {
    EffectInstance fx;
    fx.setSlider(TQuenraEffect::kSliderVolume, 0);
    fx.setSlider(TQuenraEffect::kSliderGate, 0);
    Stereo out = fx.silence(20000);
    for (std::size_t i = 0; i < out.left.size(); ++i) {
        ASSERT_EQ(out.left[i], 0.0) << i;
        ASSERT_EQ(out.right[i], 0.0) << i;
    }
}

TEST(NoiseGate, SilentInputAfterOpenAndResumeAddsNoNoiseUntilTheInputSpeaks) {
    EffectInstance fx;
    fx.setSlider(TQuenraEffect::kSliderDepth, 0);
    Stereo out = fx.silence(44100);
    for (std::size_t i = 0; i < out.left.size(); ++i) ASSERT_EQ(out.left[i], 0.0) << i;
    fx.process(impulse(1, 0, 0.00001));
    EXPECT_EQ(fx.fx->v.noiseGate, 1.0);
    out = fx.silence(4410);
    double energy = 0;
    for (double s : out.right) energy += s * s;
    EXPECT_GT(energy, 0);
}

TEST(NoiseGate, EnvelopeReleasesAt23DecibelsPerSecondAtAnyRate) {
    for (float rate : {22050.0f, 44100.0f, 96000.0f}) {
        EffectInstance fx(rate);
        Stereo loud{std::vector<double>(100, 1.0), std::vector<double>(100, 1.0)};
        fx.process(loud);
        EXPECT_EQ(fx.fx->v.inputLevelDb, 0.0);
        fx.silence(static_cast<std::size_t>(rate));
        EXPECT_NEAR(fx.fx->v.inputLevelDb, -23.04, 0.01) << rate;
        fx.silence(static_cast<std::size_t>(10 * rate));
        EXPECT_EQ(fx.fx->v.inputLevelDb, -144.0);
    }
}

// After a tone the noise holds at full level until the envelope, released from the tone's
// -6 dB, passes -96 dB (3.9 s later), then fades out over about 3.1 s; the same at any rate.
TEST(NoiseGate, HoldsTheNoiseUntilTheEnvelopeIsBelowMinus96DecibelsThenFades) {
    for (float rate : {44100.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        EffectInstance fx(rate);
        fx.setSlider(TQuenraEffect::kSliderDepth, 0);
        const auto toneFrames = static_cast<std::size_t>(2 * rate);
        Stereo tone{std::vector<double>(toneFrames), std::vector<double>(toneFrames)};
        for (std::size_t i = 0; i < toneFrames; ++i)
            tone.left[i] = tone.right[i] = 0.5 * std::sin(2 * M_PI * 1000 * static_cast<double>(i) / rate);
        fx.process(tone);
        ASSERT_EQ(fx.fx->v.noiseGate, 1.0);

        // Where the gate stood after each block of the silence that follows, and the output.
        const int block = 64;
        long fadeStart = -1, closedAt = -1;
        std::vector<double> out;
        for (long frames = block; frames <= 10 * rate; frames += block) {
            const Stereo o = fx.silence(block);
            out.insert(out.end(), o.left.begin(), o.left.end());
            if (fadeStart < 0 && fx.fx->v.noiseGate < 1) fadeStart = frames;
            if (closedAt < 0 && fx.fx->v.noiseGate == 0) closedAt = frames;
        }
        ASSERT_GE(fadeStart, 0);
        ASSERT_GE(closedAt, 0);
        EXPECT_NEAR(fadeStart / rate, (96.0 - 6.0) / 23.04, 0.01);
        EXPECT_NEAR((closedAt - fadeStart) / rate, 1 / (0.00000336 * 96000), 0.01);
        // The output lags by the delay line: full noise while held, none once closed.
        const std::vector<double> held(out.begin() + TQuenraEffect::kBaseDelay, out.begin() + fadeStart);
        const std::vector<double> closed(out.begin() + closedAt + TQuenraEffect::kBaseDelay, out.end());
        for (double x : closed) ASSERT_EQ(x, 0.0);
        // Full noise returns at the first audible left sample.
        fx.process(impulse(1, 0, -0.00001));
        EXPECT_EQ(fx.fx->v.noiseGate, 1.0);
        // While held it was as loud as the same instance's noise with the gate off.
        fx.setSlider(TQuenraEffect::kSliderGate, 0);
        const double ungated = rms(fx.silence(held.size()).left);
        EXPECT_NEAR(rms(held), ungated, 0.15 * ungated);
    }
}

// The gate's "current time": whole seconds of audio processed since the instance was opened.
TEST(NoiseGate, ItsClockCountsSecondsOfProcessedAudio) {
    EffectInstance fx(44100, false);
    auto clock = [&] { return std::make_pair(fx.fx->v.audioSeconds, fx.fx->v.audioFrames); };
    using Clock = std::pair<double, double>;
    fx.silence(1000);  // no rate before a resume: nothing counts
    EXPECT_EQ(clock(), Clock(0, 0));
    fx.resume();
    fx.silence(44099);
    EXPECT_EQ(clock(), Clock(0, 44099));
    fx.silence(1);
    EXPECT_EQ(clock(), Clock(1, 0));
    fx.silence(22050);
    // A resume at another rate keeps the whole seconds and starts the second under way over.
    fx.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    fx.resume();
    EXPECT_EQ(clock(), Clock(1, 0));
    fx.silence(100);
    fx.resume();  // the same rate: nothing is lost
    EXPECT_EQ(clock(), Clock(1, 100));
    fx.silence(47900);
    EXPECT_EQ(clock(), Clock(2, 0));
    fx.fx->ResetState();  // what the first effOpen runs; later ones are ignored
    EXPECT_EQ(clock(), Clock(0, 0));
}

TEST(NoiseGate, WithTheGateOffTheNoiseDoesNotFollowTheInput) {
    EffectInstance fx;
    fx.setSlider(TQuenraEffect::kSliderGate, 0);
    fx.setSlider(TQuenraEffect::kSliderDepth, 0);
    Stereo out = fx.silence(44100);
    double energy = 0;
    for (double s : out.left) energy += s * s;
    EXPECT_GT(energy / 44100, 1e-6);
}

// Every instance makes noise of its own, and a reset takes it back to the start of its own
// noise, however the host cuts the blocks: exactly through the per-sample hook, and through the
// block entries to within the last bits (the block loop takes the platter's sine from libm
// again at the start of every block, so that sine's last bits move with the cut).
TEST(OwnNoise, AnInstanceRepeatsItselfAfterAResetAndDiffersFromAnother) {
    Stereo in{std::vector<double>(30000), std::vector<double>(30000)};
    for (std::size_t i = 0; i < in.left.size(); ++i) {
        in.left[i] = 0.3 * std::sin(i * 0.01);
        in.right[i] = 0.3 * std::cos(i * 0.013);
    }
    auto largestApart = [](const Stereo& x, const Stereo& y) {
        double apart = 0;
        for (std::size_t i = 0; i < x.left.size(); ++i)
            apart = std::max({apart, std::fabs(x.left[i] - y.left[i]), std::fabs(x.right[i] - y.right[i])});
        return apart;
    };
    for (Entries entries : kBothEntries) {
        SCOPED_TRACE(nameOf(entries));
        EffectInstance a(44100, true, entries), b(44100, true, entries);
        const Stereo first = a.process(in, 256);
        a.fx->ResetState();
        a.resume();
        const Stereo again = a.process(in, 256);
        EXPECT_EQ(first.left, again.left);
        EXPECT_EQ(first.right, again.right);
        a.fx->ResetState();
        a.resume();
        const Stereo recut = a.process(in, 97);
        EXPECT_LE(largestApart(first, recut), entries == Entries::PerSample ? 0.0 : 1e-12);
        const Stereo other = b.process(in, 256);
        EXPECT_NE(first.left, other.left);
        EXPECT_NE(first.right, other.right);
        double energy = 0;
        for (std::size_t i = 0; i < in.left.size(); ++i) energy += std::fabs(first.left[i] - in.left[i]);
        EXPECT_GT(energy, 1.0);  // and the effect really did something
    }
}

// An overflow inside the hiss stages is guarded value by value, as every stored value is: no
// state and no sample ever holds an infinity or a NaN. No processing leaves such a state behind (the stages keep their
// poles inside the unit circle, and their states stay in the hundreds even at the rates nearest
// the edge), so the test sets one: at 5.2 kHz the fixed stage's gain is about 1.8, and left
// states of -1.7e308 make its first sum overflow. The right channel, whose states are sane, runs
// as ever beside it, and both loops give the same.
TEST(SurfaceNoise, AnOverflowInTheHissStagesIsGuardedValueByValue) {
    for (bool checked : {false, true}) {
        SCOPED_TRACE(checked ? "loop with every guard" : "plain block");
        EffectInstance fx(5200.0f);
        fx.setSlider(TQuenraEffect::kSliderGate, 0);
        fx.fx->alwaysChecked = checked;
        TQuenraEffect::Variables& v = fx.fx->v;
        fx.fx->OnBlock();  // the stage coefficients, as every process call makes them first
        v.hissLA1 = v.hissLA2 = -1.7e308;
        v.hissRA1 = 0.25;
        // The sample's white noise, its first two draws; at platter phase 0 the swept stage's
        // coefficients are the fixed stage's.
        quenra::Random15 draws(fx.fx->rng.state());
        const double whiteLeft = draws.next() * 2 / 32767.0 - 1, whiteRight = draws.next() * 2 / 32767.0 - 1;
        const double g = v.hissG, c1 = v.hissC1, c2 = v.hissC2;
        auto guard = quenra::finiteGuard;
        struct States {
            double a1, a2, b1, b2;
        };
        auto stages = [&](double x, States s) {
            const double t1 = guard(x - (c1 * s.a1 + c2 * s.a2)), t2 = guard(t1 * g + s.a1), t3 = guard(g * t2);
            const double u1 = guard(t3 - (c1 * s.b1 + c2 * s.b2)), u2 = guard(u1 * g + s.b1);
            return States{t2, s.a1, u2, s.b1};
        };
        ASSERT_FALSE(std::isfinite((whiteLeft - (c1 * v.hissLA1 + c2 * v.hissLA2)) * g + v.hissLA1));
        const States left = stages(whiteLeft, {v.hissLA1, v.hissLA2, 0, 0});
        const States right = stages(whiteRight, {v.hissRA1, 0, 0, 0});

        fx.silence(1);
        EXPECT_EQ(v.hissLA1, left.a1);
        EXPECT_EQ(v.hissLA2, left.a2);
        EXPECT_EQ(v.hissLB1, left.b1);
        EXPECT_EQ(v.hissRA1, right.a1);
        EXPECT_EQ(v.hissRB1, right.b1);

        const Stereo out = fx.silence(5200 * 2);
        for (const std::vector<double>* channel : {&out.left, &out.right})
            for (double x : *channel) ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 1);
        for (double s : {v.hissLA1, v.hissLA2, v.hissLB1, v.hissLB2}) EXPECT_TRUE(std::isfinite(s));
    }
}
