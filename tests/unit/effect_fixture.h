// An effect instance driven in-process exactly as a host drives it, with an injected clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "adapter/tovek.h"
#include "effect/quenra_effect.h"
#include "../dsp/manual_clock.h"

struct Stereo {
    std::vector<double> left, right;
};

// The process entries an instance's callback table carries: those the module ships, which run
// the effect's own block loop (TQuenraEffect::processStereo), or the adapter's own, which run
// any runtime object frame by frame through the per-sample hook (OnSample).
enum class Entries { Block, PerSample };
constexpr Entries kBothEntries[] = {Entries::Block, Entries::PerSample};
std::string nameOf(Entries e);

class EffectInstance {
public:
    // Opens and, unless told otherwise, resumes at the given rate.
    explicit EffectInstance(float sampleRate = 44100.0f, bool resume = true, Entries entries = Entries::Block);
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

    // The noise generator's own start, which ResetState returns to, fixed by the test; the
    // starts of the first instances of a process run with VELMORA_SEED=1 by default.
    void startNoiseAt(std::uint32_t start) { fx->rng = quenra::Random15(start); }
    static std::uint32_t seededStart(std::uint64_t creationOrder, std::uint64_t seed = 1) {
        return quenra::Random15::startFor(seed, creationOrder);
    }

    // Noise level 0 and flutter depth 0: the plain delay line.
    void quiet() {
        setSlider(TQuenraEffect::kSliderVolume, 0);
        setSlider(TQuenraEffect::kSliderDepth, 0);
    }

    Stereo process(const Stereo& in, int blockSize = 512);
    Stereo processFloat(const Stereo& in, int blockSize = 512);
    // Double or float, as the test's table says.
    Stereo process(const Stereo& in, int blockSize, bool singlePrecision) {
        return singlePrecision ? processFloat(in, blockSize) : process(in, blockSize);
    }
    Stereo silence(std::size_t frames) { return process(Stereo{std::vector<double>(frames), std::vector<double>(frames)}); }

    vst2::AEffect* effect;
    CTovek* adapter;
    TQuenraEffect* fx;
    ManualClock clock;
    // Called, when set, on every request the effect makes of its host, with its opcode.
    std::function<void(vst2::VstInt32 opcode)> onHostCall;
};

Stereo impulse(std::size_t frames, std::size_t at, double value);
