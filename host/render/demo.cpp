#include "demo.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace velmora_render {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kLeadIn = 0.25;    // seconds of silence before the music
constexpr double kBar = 0.875;      // seconds per chord
constexpr double kAttack = 0.012;   // raised-cosine fade in, seconds
constexpr double kRelease = 0.06;   // raised-cosine fade out, seconds
constexpr double kPeak = 0.5;       // -6 dBFS: headroom for the added noise

double midiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Gain of the soft edges: a raised cosine in, a raised cosine out over the note's last
// kRelease seconds, nothing outside the note.
double edges(double t, double length) {
    if (t < 0 || t >= length) return 0;
    double g = 1;
    if (t < kAttack) g *= 0.5 - 0.5 * std::cos(kPi * t / kAttack);
    const double left = length - t;
    if (left < kRelease) g *= 0.5 - 0.5 * std::cos(kPi * left / kRelease);
    return g;
}

struct Note {
    double start, length;  // seconds
    int midi;
    double gain;
    double pan;    // 0 left, 1 right
    double decay;  // seconds for the fundamental to fall by 1/e
};

// A plucked, electric-piano-like voice: a few harmonics, the higher ones dying away sooner.
void addNote(std::vector<double>& out, const Note& n) {
    const double hz = midiHz(n.midi);
    const auto first = static_cast<std::size_t>(std::floor(n.start * kDemoRate));
    const auto count = static_cast<std::size_t>(std::ceil(n.length * kDemoRate));
    const double left = std::cos(0.5 * kPi * n.pan), right = std::sin(0.5 * kPi * n.pan);
    for (std::size_t i = 0; i < count && first + i < out.size() / 2; ++i) {
        const double t = static_cast<double>(i) / kDemoRate;
        const double env = edges(t, n.length);
        if (env == 0) continue;
        double s = 0;
        for (int k = 1; k <= 5 && k * hz < 0.45 * kDemoRate; ++k)
            s += std::sin(2 * kPi * k * hz * t) / std::pow(k, 1.5) * std::exp(-t * k / n.decay);
        const double v = n.gain * env * s;
        out[2 * (first + i)] += v * left;
        out[2 * (first + i) + 1] += v * right;
    }
}

// I - vi - IV - V in C: chord tones (low to high) and the bass root, as MIDI notes.
struct Chord {
    int tones[3];
    int bass;
};
constexpr Chord kProgression[] = {
    {{60, 64, 67}, 48},  // C
    {{57, 60, 64}, 45},  // A minor
    {{53, 57, 60}, 41},  // F
    {{55, 59, 62}, 43},  // G
};

void addBar(std::vector<double>& out, const Chord& chord, double start) {
    for (int v = 0; v < 3; ++v)
        addNote(out, {start, kBar, chord.tones[v], 0.22, 0.3 + 0.2 * v, 1.2});
    addNote(out, {start, kBar, chord.bass, 0.35, 0.5, 0.9});
    // Arpeggio an octave up, in eighths: root, third, fifth, third.
    const int order[] = {0, 1, 2, 1};
    const double step = kBar / 4;
    for (int k = 0; k < 4; ++k)
        addNote(out, {start + k * step, step, chord.tones[order[k]] + 12, 0.18, 0.75 - 0.1 * k, 0.25});
}

void normalise(std::vector<double>& out, double peak) {
    double top = 0;
    for (double s : out) top = std::max(top, std::fabs(s));
    if (top > 0)
        for (double& s : out) s *= peak / top;
}

}  // namespace

std::vector<double> demoSignal() {
    std::vector<double> out(2 * static_cast<std::size_t>(kDemoSeconds) * kDemoRate, 0.0);
    double start = kLeadIn;
    for (const Chord& chord : kProgression) {
        addBar(out, chord, start);
        start += kBar;
    }
    normalise(out, kPeak);
    return out;
}

}  // namespace velmora_render
