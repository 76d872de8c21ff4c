#include "demo_audio.h"

#include <cmath>

namespace velmora_snapshot {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kToneLevel = 0.08;   // about -22 dBFS
constexpr double kNoiseLevel = 0.02;  // about -34 dBFS
constexpr double kSwellHz = 0.7;      // the level breathes, so the meter visibly moves

}  // namespace

void DemoAudio::fill(float* left, float* right, std::int32_t frames) {
    if (!left || !right) return;
    for (std::int32_t i = 0; i < frames; ++i, ++sample_) {
        const double t = static_cast<double>(sample_) / rate_;
        const double swell = 0.6 + 0.4 * std::sin(2 * kPi * kSwellHz * t);
        // A 32-bit xorshift: the same picture on every platform and every run.
        noise_ ^= noise_ << 13;
        noise_ ^= noise_ >> 17;
        noise_ ^= noise_ << 5;
        const double noise = (static_cast<double>(noise_) / 4294967295.0 * 2 - 1) * kNoiseLevel;
        const double tone = kToneLevel * (std::sin(2 * kPi * 220 * t) +
                                          0.5 * std::sin(2 * kPi * 330 * t + 0.3));
        left[i] = static_cast<float>(swell * (tone + noise));
        right[i] = static_cast<float>(swell * (0.9 * tone - noise));
    }
}

}  // namespace velmora_snapshot
