// A plain model of the turntable effect for checking the built module against: every step
// written out one sample at a time, in the order the effect defines it, with the library's
// sin, tan, exp and log. Clear over fast; it shares no code with the effect, so a fault in
// a faster audio path cannot hide in both.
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
    double noiseGate() const { return v_.noiseGate; }
    bool hissSilent() const { return v_.hissSilent; }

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
    // Every effect variable; open() zeroes them all.
    struct Variables {
        double hostSampleRate;
        double inputLevelDb, popLevel, popRate, popDecayScale, flutterPointMs;
        double flutterDepth, flutterLink, memoryTop;
        Ring spare1, spare2, historyLeft, historyRight, delayLeft, delayRight;
        Ring flutterHistoryLeft, spare8, flutterHistoryRight;
        double twoPi, invSampleRate;
        double hissLA1, hissLA2, hissLB1, hissLB2, hissRA1, hissRA2, hissRB1, hissRB2;
        double platterPhase, revsPerSecond33, revsPerSecond45, revsPerSecond;
        PopGenerator popLeft, popRight;
        double hissHz, hissQ, wowDepth, platterStep, hissK, hissG, hissC1, hissC2;
        double gateTimer, gateAge, noiseGate;
        double flutterStep;
        CurveGenerator curveGenLeft, curveGenRight;
        double curveLeft, curveRight, readPosLeft, readPosRight;
        // The gate's clock: whole seconds of audio since open, the frames of the second under
        // way, and the rate those frames were counted at.
        double audioSeconds, audioFrames, audioClockRate;
        // Whether the hiss stages are unstable at the current rate, so the hiss stays silent.
        bool hissSilent;
    };

    struct SliderRecord {
        int number;
        double defaultValue, minimum, maximum, step;
    };
    static const SliderRecord kSliders[5];

    void onInit();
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
    Variables v_{};
};

}  // namespace velmora_reference
