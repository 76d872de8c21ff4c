// A plain model of the turntable effect for checking the built module against: every step
// written out one sample at a time, in the order the effect defines it, with the library's
// sin, tan, exp and log. Clear over fast, so that a fault in a faster audio path cannot hide
// in both.
//
// What it has in common with the module, and why:
// - It links one function of the runtime: Random15::startFor (start_state.h), which gives
//   the generator state an instance of the module starts from. Where an instance starts is
//   the module's own choice, not part of the effect's arithmetic, and the model has to start
//   there to draw the same noise.
// - It restates, in its own code, what the effect's definition leaves to the implementer and
//   the module has chosen: the generator (a 32-bit linear congruential step, the same
//   constants), the gate's clock counting seconds of processed audio, host values beyond 0..1
//   taken as the nearest end, restored values kept within their sliders' ranges, hiss that
//   stays silent where its stages would be unstable, every layout from the third on laid
//   over the second's addresses with each resume starting from silent memory, and the
//   flutter curve taking at most one new point per sample.
// - Everything else comes from the definition alone; the few lines that come out the same as
//   the module's (the half-angle tangent with its guards, the slider quantisation) do so
//   because the definition spells them out to the operation.
//
// It is driven the way a host drives the module: sample rate, open, resume, parameters, state
// restores and process calls, in whatever order the test uses on the module.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace velmora_reference {

// The effect's uniform generator of integers 0..32767: a 32-bit linear congruential step,
// the upper bits kept. Starts from the state the module gives the instance.
class Generator15 {
public:
    explicit Generator15(std::uint32_t start) : start_(start), state_(start) {}
    double next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<double>((state_ >> 16) & 0x7FFFu);
    }
    void restart() { state_ = start_; }

private:
    std::uint32_t start_;
    std::uint32_t state_;
};

// The sparse memory space: doubles addressed by a double, in blocks of 65536 cells. A cell
// never written reads 0.
class SparseMemory {
public:
    static std::int32_t cellAddress(double x);
    double read(double address) const;
    void write(double address, double value);
    void clear() { blocks_.clear(); }

private:
    std::map<std::int32_t, std::vector<double>> blocks_;
};

class Turntable {
public:
    explicit Turntable(std::uint32_t generatorStart);

    // Host requests, as the adapter answers them.
    void setSampleRate(float rate) { hostRate_ = rate; }
    void open();
    void resume();
    void setParameter(int index, float normalised);
    // A state chunk as the host hands it over: `bytes` long, little-endian floats.
    void restoreChunk(const void* data, std::int32_t bytes);
    void process(const float* const* inputs, float* const* outputs, std::int32_t frames);
    void process(const double* const* inputs, double* const* outputs, std::int32_t frames);

    // What the editor would show of the gate, for tests that check their own input.
    double noiseGate() const { return gate_.noiseGate; }
    bool hissSilent() const { return noise_.hissSilent; }

private:
    struct Ring {
        double pos, first, last;
    };
    struct CurveGenerator {
        double phase, p0, p1, p2, p3, angle;
    };
    struct PopGenerator {
        double active, amp, decay;
    };
    struct HissStates {
        double a1, a2, b1, b2;
    };

    // The effect's variables by the stage that uses them; open() zeroes them all.
    struct Rate {
        double hostSampleRate, invSampleRate, twoPi;
    };
    // Hiss, platter and pops.
    struct Noise {
        double hissHz, hissQ, hissK, hissG, hissC1, hissC2, wowDepth;
        HissStates left, right;
        double platterPhase, platterStep, revsPerSecond, revsPerSecond33, revsPerSecond45;
        double popLevel, popRate, popDecayScale;
        PopGenerator popLeft, popRight;
        // The stages would be unstable at this rate: the hiss stays silent.
        bool hissSilent;
    };
    // The envelope follower and the gate, with the gate's clock: whole seconds of audio since
    // open, the frames of the second under way, and the rate those frames were counted at.
    struct Gate {
        double inputLevelDb, gateTimer, gateAge, noiseGate;
        double audioSeconds, audioFrames, audioClockRate;
    };
    // The layout of the memory space and the rings in it, in layout order.
    struct Layout {
        double memoryTop;
        Ring spare1, spare2, historyLeft, historyRight, delayLeft, delayRight;
        Ring flutterHistoryLeft, spare8, flutterHistoryRight;
    };
    struct Flutter {
        double flutterPointMs, flutterStep, flutterDepth, flutterLink;
        CurveGenerator curveGenLeft, curveGenRight;
        double curveLeft, curveRight, readPosLeft, readPosRight;
    };

    struct SliderRecord {
        int number;
        double defaultValue, minimum, maximum, step;
    };
    static const SliderRecord kSliders[5];

    void onInit();
    void layOut();
    void onBlock();
    void onSample();
    void ringWrite(Ring& r, double value);
    double ringReadCubic(double d, double& q, const Ring& r) const;
    static double curveStep(CurveGenerator& g, double x, double delta);
    void runFlutterCurves(double delta);
    double popStep(PopGenerator& p, double popAmpMax, double popRateNow, double popDecayNow);
    static bool hissUnstable(double invSampleRate);
    template <typename Sample>
    void processBlock(const Sample* const* inputs, Sample* const* outputs, std::int32_t frames);

    float hostRate_ = 44100.0f;
    double sliderValues_[128] = {};
    double channelSamples_[2] = {};
    std::int32_t initCount_ = 0;
    Generator15 rng_;
    SparseMemory memory_;
    Rate rate_{};
    Noise noise_{};
    Gate gate_{};
    Layout layout_{};
    Flutter flutter_{};
};

}  // namespace velmora_reference
