// An effect instance driven in-process exactly as a host drives it, with an injected clock.
#pragma once

#include <cstdint>
#include <vector>

#include "adapter/tovek.h"
#include "effect/quenra_effect.h"

class ManualClock : public quenra::TimeSource {
public:
    std::uint32_t milliseconds() override { return ms; }
    std::int64_t calendarSeconds() override { return seconds; }
    std::uint32_t ms = 0;
    std::int64_t seconds = 1700000000;
};

struct Stereo {
    std::vector<double> left, right;
};

class EffectInstance {
public:
    // Opens and, unless told otherwise, resumes at the given rate.
    explicit EffectInstance(float sampleRate = 44100.0f, bool resume = true);
    ~EffectInstance();
    EffectInstance(const EffectInstance&) = delete;
    EffectInstance& operator=(const EffectInstance&) = delete;

    vst2::VstIntPtr dispatch(vst2::VstInt32 op, vst2::VstInt32 index = 0, vst2::VstIntPtr value = 0,
                             void* ptr = nullptr, float opt = 0.0f);
    void resume() { dispatch(vst2::effMainsChanged, 0, 1); }
    void suspend() { dispatch(vst2::effMainsChanged, 0, 0); }
    void setParameter(int index, float value) { effect->setParameter(effect, index, value); }
    // Sets a slider value directly, as a restored state or the editor does.
    void setSlider(int number, double value) { fx->sliderValues[number] = value; }

    // Noise level 0 and flutter depth 0: the plain delay line.
    void quiet() {
        setSlider(TQuenraEffect::kSliderVolume, 0);
        setSlider(TQuenraEffect::kSliderDepth, 0);
    }

    Stereo process(const Stereo& in, int blockSize = 512);
    Stereo processFloat(const Stereo& in, int blockSize = 512);
    Stereo silence(std::size_t frames) { return process(Stereo{std::vector<double>(frames), std::vector<double>(frames)}); }

    vst2::AEffect* effect;
    CTovek* adapter;
    TQuenraEffect* fx;
    ManualClock clock;
};

Stereo impulse(std::size_t frames, std::size_t at, double value);
