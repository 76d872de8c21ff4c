#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quenra {

constexpr int kSliderCount = 128;

struct TSlider {
    std::vector<std::string> options;
    bool optionsListed = false;
    std::int32_t number = 0;
    double* variable = nullptr;
    double defaultValue = 0;
    double minimum = 0;
    double maximum = 0;
    double step = 0;
    std::string directory;
    std::string fourthText;
    std::string label;
    std::string name;
};

// Host value x, taken within 0..1, to the slider's step grid, counted from 0 with halves going
// up. A NaN gives 0.
double sliderValueFromNormalised(const TSlider& slider, double x);
// Slider value to the host's 0..1 (unclamped; 0 for a slider without a range).
double sliderNormalised(const TSlider& slider, double value);

}  // namespace quenra
