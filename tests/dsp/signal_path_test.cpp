// What every way of running the signal path must give alike: the plain delay line of 401
// samples, and input no host should send taken without a trace. Compiled into the DSP's own
// tests and into the unit tests, each with the paths it has (signal_path.h).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "signal_path.h"

namespace {

using Hits = std::vector<std::pair<std::size_t, double>>;

// Index and value of every non-zero sample from `from` on.
Hits nonZero(const std::vector<double>& s, std::size_t from = 0) {
    Hits hits;
    for (std::size_t i = from; i < s.size(); ++i)
        if (s[i] != 0) hits.emplace_back(i, s[i]);
    return hits;
}

class SignalPathCase : public ::testing::TestWithParam<SignalPathKind> {};

// Without depth or noise an impulse comes out exactly 401 samples later, clipped to [-1, 1],
// at whatever rate the host gives.
TEST_P(SignalPathCase, AnImpulseLeavesThe401SampleLineClipped) {
    struct Case { float rate; double value, expected; };
    for (Case c : {Case{44100, 0.5, 0.5}, {48000, 1.5, 1.0}, {96000, -3.0, -1.0}, {22050, 0.25, 0.25}}) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz");
        auto path = GetParam().open(c.rate);
        path->quiet();
        std::vector<double> left(4000), right(4000);
        left[1000] = right[1000] = c.value;
        path->process(left, right, 512);
        EXPECT_EQ(nonZero(left), (Hits{{1401, c.expected}}));
        EXPECT_EQ(nonZero(right), (Hits{{1401, c.expected}}));
    }
}

// NaN, infinities, the largest and the smallest doubles and out-of-range samples, on both
// channels out of step, with the noise and flutter on and without: the output stays finite and
// within [-1, 1], and once the line has passed them a clean impulse comes out exactly as ever.
TEST_P(SignalPathCase, BadSamplesComeOutFiniteAndLeaveNoTrace) {
    const double inf = std::numeric_limits<double>::infinity();
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 1e308, -1e308,
                          std::numeric_limits<double>::denorm_min(), -1e-310, 5.0, -5.0};
    constexpr std::size_t kKinds = sizeof bad / sizeof bad[0];
    for (bool noisy : {true, false}) {
        SCOPED_TRACE(noisy ? "noise and flutter on" : "the plain line");
        auto path = GetParam().open(44100);
        if (!noisy) path->quiet();
        std::vector<double> left(10240), right(10240);
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = bad[i % kKinds];
            right[i] = bad[(i + 3) % kKinds];
        }
        path->process(left, right, 100);
        for (const std::vector<double>* channel : {&left, &right})
            for (std::size_t i = 0; i < channel->size(); ++i)
                ASSERT_TRUE(std::isfinite((*channel)[i]) && std::fabs((*channel)[i]) <= 1) << i << ": " << (*channel)[i];

        path->quiet();
        std::vector<double> cleanLeft(3000), cleanRight(3000);
        cleanLeft[1000] = cleanRight[1000] = 0.25;
        path->process(cleanLeft, cleanRight, 512);
        EXPECT_EQ(nonZero(cleanLeft, 500), (Hits{{1401, 0.25}}));
        EXPECT_EQ(nonZero(cleanRight, 500), (Hits{{1401, 0.25}}));
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, SignalPathCase, ::testing::ValuesIn(signalPaths()),
                         [](const ::testing::TestParamInfo<SignalPathKind>& kind) { return std::string(kind.param.name); });

}  // namespace
