// The model against figures the effect's definition states outright, so that the comparison
// rests on a model that is right where it can be checked without the module.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "reference_effect.h"

namespace velmora_reference {
namespace {

// A model opened and resumed at `rate` with the host values given (index, normalised value).
Turntable started(float rate, std::vector<std::pair<int, float>> parameters) {
    Turntable t(1);
    t.setSampleRate(rate);
    t.open();
    t.resume();
    for (const auto& [index, value] : parameters) t.setParameter(index, value);
    return t;
}

void frame(Turntable& t, double left, double right, double& outLeft, double& outRight) {
    const double in[2] = {left, right};
    double out[2];
    const double* inputs[] = {&in[0], &in[1]};
    double* outputs[] = {&out[0], &out[1]};
    t.process(inputs, outputs, 1);
    outLeft = out[0];
    outRight = out[1];
}

TEST(Model, WithoutDepthOrNoiseDelaysBy401SamplesAndClips) {
    Turntable t = started(44100.0f, {{2, 0.0f}, {3, 0.0f}});
    std::vector<double> in(2000);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.01 * static_cast<double>(i)) * (i % 7 == 0 ? 1.5 : 0.8);
    for (std::size_t i = 0; i < in.size(); ++i) {
        double l, r;
        frame(t, in[i], -in[i], l, r);
        const double expected = i < 401 ? 0 : std::min(1.0, std::max(-1.0, in[i - 401]));
        ASSERT_EQ(l, expected) << "frame " << i;
        ASSERT_EQ(r, -expected) << "frame " << i;
    }
}

TEST(Model, HissIsSilentWhereItsStagesAreUnstable) {
    // The swept stage at the top of its swing loses stability below about 5127.6 Hz.
    const struct {
        float rate;
        bool silent;
    } cases[] = {{4000.0f, true}, {5000.0f, true}, {5127.0f, true}, {5128.0f, false}, {5300.0f, false},
                 {44100.0f, false}, {96000.0f, false}};
    for (const auto& c : cases) {
        Turntable t = started(c.rate, {});
        EXPECT_EQ(t.hissSilent(), c.silent) << c.rate << " Hz";
    }
}

// A 2 s tone at -6 dBFS, then silence, gate on: full noise while the envelope falls at
// 23.04 dB/s to -96 dB (about 3.9 s), then a fade to nothing over about 3.1 s.
TEST(Model, GateHoldsUntilTheEnvelopeFallsBelowMinus96ThenFades) {
    for (float rate : {44100.0f, 96000.0f}) {
        Turntable t = started(rate, {{4, 1.0f}});
        const auto toneFrames = static_cast<long>(2 * rate);
        double heldUntil = -1, closedAt = -1, l, r;
        for (long i = 0; i < static_cast<long>(12 * rate); ++i) {
            const double x = i < toneFrames ? 0.5 * std::sin(0.05 * static_cast<double>(i)) : 0.0;
            // Exact zero crossings of the tone would let the gate slip for a sample.
            frame(t, i < toneFrames && std::fabs(x) < 1e-6 ? 1e-5 : x, 0, l, r);
            const double seconds = static_cast<double>(i - toneFrames) / rate;
            if (i >= toneFrames && t.noiseGate() >= 1) heldUntil = seconds;
            if (i >= toneFrames && closedAt < 0 && t.noiseGate() <= 0) closedAt = seconds;
        }
        EXPECT_NEAR(heldUntil, (96 - 6) / 23.04, 0.05) << rate << " Hz";
        EXPECT_NEAR(closedAt - heldUntil, 1 / (0.00000336 * 96000), 0.05) << rate << " Hz";
    }
}

}  // namespace
}  // namespace velmora_reference
