// The signal fed through the plug-in while its editor runs: quiet, but alive enough that the
// input meter, the gate and the flutter curve move.
#pragma once

#include <cstdint>

namespace velmora_snapshot {

class DemoAudio {
public:
    explicit DemoAudio(double sampleRate) : rate_(sampleRate > 0 ? sampleRate : 44100.0) {}

    // The next `frames` frames into each of the two channels.
    void fill(float* left, float* right, std::int32_t frames);

private:
    double rate_;
    std::int64_t sample_ = 0;
    std::uint32_t noise_ = 0x2545F491u;
};

}  // namespace velmora_snapshot
