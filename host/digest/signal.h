// The inputs the digest cases feed the module. Every sample is made with integer steps and the
// four basic operations only (no libm), so a case feeds the same bits on every platform and a
// digest changes only when the module's output does.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace velmora_digest {

struct Input {
    enum class Kind {
        Silence,
        // Six seconds: a quiet tone on the left that opens the gate and lets it start to close;
        // a right channel that clips now and then.
        Passages,
        // Half a minute, repeated: loud, quiet and clipping passages on the left between
        // silences long enough for the gate to close fully.
        LongPassages,
        // Short quiet tones on the left, each after about two seconds of silence.
        Bursts,
        // A tone on both channels for two seconds, then silence.
        ToneThenSilence,
        // Sines stepping through levels from below the gate's threshold to full scale.
        Levels,
        // A sine of the given level on both channels (above 1: clipped).
        Sine,
        // A full-scale square wave, one frequency per channel.
        Square,
        // Single-sample impulses, the right one 401 samples after the left.
        Impulses,
        // Pulses 401 samples long, full scale on the left, half on the right.
        Pulses401,
        // White noise of the given level, from the seed.
        Noise,
        // Subnormal doubles and floats (and the smallest normals), then a tone they interrupt.
        Denormals,
        // Passages with NaN and infinite samples scattered over both channels, and runs of them.
        NanInf,
        // Passages with huge finite samples (up to the largest double) scattered, and runs of
        // them with alternating signs, whose cubic reads overflow.
        Huge,
        // Passages with NaN, infinite, huge and subnormal samples, rarely.
        Hostile,
    };
    Kind kind = Kind::Passages;
    double level = 1;
    std::uint64_t seed = 1;
};

class Signal {
public:
    Signal(const Input& input, double sampleRate);
    // The next frames of both channels.
    void fill(double* left, double* right, std::int32_t count);

private:
    // A stretch of one channel: a tone (amplitude 0: silence) lasting `frames`.
    struct Passage {
        std::int64_t frames;
        double amplitude, hz;
    };
    struct Channel {
        std::vector<Passage> passages;  // repeated once all have played
        std::size_t current = 0;
        std::int64_t left = 0;  // frames still to play of the current passage
        std::uint32_t phase = 0, step = 0;
    };
    // A passage as planned: seconds, amplitude, frequency.
    struct Stretch {
        double seconds, amplitude, hz;
    };
    void plan(Channel& channel, std::initializer_list<Stretch> stretches);
    double tone(Channel& channel);
    double uniform();  // [0, 1)
    double sample(bool leftChannel, Channel& channel);

    Input input_;
    double rate_;
    std::uint64_t state_;
    std::int64_t at_ = 0;
    Channel left_, right_;
};

}  // namespace velmora_digest
