// The noise as a user hears it through the built module: renders that repeat whatever the wall
// clock does, instances whose noise is their own, and a hiss that stays finite at any rate.
// Renders that must repeat run as the first instance of a fresh process (fresh_process.h).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <utility>

#include "fresh_process.h"
#include "module_fixture.h"

namespace velmora_test {
namespace {

constexpr int kGateParameter = 4;
constexpr double kPi = 3.141592653589793;

// One instance as a host's track drives it: started like a host, then fed in float blocks.
class Track {
public:
    Track(float rate, const std::vector<std::pair<std::int32_t, float>>& parameters) : rate_(rate) {
        const vsthost::Module& module = velmoraModule();
        if (!module.loaded()) throw std::runtime_error(module.error());
        host_.setSampleRate(rate);
        host_.setBlockSize(kBlockSize);
        std::string error;
        plugin_ = vsthost::Plugin::create(module, host_, &error);
        if (!plugin_) throw std::runtime_error(error);
        plugin_->setSampleRate(rate);
        plugin_->setBlockSize(kBlockSize);
        plugin_->open();
        plugin_->resume();
        for (const auto& [index, value] : parameters) plugin_->setParameter(index, value);
    }

    // Frames of `in` (the same on both channels) from `first`, in blocks; the outputs appended.
    void run(const std::vector<float>& in, std::size_t first, std::size_t frames) {
        vsthost::ChannelBuffers<float> inputs(2, kBlockSize), outputs(2, kBlockSize);
        for (std::size_t at = first; at < first + frames; at += kBlockSize) {
            const auto n = static_cast<std::int32_t>(std::min<std::size_t>(kBlockSize, first + frames - at));
            for (std::int32_t i = 0; i < n; ++i) inputs.channel(0)[i] = inputs.channel(1)[i] = in[at + i];
            plugin_->processReplacing(inputs.pointers(), outputs.pointers(), n);
            left.insert(left.end(), outputs.channel(0), outputs.channel(0) + n);
            right.insert(right.end(), outputs.channel(1), outputs.channel(1) + n);
        }
    }
    void silence(double seconds) {
        const std::vector<float> quiet(static_cast<std::size_t>(seconds * rate_));
        run(quiet, 0, quiet.size());
    }

    std::vector<float> left, right;

private:
    float rate_;
    vsthost::Host host_;
    std::unique_ptr<vsthost::Plugin> plugin_;
};

std::vector<float> joined(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

double rms(const std::vector<float>& s, std::size_t first, std::size_t last) {
    double e = 0;
    for (std::size_t i = first; i < last; ++i) e += double(s[i]) * s[i];
    return std::sqrt(e / double(last - first));
}

// ---------------------------------------------------------------------------------------------
// The gate counts audio, not the wall clock

// 0.3 s of a -6 dBFS tone, then 7 s of silence, defaults (gate on).
constexpr double kToneSeconds = 0.3, kQuietSeconds = 7.0;
// Where the paused render stops for a while: just after the tone, where a wall-clock second
// ticking or not used to decide whether the noise held.
constexpr std::size_t kPauseAt = static_cast<std::size_t>(0.35 * kSampleRate);

std::vector<float> gatedInput() {
    std::vector<float> in(static_cast<std::size_t>((kToneSeconds + kQuietSeconds) * kSampleRate));
    for (std::size_t i = 0; i < static_cast<std::size_t>(kToneSeconds * kSampleRate); ++i)
        in[i] = static_cast<float>(0.5 * std::sin(2 * kPi * 1000 * double(i) / kSampleRate));
    return in;
}

std::vector<float> gatedRender(bool pause) {
    const std::vector<float> in = gatedInput();
    Track t(kSampleRate, {});
    t.run(in, 0, kPauseAt);
    if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    t.run(in, kPauseAt, in.size() - kPauseAt);
    return joined(t.left, t.right);
}

const ScenarioRegistration straight("gated-straight", [] { return gatedRender(false); });
const ScenarioRegistration paused("gated-paused", [] { return gatedRender(true); });

TEST(GateTime, AnExportEqualsTheSameRenderWithAPauseInIt) {
    const FreshRender a = renderInFreshProcess("gated-straight", "1");
    const FreshRender b = renderInFreshProcess("gated-paused", "1");
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_TRUE(b.ok) << b.error;
    ASSERT_EQ(a.samples.size(), b.samples.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.samples.size(); ++i) differing += a.samples[i] != b.samples[i];
    EXPECT_EQ(differing, 0u) << "of " << a.samples.size() << " samples";
    // Not two silences: at 1 s of audio a new second begins and the noise holds at full level
    // until the envelope, released from the tone's -6 dB, passes -96 dB about 3.9 s later.
    const auto at = [](double seconds) { return static_cast<std::size_t>(seconds * kSampleRate); };
    EXPECT_GT(rms(a.samples, at(1.5), at(4.0)), 0.004);
}

// ---------------------------------------------------------------------------------------------
// Noise of its own in every instance

// Two tracks in one process, silent input, gate off: each one's left output, 20 s.
constexpr double kTwoTrackSeconds = 20;
const ScenarioRegistration twoTracks("two-tracks", [] {
    Track a(kSampleRate, {{kGateParameter, 0.0f}}), b(kSampleRate, {{kGateParameter, 0.0f}});
    const std::vector<float> quiet(kBlockSize);
    const auto blocks = static_cast<std::size_t>(kTwoTrackSeconds * kSampleRate / kBlockSize);
    for (std::size_t i = 0; i < blocks; ++i) {  // block by block, as a host runs its tracks
        a.run(quiet, 0, kBlockSize);
        b.run(quiet, 0, kBlockSize);
    }
    return joined(a.left, b.left);
});

// Pearson correlation of a[t] and b[t + lag] over t in [first, last) where both exist.
double correlation(const float* a, const float* b, long n, long first, long last, long lag) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    long count = 0;
    for (long t = first; t < last; ++t) {
        if (t + lag < 0 || t + lag >= n) continue;
        const double x = a[t], y = b[t + lag];
        sa += x;
        sb += y;
        saa += x * x;
        sbb += y * y;
        sab += x * y;
        ++count;
    }
    const double ma = sa / count, mb = sb / count;
    return (sab / count - ma * mb) / std::sqrt((saa / count - ma * ma) * (sbb / count - mb * mb));
}

TEST(OwnNoise, TwoInstancesInOneProcessAreUncorrelated) {
    const FreshRender r = renderInFreshProcess("two-tracks", "1");
    ASSERT_TRUE(r.ok) << r.error;
    const long n = static_cast<long>(r.samples.size() / 2);
    const float* a = r.samples.data();
    const float* b = a + n;
    EXPECT_GT(rms(r.samples, 0, static_cast<std::size_t>(n)), 0.004);
    std::string report = "correlation by lag:";
    for (long lag : {0L, 1L, -1L, 1000L, -1000L, 22050L, -22050L, 44100L, -44100L}) {
        // The last 18 s of the 20.
        const double c = correlation(a, b, n, n - static_cast<long>(18 * kSampleRate), n, lag);
        report += " " + std::to_string(lag) + ": " + std::to_string(c);
        EXPECT_LT(std::fabs(c), 0.05) << "lag " << lag;
    }
    std::printf("%s\n", report.c_str());
}

// The first instance of a process: 0.25 s of its noise, silent input, gate off.
const ScenarioRegistration firstNoise("first-instance-noise", [] {
    Track t(kSampleRate, {{kGateParameter, 0.0f}});
    t.silence(0.25);
    return joined(t.left, t.right);
});

TEST(OwnNoise, ProcessesDifferUnlessVelmoraSeedMakesThemAlike) {
    struct Case {
        const char* name;
        std::optional<std::string> first, second;
        bool alike;
    };
    const Case cases[] = {
        {"no seed", std::nullopt, std::nullopt, false},
        {"the same seed", "1", "1", true},
        {"the same number written otherwise", "42", "+0042", true},
        {"other seeds", "1", "2", false},
        {"a seed that is no number is ignored", "12abc", "12abc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FreshRender a = renderInFreshProcess("first-instance-noise", c.first);
        const FreshRender b = renderInFreshProcess("first-instance-noise", c.second);
        ASSERT_TRUE(a.ok) << a.error;
        ASSERT_TRUE(b.ok) << b.error;
        EXPECT_GT(rms(a.samples, 0, a.samples.size()), 0.001);
        EXPECT_EQ(a.samples == b.samples, c.alike);
    }
}

// ---------------------------------------------------------------------------------------------
// The hiss at rates where its stages would be unstable

// Below about 5127.6 Hz the hiss is silent and only the pops remain; just above, it is loud,
// as its arithmetic makes it there, but finite and within full scale.
TEST(HissStability, SilentBelowTheBoundaryLoudButFiniteAbove) {
    struct Case {
        float rate;
        double lowRms, highRms;
    };
    for (const Case& c : {Case{5000, 0, 0.005}, Case{5300, 0.5, 1}}) {
        SCOPED_TRACE(c.rate);
        Track t(c.rate, {{kGateParameter, 0.0f}});
        t.silence(2);
        for (const auto* channel : {&t.left, &t.right}) {
            for (float x : *channel) ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 1);
            const double level = rms(*channel, 0, channel->size());
            EXPECT_GE(level, c.lowRms);
            EXPECT_LE(level, c.highRms);
        }
    }
}

}  // namespace
}  // namespace velmora_test
