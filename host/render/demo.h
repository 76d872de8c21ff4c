// The embedded demo: a short piece generated in code, so the tool renders something useful
// with no file at hand.
#pragma once

#include <vector>

namespace velmora_render {

constexpr int kDemoRate = 44100;
constexpr int kDemoSeconds = 6;

// Interleaved stereo, kDemoSeconds at kDemoRate, peaking at -6 dBFS. A quarter second of
// silence, four bars of chords with a bass line and an arpeggio, then silence to the end:
// the gate holds the noise back at the start and lets it fade out after the music. Outside
// the notes every sample is exactly zero.
std::vector<double> demoSignal();

}  // namespace velmora_render
