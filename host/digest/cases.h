// The digest table: every case a render the module must repeat bit for bit, as a host drives it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "signal.h"

namespace velmora_digest {

// The module's parameters, in host order.
enum Parameter : int { kSpeed = 0, kLink = 1, kDepth = 2, kNoise = 3, kGate = 4 };

// A host request between two blocks, made before the first block that starts at or after
// atFrame.
struct Step {
    enum class Kind {
        Parameter,     // setParameter(index, value)
        Chunk,         // setChunk(bytes)
        SaveChunk,     // getChunk, kept by the host
        RestoreSaved,  // setChunk of what SaveChunk kept
        Suspend,
        Resume,
        SampleRate,  // effSetSampleRate (and the host's own rate) to value
        BlockSize,   // effSetBlockSize to value; the process calls take that many frames from then on
    };
    Kind kind;
    std::int64_t atFrame = 0;
    int index = 0;
    double value = 0;
    std::vector<unsigned char> bytes;
};

enum class Precision { Float, Double, Alternating };  // Alternating: float, double, float, ...

struct Case {
    std::string name;
    double rate = 44100;
    // Frames of each process call in turn, repeated (0 makes a call with no frames). The
    // largest is what effSetBlockSize announces.
    std::vector<std::int32_t> blocks{512};
    Precision precision = Precision::Float;
    bool inPlace = false;
    Input input;
    std::int64_t frames = 0;
    // Requests after effOpen, before the first resume, in order (their frames go unused).
    std::vector<Step> setup;
    // False: no resume before the first block (a Resume step comes later).
    bool resumeFirst = true;
    // Requests while the audio runs, in frame order; those at frame 0 come right after the
    // first resume (or after setup, without it).
    std::vector<Step> steps;
    // A second instance of the same module runs beside the first, block for block, with these
    // requests after the shared ones; the digest covers both outputs.
    bool twin = false;
    std::vector<Step> twinSteps;
    // Also in the short table (--short), the one run under wine in the test command.
    bool inShort = true;
};

// The whole table, in run order. Built and checked once: names are unique and the pairs group
// holds every pair of values of any two of its settings (std::logic_error otherwise).
const std::vector<Case>& cases();

}  // namespace velmora_digest
