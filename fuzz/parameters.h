// The parameters as a host sees them, in host order: the slider each one shows and its range.
// Written from the published parameter table, not read from the plug-in, so the fuzz checks
// compare the plug-in against what it promises.
#pragma once

#include <cstring>

namespace fuzz {

struct HostParameter {
    int slider;  // entry of the state chunk that holds it
    double minimum, maximum;
};

constexpr HostParameter kParameters[] = {
    {1, 0, 1},      // record speed
    {2, 0, 1},      // L/R flutter linked
    {4, 0, 1000},   // flutter depth
    {14, 0, 10},    // noise level
    {15, 0, 1},     // noise gate
};
constexpr int kParameterCount = sizeof kParameters / sizeof kParameters[0];

// The state chunk: the marker, then slider values 1 to 64, as little-endian 32-bit floats.
constexpr float kChunkMarker = -1000.0f;
constexpr int kChunkValues = 64;
constexpr int kChunkBytes = (kChunkValues + 1) * 4;

// A chunk the plug-in takes (and answers with its size): at least the marker, whatever follows.
inline bool isStateChunk(const void* data, long long size) {
    if (!data || size < 4) return false;
    float first;
    std::memcpy(&first, data, 4);
    return first == kChunkMarker;
}

}  // namespace fuzz
