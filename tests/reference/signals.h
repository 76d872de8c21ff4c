// Replayable test inputs: passages of silence and of tones, drawn from a seed, so a failing
// case can be rendered again sample for sample.
#pragma once

#include <cstdint>
#include <vector>

namespace velmora_reference {

class TestSignal {
public:
    enum class Plan {
        // A few seconds: a quiet tone on the left that opens the gate and lets it start to
        // close; a right channel that clips.
        Short,
        // About a minute: loud, quiet and clipping passages with silences long enough for
        // the gate to close fully in between.
        Long,
        // Like Short, with NaN, infinite and huge samples scattered over both channels.
        Hostile,
        // Like Short, after a quarter of a second of the largest finite samples there are,
        // 1e300 and 1.7e308, each channel in a pattern of signs and sizes of its own, so that
        // some of the delay line's cubic reads overflow and some do not.
        Huge,
        // Short quiet tones on the left, each after a silence of about the time the envelope
        // takes to fall below -96 dB from it, so that whether the gate holds after a tone
        // turns on where the gate's seconds tick.
        Bursts,
    };

    TestSignal(Plan plan, std::uint32_t seed, double sampleRate, double seconds);

    std::int64_t frames() const { return frames_; }
    // The next frames of both channels.
    void fill(double* left, double* right, std::int32_t count);

private:
    struct Passage {
        std::int64_t end;  // frame after the passage's last
        double amplitude, hz, phase;
    };
    struct Channel {
        std::vector<Passage> passages;
        std::size_t current = 0;
    };
    void layOut(Channel& channel, bool left);
    double sample(Channel& channel);
    double uniform();

    Plan plan_;
    std::uint64_t state_;
    double rate_;
    std::int64_t frames_;
    std::int64_t at_ = 0;
    Channel left_, right_;
};

}  // namespace velmora_reference
