// The envelope follower on the left input, and the noise gate it drives: the envelope rises at
// once and releases 23.04 dB a second; once it has stayed below -96 dB within one second of
// audio and the input is silent, the gate fades the noise out over about 3.1 s.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effect/stages/pair.h"

namespace stages {

// The envelope's release and the gate's fade per sample, for a sample rate.
struct GateRates {
    double release, fade;
};
inline GateRates gateRates(double sampleRate) {
    const double rateScale = std::max(0.1, sampleRate / 96000);
    return {0.00024 / rateScale, 0.00000336 / rateScale};
}

// Levels below `level` have decibels below `db`: while the released envelope stays at or
// above db, such a level only releases it and needs no logarithm.
struct LogSkip {
    double db = 1, level = 0;
};

struct GateState {
    double envelope, gate, timer, age;
    LogSkip skip;
};

// The envelope after a level whose decibels may lie above the released envelope, and the skip
// made anew where it no longer holds: the logarithm's path, out of the sample loops.
struct EnvelopeAndSkip {
    double envelope;
    LogSkip skip;
};
EnvelopeAndSkip envelopeAtLevel(LogSkip skip, double level, double envelope, double released);

// The envelope after one sample of this level, held within [-144, 0] dB: it releases, or rises
// at once to the level's decibels.
VELMORA_ALWAYS_INLINE double envelopeStep(double envelope, LogSkip& skip, double level, double release) {
    // The envelope stays within [-144, 0] and the release step is small: finite as it stands.
    const double released = envelope - release;
    if (level < skip.level && skip.db <= released) {
        // Its decibels lie below the released envelope, so all the level does is release it.
        envelope = released;
    } else {
        const EnvelopeAndSkip now = envelopeAtLevel(skip, level, envelope, released);
        envelope = now.envelope;
        skip = now.skip;
    }
    if (envelope < -144) return -144;
    if (envelope > 0) return 0;
    return envelope;
}

// The audio clock's frame count within its second: one more frame, and a new second once a
// second's worth has passed (the plain loops count down to it in integers).
VELMORA_ALWAYS_INLINE void countFrame(std::int64_t& toSecond, std::int64_t perSecond, double& seconds) {
    if (--toSecond == 0) {
        seconds += 1;
        toSecond = perSecond;
    }
}

// One sample: `seconds` is the audio clock's whole seconds, the gate's "current time".
VELMORA_ALWAYS_INLINE void gateStep(GateState& s, double inLeft, bool gated, double seconds, const GateRates& k) {
    const double level = std::fabs(inLeft);
    double envelope = s.envelope;
    double gate = s.gate;
    if (gated) {
        if (envelope < -96) s.timer = seconds;
        // Both count whole seconds of audio, so their difference is finite as it stands.
        s.age = seconds - s.timer;
        if (level > 0.000001) {
            gate = 1;
            s.age = 1;
        }
    } else {
        gate = 1;
    }
    envelope = envelopeStep(envelope, s.skip, level, k.release);
    if (s.age > 0)
        gate = 1;
    else
        gate = std::max(0.0, gate - k.fade);
    s.envelope = envelope;
    s.gate = gate;
}

}  // namespace stages
