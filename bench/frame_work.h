// The work every speed figure of the audio path is taken against, shared by the native
// benchmark, its instruction count under callgrind and the Windows harness, so that all of
// them measure the same thing.
#pragma once

#include <cmath>
#include <cstdint>

namespace velmora_bench {

// Frames per process call, and the rate the instances run at.
constexpr int kBlock = 512;
constexpr float kSampleRate = 44100.0f;

// The floor's draws: the effect's generator step (a 32-bit linear congruential step, 15 bits
// kept), held here so that the floor stays the same work whatever becomes of the effect's own.
class FloorDraws {
public:
    double next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<double>((state_ >> 16) & 0x7FFFu);
    }

private:
    std::uint32_t state_ = 1;
};

// The floor: per frame one sin, one tan, one log and ten 15-bit draws, in double precision,
// a draw being the generator's integer scaled to [0, 1] as the effect uses it. The work any
// effect of this kind needs per frame; the audio path's cost is given as a ratio to it.
inline void floorFrames(FloorDraws& rng, double& phase, double& acc, int frames) {
    for (int i = 0; i < frames; ++i) {
        double draws = 0;
        for (int k = 0; k < 10; ++k) draws += rng.next() / 32767.0;
        phase += 0.0001;
        acc += std::sin(phase) + std::tan(0.1 + phase * 1e-3) + std::log(1.0 + draws);
    }
}

// The audio path's cases: the default settings (33 rpm, linked, depth 350, noise 1) with
// the gate on or off, and a silent input, which takes the gate's path and the log of 0.
enum class ProcessCase { GateOn, GateOff, Silent };

inline bool gateOf(ProcessCase c) { return c != ProcessCase::GateOff; }

// One block of input for a case; the block is processed in place, again and again, so after
// the first call the input is the effect's own output, as in a chain of effects.
inline void fillInput(ProcessCase c, float* left, float* right) {
    for (int i = 0; i < kBlock; ++i) {
        const bool silent = c == ProcessCase::Silent;
        left[i] = silent ? 0.0f : 0.25f * std::sin(static_cast<float>(i) * 0.05f);
        right[i] = silent ? 0.0f : 0.25f * std::cos(static_cast<float>(i) * 0.031f);
    }
}

}  // namespace velmora_bench
