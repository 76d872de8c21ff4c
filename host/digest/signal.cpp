/*
 * Produces the two input channels sample by sample from a frame counter, a phase accumulator per
 * channel and a seeded random sequence. The constructor lays out each channel as a list of tones
 * and silences; fill then asks for one sample per channel, left first, and for some kinds
 * overwrites it with extreme values. All state carries over between calls, so the signal does not
 * depend on how it is cut into blocks. The order of the random draws is part of the signal: one
 * draw more or less changes what follows.
 */
#include "signal.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace velmora_digest {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kLargest = std::numeric_limits<double>::max();
// Longer than any render.
constexpr double kForever = 1e9;

// sin(2 pi x) for x = phase / 2^32: the turn folded into a quarter around 0, then the Taylor
// series to the 15th power (within 3e-12), by multiplies and adds alone.
double sineOfTurn(std::uint32_t phase) {
    // Folding uses the sine's symmetry about the quarter turns. A phase of 0x60000000 is 0.375
    // turns, which becomes 0.125 and gives about 0.7071, the same sine.
    double t = static_cast<double>(phase) / 4294967296.0;
    if (t >= 0.5) t -= 1;
    if (t > 0.25)
        t = 0.5 - t;
    else if (t < -0.25)
        t = -0.5 - t;
    const double x = t * kTwoPi, x2 = x * x;
    // Evaluated from the highest term, -1/15!, down to 1. That yields sin(x)/x, so the final
    // multiplication by x completes it.
    double p = -1.0 / 1307674368000.0;
    p = p * x2 + 1.0 / 6227020800.0;
    p = p * x2 - 1.0 / 39916800.0;
    p = p * x2 + 1.0 / 362880.0;
    p = p * x2 - 1.0 / 5040.0;
    p = p * x2 + 1.0 / 120.0;
    p = p * x2 - 1.0 / 6.0;
    p = p * x2 + 1.0;
    return x * p;
}

// The phase step of a tone, in 2^-32 turns per sample (floor and rounding are exact).
std::uint32_t stepOf(double hz, double rate) {
    // Whole turns per sample are dropped. 12000 Hz at a rate of 48000 is a quarter turn, a step of
    // 1073741824. The mask turns a fraction that rounds up to 2^32 into 0.
    const double turns = hz / rate;
    const double fraction = turns - std::floor(turns);
    return static_cast<std::uint32_t>(std::llround(fraction * 4294967296.0) & 0xFFFFFFFFll);
}

}  // namespace

// Adding 1 keeps seed 0 from starting at state 0; the product wraps modulo 2^64.
Signal::Signal(const Input& input, double sampleRate)
    : input_(input), rate_(sampleRate), state_(0x9E3779B97F4A7C15ull * (input.seed + 1)) {
    using K = Input::Kind;
    const double a = input.level;
    switch (input.kind) {
        // These kinds are computed from the frame counter or the random sequence and need no
        // passages.
        case K::Silence:
        case K::Impulses:
        case K::Pulses401:
        case K::Noise:
            break;
        case K::Passages:
        case K::NanInf:
        case K::Huge:
        case K::Hostile:
            // Silence for 0.3 s, a faint tone for 0.6 s, then silence that outlasts the render, so
            // the list does not repeat. The three kinds with extreme values use this as the signal
            // underneath.
            plan(left_, {{0.3, 0, 0}, {0.6, 3e-4, 440}, {kForever, 0, 0}});
            plan(right_, {{0.7, 0.35, 1000}, {0.3, 1.4, 220}, {0.45, 0, 0}, {kForever, 0.2, 3000}});
            break;
        // The lists last 30.7 s on the left and 8.5 s on the right and repeat separately, so the
        // channels keep shifting against each other.
        case K::LongPassages:
            plan(left_,
                 {{2.5, 0.5, 330}, {9.5, 0, 0}, {1.5, 5e-3, 2000}, {7.5, 0, 0}, {0.7, 1.4, 150}, {9, 0, 0}});
            plan(right_, {{3, 0.3, 500}, {2, 0, 0}, {0.5, 1.3, 90}, {3, 0, 0}});
            break;
        case K::Bursts:
            plan(left_, {{1.8, 0, 0}, {0.5, 5e-3, 700}});
            plan(right_, {{1, 0.2, 400}, {1, 0, 0}});
            break;
        case K::ToneThenSilence:
            plan(left_, {{2, 0.3, 550}, {kForever, 0, 0}});
            plan(right_, {{2, 0.3, 770}, {kForever, 0, 0}});
            break;
        case K::Levels: {
            const double levels[] = {1e-7, 1e-6, 1.2e-6, 1e-4, 1e-2, 0.5, 1.0};
            const std::size_t n = std::size(levels);
            // Each call appends one passage. The left climbs through the levels while the right
            // descends: 1e-7 plays against 1.0 first, and the pair starts again after 4.2 s.
            for (std::size_t i = 0; i < n; ++i) {
                plan(left_, {{0.6, levels[i], 440}});
                plan(right_, {{0.6, levels[n - 1 - i], 660}});
            }
            break;
        }
        case K::Sine:
            plan(left_, {{kForever, a, 441}});
            plan(right_, {{kForever, a, 1234}});
            break;
        case K::Square:
            plan(left_, {{kForever, 1, 100}});
            plan(right_, {{kForever, 1, 37}});
            break;
        case K::Denormals:
            plan(left_, {{2, 0, 0}, {kForever, 0.1, 300}});
            plan(right_, {{2, 0, 0}, {kForever, 0.1, 450}});
            break;
    }
    // Loads the first passage by hand. With left still 0, the first call of tone would move on at
    // once and begin with the second passage.
    for (Channel* c : {&left_, &right_})
        if (!c->passages.empty()) {
            c->left = c->passages[0].frames;
            c->step = stepOf(c->passages[0].hz, rate_);
        }
}

void Signal::plan(Channel& channel, std::initializer_list<Stretch> stretches) {
    for (const Stretch& s : stretches) {
        // At least one frame, because tone counts down before it next tests for 0; a passage of no
        // frames would go negative and not end. 0.3 s at 44100 gives 13230 frames.
        const std::int64_t frames = std::max<std::int64_t>(1, std::llround(s.seconds * rate_));
        channel.passages.push_back(Passage{frames, s.amplitude, s.hz});
    }
}

// splitmix64, scaled to [0, 1).
double Signal::uniform() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 53 bits fit a double exactly, so the largest result is 1 - 2^-53 and never 1.
    return static_cast<double>(z >> 11) / 9007199254740992.0;
}

// Plays the channel's passages one after another, starting over after the last. The phase runs on
// through changes of passage and through silence, and its overflow is simply the next full turn.
double Signal::tone(Channel& c) {
    if (c.passages.empty()) return 0;
    if (c.left == 0) {
        c.current = (c.current + 1) % c.passages.size();
        c.left = c.passages[c.current].frames;
        c.step = stepOf(c.passages[c.current].hz, rate_);
    }
    --c.left;
    const Passage& p = c.passages[c.current];
    const std::uint32_t phase = c.phase;
    c.phase += c.step;
    // Returned directly, as multiplying 0 by a negative sine would give -0, which has other bits.
    if (p.amplitude == 0) return 0;
    if (input_.kind == Input::Kind::Square) return phase < 0x80000000u ? p.amplitude : -p.amplitude;
    return p.amplitude * sineOfTurn(phase);
}

double Signal::sample(bool leftChannel, Channel& c) {
    using K = Input::Kind;
    const std::int64_t at = at_;
    switch (input_.kind) {
        case K::Silence:
            return 0;
        case K::Impulses: {
            // Left impulses fall on frames 0, 4497 and so on, right ones on 401, 4898 and so on
            // with the sign reversed.
            const std::int64_t from = leftChannel ? at : at - 401;
            return from >= 0 && from % 4497 == 0 ? (leftChannel ? 1.0 : -1.0) : 0.0;
        }
        case K::Pulses401:
            // High for frames 0 to 400, then zero up to frame 4400.
            return at % 4401 < 401 ? (leftChannel ? 1.0 : -0.5) : 0.0;
        case K::Noise:
            // Maps [0, 1) to [-level, level). Each frame takes two draws, one per channel.
            return (2 * uniform() - 1) * input_.level;
        case K::Denormals: {
            // Subnormal doubles, subnormal floats (normal as doubles), the smallest normals.
            static const double kTiny[] = {1e-310, -1e-310, 4.9406564584124654e-324, 1e-40, -1e-40,
                                           1.401298464324817e-45, 0.0, 2.2250738585072014e-308,
                                           1.1754943508222875e-38, -2.2250738585072014e-308};
            const std::size_t n = std::size(kTiny);
            // The left channel walks the table forwards and the right one backwards, so they
            // mostly hold different values.
            const double tiny = kTiny[static_cast<std::size_t>(leftChannel ? at % n : n - 1 - at % n)];
            // Called even where the tiny value wins, so that passage and phase keep advancing.
            const double t = tone(c);
            // Tiny values fill the silence completely and later replace every third sample of the
            // tone.
            return t == 0 || at % 3 == 0 ? tiny : t;
        }
        default:
            return tone(c);
    }
}

void Signal::fill(double* left, double* right, std::int32_t count) {
    using K = Input::Kind;
    for (std::int32_t i = 0; i < count; ++i, ++at_) {
        left[i] = sample(true, left_);
        right[i] = sample(false, right_);
        const double seconds = static_cast<double>(at_) / rate_;
        const K kind = input_.kind;
        if (kind == K::NanInf || kind == K::Huge || kind == K::Hostile) {
            static const double kNonFinite[] = {kNaN, kInf, -kInf, -kNaN};
            static const double kHuge[] = {1e300, -1e300, 1e308, -1e308, kLargest, -kLargest,
                                           1e30, -1e30, 3.4028234663852886e38};
            static const double kHostile[] = {kNaN, kInf, -kInf, 1e30, -1e30, 1e-310};
            const double* values = kind == K::NanInf ? kNonFinite : kind == K::Huge ? kHuge : kHostile;
            const std::size_t n = kind == K::NanInf ? std::size(kNonFinite)
                                  : kind == K::Huge ? std::size(kHuge)
                                                    : std::size(kHostile);
            // One draw is made per frame in any case; a hit takes two more, for the value and then
            // the channel. As uniform stays below 1, the index stays below n.
            if (uniform() < (kind == K::Hostile ? 1.0 / 4000 : 1.0 / 500)) {
                const double bad = values[static_cast<std::size_t>(uniform() * static_cast<double>(n))];
                (uniform() < 0.5 ? left[i] : right[i]) = bad;
            }
        }
        // Runs, long enough to fill the four cells a delay read takes.
        if (kind == K::NanInf) {
            // The runs come after the scattered values and overwrite them.
            if (seconds >= 2 && seconds < 2.1) left[i] = kNaN;
            if (seconds >= 3 && seconds < 3.05) right[i] = kInf;
            if (seconds >= 4 && seconds < 4 + 64 / rate_) left[i] = right[i] = -kInf;
        } else if (kind == K::Huge) {
            if (seconds >= 1.5 && seconds < 1.5 + 16 / rate_) {
                // Neighbouring samples jump between opposite signs, and the right channel mirrors
                // the left.
                left[i] = at_ % 2 ? 1e308 : -1e308;
                right[i] = -left[i];
            }
            if (seconds >= 2.5 && seconds < 2.5 + 500 / rate_) left[i] = 1e300;
        }
    }
}

}  // namespace velmora_digest
