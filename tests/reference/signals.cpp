/*
 * Lays out a seeded list of passages for each channel when a signal is built, then plays both
 * lists frame by frame as sine tones, silence or injected extreme values. One generator state
 * serves the layout and the later injection of bad samples, so the order of the draws is part of
 * the signal. The frame counter is shared too: each frame takes one sample from each channel
 * before it advances, and it carries over between fills.
 */
#include "signals.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace velmora_reference {

namespace {

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

TestSignal::TestSignal(Plan plan, std::uint32_t seed, double sampleRate, double seconds)
    : plan_(plan),
      state_(0x9E3779B97F4A7C15ull * (seed + 1)),
      rate_(sampleRate),
      frames_(static_cast<std::int64_t>(std::llround(seconds * sampleRate))) {
    // Left goes first because both layouts draw from the same generator; swapping them would
    // change the signals of every seed.
    layOut(left_, true);
    layOut(right_, false);
}

// splitmix64, scaled to [0, 1).
double TestSignal::uniform() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 53 bits over 2^53 stay below 1, so scaling by a table's size never gives an index
    // past its end.
    return static_cast<double>(z >> 11) / 9007199254740992.0;
}

void TestSignal::layOut(Channel& channel, bool left) {
    // Each step: seconds from..to, amplitude from..to (0 = silence).
    struct Step {
        double shortest, longest, quietest, loudest;
    };
    // The gate follows the left input only: its quiet passages let the envelope fall below
    // -96 dB within seconds; the right channel's passages test the clip.
    static const Step kShortLeft[] = {{0.2, 0.4, 0, 0}, {0.4, 0.8, 2e-4, 5e-4}, {1e9, 1e9, 0, 0}};
    static const Step kShortRight[] = {
        {0.5, 0.9, 0.2, 0.5}, {0.2, 0.4, 1.2, 1.6}, {0.3, 0.6, 0, 0}, {1e9, 1e9, 0.1, 0.3}};
    // Silences of 8 s and more outlast the envelope's fall from a loud passage (about 4 s)
    // plus the gate's fade (about 3.1 s).
    static const Step kLongLeft[] = {{1.5, 4, 0.3, 0.7},  {8.5, 11, 0, 0}, {1, 2, 1e-3, 1e-2},
                                     {6, 9, 0, 0},        {0.5, 1, 1.2, 1.6}, {8.5, 10, 0, 0}};
    static const Step kLongRight[] = {{2, 5, 0.1, 0.5}, {1, 3, 0, 0}, {0.3, 0.8, 1.1, 1.5}, {2, 4, 0, 0}};
    static const Step kBurstsLeft[] = {{1.2, 2.6, 0, 0}, {0.1, 0.9, 1e-3, 1e-2}};

    // Hostile and Huge share the Short tables, as does the right channel of Bursts.
    const Step* steps;
    std::size_t count;
    if (plan_ == Plan::Long) {
        steps = left ? kLongLeft : kLongRight;
        count = left ? std::size(kLongLeft) : std::size(kLongRight);
    } else if (plan_ == Plan::Bursts && left) {
        steps = kBurstsLeft;
        count = std::size(kBurstsLeft);
    } else {
        steps = left ? kShortLeft : kShortRight;
        count = left ? std::size(kShortLeft) : std::size(kShortRight);
    }
    std::int64_t at = 0;
    for (std::size_t i = 0; at < frames_; i = (i + 1) % count) {
        const Step& s = steps[i];
        const double seconds = s.shortest + (s.longest - s.shortest) * uniform();
        const double amplitude = s.quietest + (s.loudest - s.quietest) * uniform();
        // Spread evenly by ratio: a draw of 0.5 gives about 502 Hz.
        const double hz = 60 * std::pow(70.0, uniform());  // 60 Hz to 4.2 kHz
        // The cap makes a step of 1e9 seconds last to the end of the signal, so its table does not
        // start over.
        const double length = std::min(seconds * rate_, static_cast<double>(frames_));
        // At least one frame, so that the loop always advances.
        at += std::max<std::int64_t>(1, static_cast<std::int64_t>(length));
        channel.passages.push_back(Passage{at, amplitude, hz, 0});
    }
}

double TestSignal::sample(Channel& channel) {
    // The last passage has no successor and simply continues past its end.
    while (channel.current + 1 < channel.passages.size() && at_ >= channel.passages[channel.current].end)
        ++channel.current;
    Passage& p = channel.passages[channel.current];
    if (p.amplitude == 0) return 0;
    const double x = p.amplitude * (0.8 * std::sin(p.phase) + 0.2 * std::sin(2.01 * p.phase));
    p.phase += kTwoPi * p.hz / rate_;
    // A hundred turns are 201 whole turns of the 2.01 partial, so neither sine jumps; taking off a
    // single turn would shift the partial by a hundredth of a turn.
    if (p.phase > kTwoPi * 100) p.phase -= kTwoPi * 100;
    return x;
}

void TestSignal::fill(double* left, double* right, std::int32_t count) {
    static const double kBad[] = {std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), 1e30, -1e30, 1e-310};
    // Sizes and signs by frame, over a cycle of three on the left and of five on the right.
    static const double kHugeLeft[] = {1.7e308, -1.7e308, 1e300};
    static const double kHugeRight[] = {1e300, -1e300, 1.7e308, 1.7e308, -1.7e308};
    const auto hugeFrames = static_cast<std::int64_t>(0.25 * rate_);
    for (std::int32_t i = 0; i < count; ++i, ++at_) {
        left[i] = sample(left_);
        right[i] = sample(right_);
        // The tones were sampled first, so their phases keep running beneath the overwritten
        // frames.
        if (plan_ == Plan::Huge && at_ < hugeFrames) {
            left[i] = kHugeLeft[at_ % 3];
            right[i] = kHugeRight[at_ % 5];
        }
        // Only Hostile draws here, once per frame and twice more on a hit, for the value and the
        // channel.
        if (plan_ == Plan::Hostile && uniform() < 1.0 / 4000) {
            const double bad = kBad[static_cast<std::size_t>(uniform() * std::size(kBad))];
            (uniform() < 0.5 ? left[i] : right[i]) = bad;
        }
    }
}

}  // namespace velmora_reference
