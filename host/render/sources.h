// Where the audio comes from: a sound file, or the embedded demo. Either way the renderer sees
// interleaved stereo doubles, so the plug-in always gets both of its inputs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora_render {

class StereoSource {
public:
    virtual ~StereoSource() = default;

    virtual int sampleRate() const = 0;
    // Channels of the material before it was made stereo.
    virtual int channelsIn() const = 0;
    virtual std::int64_t frames() const = 0;
    // Up to `frames` frames into `interleaved` (two values a frame); how many were read, 0 at
    // the end. Throws Failure when the material cannot be read.
    virtual std::int64_t read(double* interleaved, std::int64_t frames) = 0;
    // What the summary and the messages call it.
    virtual std::string name() const = 0;
};

// Opens a sound file through libsndfile; throws Failure (with the reason) when it cannot.
std::unique_ptr<StereoSource> openSoundFile(const std::string& path);

// The demo, generated in full: the samples are known before the render starts.
std::unique_ptr<StereoSource> demoSource();

// A source over samples already in memory (interleaved stereo).
std::unique_ptr<StereoSource> memorySource(std::vector<double> interleaved, int sampleRate,
                                           std::string name);

}  // namespace velmora_render
