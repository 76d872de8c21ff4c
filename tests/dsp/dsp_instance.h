// The effect driven in-process without the adapter: the hooks in the order the callback table
// runs them, against the stand-ins of stand_ins.h.
#pragma once

#include <cstdint>
#include <vector>

#include "effect/quenra_effect.h"
#include "manual_clock.h"
#include "stand_ins.h"

class DspInstance {
public:
    DspInstance() {
        fx.adapter = &host;
        fx.time = &clock;
        fx.ResetState();  // effOpen
    }

    void resume() { fx.OnResume(); }
    // Noise level 0 and flutter depth 0: the plain delay line.
    void quiet() {
        fx.sliderValues[TQuenraEffect::kSliderVolume] = 0;
        fx.sliderValues[TQuenraEffect::kSliderDepth] = 0;
    }

    // One block in place, both channels, as a process call carries them.
    void process(std::vector<double>& left, std::vector<double>& right) {
        fx.OnBlock();
        for (std::size_t i = 0; i < left.size(); ++i) {
            fx.channelSamples[0] = left[i];
            fx.channelSamples[1] = right[i];
            fx.OnSample();
            left[i] = fx.channelSamples[0];
            right[i] = fx.channelSamples[1];
        }
    }

    // One paint, with the mouse events since the last one.
    void paint() {
        host.draws.clear();
        host.paint = StandInPaint{};
        host.painting = true;
        fx.showMouseToPaint();
        fx.OnDraw();
        fx.reportEditorEdits();
        fx.endMousePaint();
        host.painting = false;
    }

    CTovek host;
    ManualClock clock;
    TQuenraEffect fx;
};
