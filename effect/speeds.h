// What each record speed sets: the platter's rotation rate, the pops' rate, level and decay
// scale, and the flutter curve's angle step per point. The resume, the block's speed change and
// the panel's defaults button all take them from here.
#pragma once

namespace speeds {

struct Speed {
    double sliderValue;       // the record speed slider's value that selects it
    double revsPerSecond;     // platter turns per second
    double popRate;           // scale of the pop rate (about 10 x this pops a second)
    double popLevel;          // scale of the pop amplitudes
    double popDecayScale;     // scale of the random part of the pop decay
    double flutterAngleStep;  // the flutter curve's angle step from one point to the next
};

constexpr Speed k33{0, 0.55555555, 0.5, 0.07, 1, 0.728};
constexpr Speed k45{1, 0.75, 1, 0.1, 1, 0.984};

// The curve advances one point per this many milliseconds, divided by ln 10, at either speed.
constexpr double kFlutterPointMs = 480;

}  // namespace speeds
