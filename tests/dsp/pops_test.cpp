// The pops' quiet threshold, held against every rate draw: at the threshold no rate draw fires,
// one below it some rate draw does (where the threshold is not 0).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effect/speeds.h"
#include "effect/stages/pops.h"

namespace {

using stages::draws::kScale;

bool firesAt(int trigger, int rateDraw, double rate, double sampleRate) {
    return stages::popChance(rateDraw, rate, sampleRate) > trigger / kScale;
}
bool anyRateDrawFires(int trigger, double rate, double sampleRate) {
    for (int r = 0; r <= 32767; ++r)
        if (firesAt(trigger, r, rate, sampleRate)) return true;
    return false;
}

TEST(PopQuietThreshold, IsTheLeastTriggerNoRateDrawFiresAt) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double rate, sampleRate;
    } cases[] = {
        {speeds::k33.popRate, 44100}, {speeds::k45.popRate, 44100}, {speeds::k33.popRate, 192000},
        {speeds::k45.popRate, 8000},  {speeds::k45.popRate, 5},     {speeds::k33.popRate, 7},
        {speeds::k45.popRate, 12345.6}, {1e-300, 44100},             {0, 44100},
        {-0.5, 44100},                {nan, 44100},                 {inf, 44100},
        {0.5, 0.001},                 {1e6, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << ", sample rate " << c.sampleRate);
        const int t = stages::popQuietThreshold(c.rate, c.sampleRate);
        ASSERT_GE(t, 0);
        ASSERT_LE(t, 32768);
        // Firing falls with the trigger draw, so nothing fires at any draw from t on.
        if (t <= 32767) {
            EXPECT_FALSE(anyRateDrawFires(t, c.rate, c.sampleRate));
            EXPECT_FALSE(anyRateDrawFires(32767, c.rate, c.sampleRate));
        }
        if (t > 0) {
            EXPECT_TRUE(anyRateDrawFires(t - 1, c.rate, c.sampleRate));
        }
    }
}

}  // namespace
