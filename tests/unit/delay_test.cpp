// The flutter delay line, measured from the audio that comes out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include "effect_fixture.h"

namespace {

// Index and value of every non-zero sample.
std::vector<std::pair<std::size_t, double>> nonZero(const std::vector<double>& s) {
    // The comparison with zero is exact, so the tiniest residue counts as a hit; one expected pair
    // therefore also proves all other samples silent.
    std::vector<std::pair<std::size_t, double>> hits;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] != 0) hits.emplace_back(i, s[i]);
    return hits;
}

using Hits = std::vector<std::pair<std::size_t, double>>;

}  // namespace

TEST(FlutterDelay, HostIsToldTheDelayOfTheLine) {
    EffectInstance fx;
    EXPECT_EQ(fx.effect->initialDelay, TQuenraEffect::kBaseDelay);
    // Pins the number itself, because other tests here write 1401 and 401 as literals that would
    // not follow a change of the constant.
    EXPECT_EQ(TQuenraEffect::kBaseDelay, 401);
}

TEST(FlutterDelay, ProcessingBeforeAnyResumeIsSilent) {
    EffectInstance fx(44100, false);
    // The impulse only supplies buffers of 2000 samples; the loop below fills them with a sine, so
    // a silent output cannot come from a silent input.
    Stereo in = impulse(2000, 3, 0.9);
    for (std::size_t i = 0; i < in.left.size(); ++i) in.left[i] = in.right[i] = std::sin(i * 0.1);
    Stereo out = fx.process(in);
    EXPECT_TRUE(nonZero(out.left).empty());
    EXPECT_TRUE(nonZero(out.right).empty());
}

// A ramp goes through the cubic read unchanged in shape, so the delay of every output sample
// can be read back from its value.
struct MeasuredDelays {
    std::vector<double> left, right;
};

MeasuredDelays measureDelays(EffectInstance& fx, double seconds, float rate) {
    // Keeps the ramp clear of the clipping at 1.0: ten seconds at 44100 Hz end at 441000 * 1e-6 =
    // 0.441. Much beyond 22 seconds it would clip and give false delays.
    const double slope = 1e-6;
    auto frames = static_cast<std::size_t>(seconds * rate);
    Stereo in{std::vector<double>(frames), std::vector<double>(frames)};
    for (std::size_t i = 0; i < frames; ++i) in.left[i] = in.right[i] = slope * static_cast<double>(i);
    Stereo out = fx.process(in);
    MeasuredDelays d;
    // The line first plays what it held before this ramp: silence, or the previous ramp's tail
    // when an instance is measured twice. 2000 samples are well past the longest delay expected,
    // about 466.
    for (std::size_t i = 2000; i < frames; ++i) {
        // The output is slope * (i - delay). At i = 5000 an output of 0.004599 stands for 4599,
        // hence a delay of 401.
        d.left.push_back(static_cast<double>(i) - out.left[i] / slope);
        d.right.push_back(static_cast<double>(i) - out.right[i] / slope);
    }
    return d;
}

// The two lines sit at different addresses, so their fractional read positions round apart
// by a few ulps; the curves themselves are identical.
void expectSameDelays(const MeasuredDelays& d) {
    // A failed ASSERT leaves only this helper, so the calling test goes on; it does stop the loop
    // below at the first differing sample.
    ASSERT_EQ(d.left.size(), d.right.size());
    for (std::size_t i = 0; i < d.left.size(); ++i) ASSERT_NEAR(d.left[i], d.right[i], 1e-6) << i;
}

TEST(FlutterDelay, DefaultDepthSwingsTheDelayAboutSixtyFiveSamplesAround401) {
    EffectInstance fx;
    fx.setSlider(TQuenraEffect::kSliderVolume, 0);
    MeasuredDelays d = measureDelays(fx, 10, 44100);
    auto [lo, hi] = std::minmax_element(d.left.begin(), d.left.end());
    // The delay must stay within 335.57 and 466.43. The 0.85 bounds below also demand that it
    // passes 456.6 and 345.4 within the ten seconds, so a delay that hardly moves fails.
    const double swing = std::pow(0.83, 9) * 350;  // 65.43 samples
    EXPECT_LE(*hi, 401 + swing + 0.01);
    EXPECT_GE(*lo, 401 - swing - 0.01);
    EXPECT_GT(*hi, 401 + 0.85 * swing);
    EXPECT_LT(*lo, 401 - 0.85 * swing);
    expectSameDelays(d);  // linked by default
}

TEST(FlutterDelay, UnlinkedCurvesRunInLockstepUntilTheLinkHasHeldOneBack) {
    {
        EffectInstance fx;
        fx.setSlider(TQuenraEffect::kSliderVolume, 0);
        fx.setSlider(TQuenraEffect::kSliderLink, 0);
        expectSameDelays(measureDelays(fx, 3, 44100));
    }
    EffectInstance fx;
    fx.setSlider(TQuenraEffect::kSliderVolume, 0);
    // The result is thrown away; the call only advances the left generator for a second, which
    // puts the two out of step before the link is released.
    measureDelays(fx, 1, 44100);  // linked: the right generator stands still
    fx.setSlider(TQuenraEffect::kSliderLink, 0);
    MeasuredDelays d = measureDelays(fx, 3, 44100);
    double largest = 0;
    for (std::size_t i = 0; i < d.left.size(); ++i) largest = std::max(largest, std::fabs(d.left[i] - d.right[i]));
    EXPECT_GT(largest, 5.0);
}

TEST(FlutterCurve, NewPointsComeEvery0_20846SecondsAtAnyRate) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        EffectInstance fx(rate);
        fx.quiet();
        std::vector<std::size_t> points;
        // This start value makes the first sample count as a point although no interval ends
        // there. The mean below therefore starts at points[1] and divides by the size - 2
        // intervals that remain.
        double lastAngle = -1;
        auto frames = static_cast<std::size_t>(12 * rate);
        Stereo one{std::vector<double>(1), std::vector<double>(1)};
        for (std::size_t i = 0; i < frames; ++i) {
            fx.process(one);
            if (fx.fx->v.curveGenLeft.angle != lastAngle) {
                points.push_back(i);
                lastAngle = fx.fx->v.curveGenLeft.angle;
            }
        }
        ASSERT_GT(points.size(), 50u);
        double mean = static_cast<double>(points.back() - points[1]) / static_cast<double>(points.size() - 2) / rate;
        // 0.48 / ln 10 is 0.20846 seconds, or about 57 points in 12 seconds. Single intervals are
        // whole samples, so only a mean can meet this tolerance, which is less than one sample at
        // 44100 Hz.
        EXPECT_NEAR(mean, 0.48 / std::log(10.0), 2e-5) << rate;
    }
}

TEST(FlutterCurve, OneTurnLastsAboutAsLongAsOneTurnOfTheRecord) {
    struct Case { double speed, period; };
    // Speed 0 stands for 33 1/3 rpm and 1 for 45 rpm, whose turns last 1.8 and 1.333 seconds; the
    // curve's periods lie close to these.
    for (Case c : {Case{0, 1.7992}, Case{1, 1.3311}}) {
        EffectInstance fx;
        fx.quiet();
        fx.setSlider(TQuenraEffect::kSliderSpeed, c.speed);
        // Time between the curve's positive crests, averaged over a minute.
        std::vector<double> curve;
        Stereo one{std::vector<double>(1), std::vector<double>(1)};
        for (int i = 0; i < 60 * 44100; ++i) {
            fx.process(one);
            curve.push_back(fx.fx->v.curveLeft);
        }
        std::vector<std::size_t> crests;
        // With >= on the left and > on the right a flat top counts once, at its last sample. The
        // 0.05 floor leaves out small bumps near zero.
        for (std::size_t i = 1; i + 1 < curve.size(); ++i)
            if (curve[i] > 0.05 && curve[i] >= curve[i - 1] && curve[i] > curve[i + 1]) crests.push_back(i);
        ASSERT_GT(crests.size(), 20u);
        double period = static_cast<double>(crests.back() - crests.front()) / static_cast<double>(crests.size() - 1) / 44100;
        EXPECT_NEAR(period, c.period, 0.02 * c.period) << "speed " << c.speed;
    }
}

TEST(FlutterCurve, AnUndefinedSpeedFreezesTheCurve) {
    EffectInstance fx;
    fx.quiet();
    fx.silence(30000);
    fx.setSlider(TQuenraEffect::kSliderSpeed, 0.5);
    const double frozen = fx.fx->v.curveLeft;
    // This is a copy, so it keeps the old phase while the effect runs on. The next 20000 samples
    // last about 0.45 seconds, in which a running generator would reach new points.
    const auto generator = fx.fx->v.curveGenLeft;
    fx.silence(20000);
    EXPECT_EQ(fx.fx->v.curveLeft, frozen);
    EXPECT_EQ(fx.fx->v.curveGenLeft.phase, generator.phase);
}

// The curve takes at most one new point per sample, so it stays within its points' bounds
// at any rate. At 3 Hz a point would last less than a sample; after a while at 3 Hz and a
// resume at 44.1 kHz, silence with the noise off must still come out as silence. (A curve run
// away reads the delay line far outside its ring, mostly where nothing was written; at 45 rpm
// with a depth of 1 some reads land on the flutter history, whose cells it has filled with
// huge values.)
TEST(FlutterCurve, StaysBoundedWhereAPointWouldLastLessThanASample) {
    struct Case { double speed, depth; std::size_t lowFrames; };
    const double bound = std::pow(0.83, 9);
    for (Case c : {Case{0, 350, 1000}, Case{1, 1, 3000}})
        for (Entries entries : kBothEntries) {
            SCOPED_TRACE(::testing::Message() << nameOf(entries) << ", speed " << c.speed << ", depth " << c.depth);
            EffectInstance fx(3.0f, true, entries);
            fx.setSlider(TQuenraEffect::kSliderVolume, 0);
            fx.setSlider(TQuenraEffect::kSliderSpeed, c.speed);
            fx.setSlider(TQuenraEffect::kSliderDepth, c.depth);
            const Stereo low = fx.silence(c.lowFrames);
            EXPECT_LE(std::fabs(fx.fx->v.curveLeft), bound);
            fx.suspend();
            fx.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
            fx.resume();
            const Stereo high = fx.silence(44100);
            EXPECT_LE(std::fabs(fx.fx->v.curveLeft), bound);
            EXPECT_TRUE(nonZero(low.left).empty() && nonZero(low.right).empty()) << "at 3 Hz";
            const Hits heard = nonZero(high.left);
            EXPECT_TRUE(heard.empty() && nonZero(high.right).empty())
                << "at 44.1 kHz: " << heard.size() << " samples on the left, the first " << (heard.empty() ? 0 : heard.front().second)
                << " at " << (heard.empty() ? 0 : heard.front().first);
        }
}

// Where the effect's variables of two instances that did the same differ, as offsets in doubles
// from the start, each with the two values there. Every byte counts but the rings' cell
// addresses (each instance's own memory space) and the padding after a ring's count of wraps;
// the swept hiss stage's states need only agree to within 1e-13 of their size.
std::vector<std::string> differences(const TQuenraEffect::Variables& a, const TQuenraEffect::Variables& b) {
    using V = TQuenraEffect::Variables;
    static_assert(sizeof(V) % sizeof(double) == 0);
    const auto* pa = reinterpret_cast<const unsigned char*>(&a);
    const auto* pb = reinterpret_cast<const unsigned char*>(&b);
    std::vector<bool> compared(sizeof(V), true);
    auto skip = [&](const void* from, const void* to) {
        for (auto at = static_cast<const unsigned char*>(from) - pa; at < static_cast<const unsigned char*>(to) - pa; ++at)
            compared[static_cast<std::size_t>(at)] = false;
    };
    for (auto ring : {&V::spare1, &V::spare2, &V::historyLeft, &V::historyRight, &V::delayLeft, &V::delayRight,
                      &V::flutterHistoryLeft, &V::spare8, &V::flutterHistoryRight}) {
        const TQuenraEffect::Ring& r = a.*ring;
        skip(&r.cells, &r.cells + 1);
        skip(&r.written.wraps + 1, &r.written + 1);
    }
    std::vector<std::string> found;
    auto describe = [&found](std::size_t word, double x, double y) {
        std::ostringstream s;
        s.precision(17);
        s << "double " << word << ": " << x << " and " << y;
        found.push_back(s.str());
    };
    for (auto swept : {&V::hissLB1, &V::hissLB2, &V::hissRB1, &V::hissRB2}) {
        skip(&(a.*swept), &(a.*swept) + 1);
        if (!(std::fabs(a.*swept - b.*swept) <= 1e-13 * std::fabs(a.*swept)))
            describe(static_cast<std::size_t>(&(a.*swept) - reinterpret_cast<const double*>(&a)), a.*swept, b.*swept);
    }
    for (std::size_t word = 0; word < sizeof(V) / sizeof(double); ++word) {
        bool same = true;
        for (std::size_t i = word * sizeof(double); i < (word + 1) * sizeof(double); ++i)
            if (compared[i] && pa[i] != pb[i]) same = false;
        if (same) continue;
        double x, y;
        std::memcpy(&x, pa + word * sizeof(double), sizeof x);
        std::memcpy(&y, pb + word * sizeof(double), sizeof y);
        describe(word, x, y);
    }
    return found;
}

// A plain block drops the guards that cannot act, counts its clock and ring places in integers
// and works the swept coefficients out a run of samples ahead; the loop that keeps every guard
// (alwaysChecked) must hear and leave the same, through the entries the module ships. Only
// the swept stage's sine may differ in its last bits (the plain loop turns it two steps at a
// time, the guarded loop one), and with it that stage's states; the output rounds that away
// far below 1e-12. Blocks shorter than, as long as and longer
// than the run of 64, and one of a single frame.
TEST(AudioPath, PlainBlocksMatchTheLoopThatKeepsEveryGuard) {
    struct Setting { float rate; double speed, link, gate, depth, noise; };
    const Setting settings[] = {{44100, 0, 1, 1, 350, 1}, {48000, 1, 0, 0, 1000, 10},
                                {8000, 0, 0, 1, 350, 1}, {22050, 1, 1, 0, 350, 1}};
    for (const Setting& c : settings)
        for (int block : {1, 3, 63, 64, 65, 4097})
            for (bool singlePrecision : {false, true}) {
                SCOPED_TRACE(::testing::Message() << c.rate << " Hz, speed " << c.speed << ", link " << c.link
                                                  << ", gate " << c.gate << ", blocks of " << block
                                                  << (singlePrecision ? ", float" : ", double"));
                EffectInstance plain(c.rate), checked(c.rate);
                checked.fx->alwaysChecked = true;
                for (EffectInstance* fx : {&plain, &checked}) {
                    fx->startNoiseAt(20241113);
                    fx->setSlider(TQuenraEffect::kSliderSpeed, c.speed);
                    fx->setSlider(TQuenraEffect::kSliderLink, c.link);
                    fx->setSlider(TQuenraEffect::kSliderGate, c.gate);
                    fx->setSlider(TQuenraEffect::kSliderDepth, c.depth);
                    fx->setSlider(TQuenraEffect::kSliderVolume, c.noise);
                }
                // A quiet tone, six seconds of silence and another tone: the gate opens, closes
                // and opens again.
                const auto frames = static_cast<std::size_t>(c.rate * 7.5);
                Stereo in{std::vector<double>(frames), std::vector<double>(frames)};
                for (std::size_t i = 0; i < frames; ++i) {
                    const double t = static_cast<double>(i) / c.rate;
                    if (t < 1 || t > 7) {
                        in.left[i] = 1e-3 * std::sin(2 * M_PI * 440 * t);
                        in.right[i] = 0.3 * std::sin(2 * M_PI * 330 * t);
                    }
                }
                const Stereo a = plain.process(in, block, singlePrecision);
                const Stereo b = checked.process(in, block, singlePrecision);
                double apart = 0;
                for (std::size_t i = 0; i < frames; ++i)
                    apart = std::max({apart, std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i])});
                EXPECT_LE(apart, 1e-12);
                EXPECT_EQ(differences(plain.fx->v, checked.fx->v), std::vector<std::string>{});
                EXPECT_EQ(plain.fx->rng.state(), checked.fx->rng.state());
            }
}
