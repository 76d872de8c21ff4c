// Surface noise and the gate, measured against what a record's surface should sound like.
#include <gtest/gtest.h>

#include <cmath>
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

// Frequency of the strongest bin of the averaged power spectrum (Hann windows of 8192).
double peakFrequency(const std::vector<double>& s, double rate) {
    const std::size_t n = 8192;
    std::vector<double> power(n / 2);
    for (std::size_t at = 0; at + n <= s.size(); at += n / 2) {
        std::vector<std::complex<double>> frame(n);
        for (std::size_t i = 0; i < n; ++i)
            frame[i] = s[at + i] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / n));
        fft(frame);
        for (std::size_t k = 0; k < n / 2; ++k) power[k] += std::norm(frame[k]);
    }
    // The pops are decaying steps whose energy lies below a few hundred hertz.
    const auto from = static_cast<std::size_t>(400 * n / rate);
    std::size_t best = from;
    for (std::size_t k = from; k < n / 2; ++k)
        if (power[k] > power[best]) best = k;
    return static_cast<double>(best) * rate / n;
}

}  // namespace

TEST(SurfaceNoise, HissResonatesNear1761HzAtEveryRate) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        EffectInstance fx(rate);
        fx.setSlider(TQuenraEffect::kSliderGate, 0);
        fx.setSlider(TQuenraEffect::kSliderDepth, 0);
        Stereo out = fx.silence(static_cast<std::size_t>(4 * rate));
        EXPECT_NEAR(peakFrequency(out.left, rate), 1761, 40) << rate;
        EXPECT_NEAR(peakFrequency(out.right, rate), 1761, 40) << rate;
    }
}

TEST(SurfaceNoise, PopsFireAboutFiveOrTenTimesASecondWithinTheirLevel) {
    struct Case { double speed, rate, level; };
    for (Case c : {Case{0, 5, 0.07}, Case{1, 10, 0.1}}) {
        EffectInstance fx;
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
        EXPECT_NEAR(fired / double(seconds), c.rate, 0.15 * c.rate) << "speed " << c.speed;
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

TEST(NoiseGate, ClosesOverAboutThreeSecondsOnceTheEnvelopeIsBelowMinus96Decibels) {
    EffectInstance fx;
    Stereo loud{std::vector<double>(100, 0.5), std::vector<double>(100, 0.5)};
    fx.process(loud);
    ASSERT_EQ(fx.fx->v.noiseGate, 1.0);
    // The envelope was last below -96 dB at the start, a second ago: the gate holds open
    // until the envelope, released from -6 dB, passes -96 dB again; the clock then stands.
    fx.clock.seconds += 1;
    Stereo one{std::vector<double>(1), std::vector<double>(1)};
    long start = -1, closed = -1;
    for (long i = 0; i < 10 * 44100 && closed < 0; ++i) {
        fx.process(one);
        if (start < 0 && fx.fx->v.noiseGate < 1) start = i;
        if (fx.fx->v.noiseGate == 0) closed = i;
    }
    ASSERT_GE(start, 0);
    ASSERT_GE(closed, 0);
    EXPECT_NEAR(start / 44100.0, (96.0 - 6.0) / 23.04, 0.01);  // 0.5 is -6 dB
    EXPECT_NEAR((closed - start) / 44100.0, 1 / (0.00000336 * 96000), 0.01);
    // Full noise returns at the first audible left sample.
    fx.process(impulse(1, 0, -0.00001));
    EXPECT_EQ(fx.fx->v.noiseGate, 1.0);
}

TEST(NoiseGate, StaysOpenWhileTheEnvelopeWasLastBelowThresholdInAnEarlierSecond) {
    EffectInstance fx;
    Stereo one{std::vector<double>(1), std::vector<double>(1)};
    fx.process(one);  // envelope at -144: the timer takes this second
    fx.process(impulse(1, 0, 0.5));
    fx.clock.seconds += 1;
    // Quiet, but the envelope is still high: the gate holds open.
    for (int i = 0; i < 44100; ++i) fx.process(one);
    EXPECT_EQ(fx.fx->v.noiseGate, 1.0);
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

TEST(Determinism, TwoFreshInstancesGiveIdenticalOutput) {
    Stereo in{std::vector<double>(30000), std::vector<double>(30000)};
    for (std::size_t i = 0; i < in.left.size(); ++i) {
        in.left[i] = 0.3 * std::sin(i * 0.01);
        in.right[i] = 0.3 * std::cos(i * 0.013);
    }
    EffectInstance a, b;
    Stereo outA = a.process(in, 256), outB = b.process(in, 97);
    EXPECT_EQ(outA.left, outB.left);
    EXPECT_EQ(outA.right, outB.right);
    double energy = 0;
    for (std::size_t i = 0; i < in.left.size(); ++i) energy += std::fabs(outA.left[i] - in.left[i]);
    EXPECT_GT(energy, 1.0);  // and the effect really did something
}

TEST(BadInput, NonFiniteSamplesGiveFiniteOutputAndTheNextCleanBlockIsClean) {
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), 1e308, 4.9e-324};
    EffectInstance fx;
    fx.quiet();
    Stereo in{std::vector<double>(2000), std::vector<double>(2000)};
    for (std::size_t i = 0; i < in.left.size(); ++i) in.left[i] = in.right[i] = bad[i % 5];
    Stereo out = fx.process(in);
    for (std::size_t i = 0; i < out.left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
        ASSERT_LE(std::fabs(out.left[i]), 1.0);
    }
    // After the delay has flushed the bad block, the output is the clean input delayed.
    Stereo clean = impulse(3000, 1000, 0.25);
    Stereo a = fx.process(clean);
    for (std::size_t i = 500; i < a.left.size(); ++i)
        ASSERT_EQ(a.left[i], i == 1401 ? 0.25 : 0.0) << i;
}
