// The turntable effect: its description, its five sliders and its hooks.
#pragma once

#include "runtime/quenra.h"

class TQuenraEffect : public TQuenra {
public:
    TQuenraEffect();

    // Slider numbers as the effect reads them from sliderValues.
    enum Slider : int {
        kSliderSpeed = 1,    // 0 = 33 1/3 rpm, 1 = 45 rpm
        kSliderLink = 2,     // right channel follows the left flutter curve
        kSliderDepth = 4,    // flutter depth, samples per unit of curve
        kSliderVolume = 14,  // level of the added noise
        kSliderGate = 15,    // gate the noise with the input envelope
    };
};
