// The pops: one generator per channel, fired at random with a rate and level the record speed
// sets, each emitting a step that decays sample by sample.
#pragma once

#include <cmath>
#include <cstdint>

#include "effect/stages/draws.h"
#include "runtime/values.h"

namespace stages {

struct PopGenerator {
    double active, amp, decay;
};

// A generator is only ever set active (1) or idle (0); a plain block, which finds them so,
// compares exactly.
template <bool Checked>
VELMORA_ALWAYS_INLINE bool popIdle(const PopGenerator& p) {
    return Checked ? quenra::nearlyEqual(p.active, 0) : p.active == 0;
}

// What a pop fired now starts from: drawn only when one fires, from the sample's own draws.
struct PopDraws {
    std::uint32_t drawn;
    double level, decayScale;
    VELMORA_ALWAYS_INLINE double ampMax() const {
        using namespace draws;
        return drawAt(drawn, kPopAmpA) * 0.7 / kScale * drawAt(drawn, kPopAmpB) / kScale * level;
    }
    VELMORA_ALWAYS_INLINE double decayNow() const {
        using namespace draws;
        return 50 - drawAt(drawn, kPopDecayA) * 50 / kScale * drawAt(drawn, kPopDecayB) / kScale * decayScale;
    }
};

// One generator's sample: an idle one draws its trigger (state moves past what it draws) and
// fires when chance passes it; an active one outputs its amplitude and decays. A pop fired now
// is already heard now, at its full starting amplitude.
template <bool Checked>
VELMORA_ALWAYS_INLINE double popStep(PopGenerator& p, bool idle, double chance, std::uint32_t& state,
                                     const PopDraws& d) {
    using namespace draws;
    double out = 0;
    if (idle) {
        state = ahead(state, kNext);
        if (chance > Random15::drawOf(state) / kScale) {
            state = ahead(state, kNext);
            p.active = 1;
            p.amp = (Random15::drawOf(state) / kScale * 0.5 + 0.5) * d.ampMax();
            p.decay = std::exp(-d.decayNow() * 0.01);
        }
    }
    if (Checked ? quenra::nearlyEqual(p.active, 1) : p.active != 0) {
        out = p.amp;
        p.amp = p.amp * p.decay;  // decay lies in [exp(-0.5), 1]
        if (p.amp < 0.0001) p.active = 0;
    }
    return out;
}

// The chance an idle generator fires at, from the sample's rate draw (0 to 32767).
VELMORA_ALWAYS_INLINE double popChance(double rateDraw, double rate, double sampleRate) {
    return rateDraw * 20 / draws::kScale * rate / sampleRate;
}

// The smallest trigger draw that fires at no rate draw of a block with this rate and sample
// rate (32768 where some rate draw fires at every trigger): a generator whose trigger draw is at
// or above it stays idle whatever the sample's other draws, so the loops compare integers. Every
// step of the chance is a rounded multiply or divide by a constant of one sign, monotone in the
// draw, so its largest value lies at one end of the draws (a NaN, which fires at nothing, only
// at the draw 0 or at every draw).
int popQuietThreshold(double rate, double sampleRate);

// Both generators, left first, and their outputs; state ends past the last pop draw. The pop
// scales are the effect's own constants, so everything here is finite and small.
struct PopOutputs {
    double left, right;
};
template <bool Checked>
VELMORA_ALWAYS_INLINE PopOutputs popsStep(PopGenerator& left, PopGenerator& right, std::uint32_t drawn,
                                          std::uint32_t& state, double rate, double level, double decayScale,
                                          double sampleRate) {
    using namespace draws;
    const PopDraws d{drawn, level, decayScale};
    state = ahead(drawn, kShared);
    // An idle generator before any resume (rate 0) fires at every chance.
    double chance = 0;
    const bool leftIdle = popIdle<Checked>(left), rightIdle = popIdle<Checked>(right);
    if (leftIdle || rightIdle) chance = popChance(drawAt(drawn, kPopRate), rate, sampleRate);
    const double outLeft = popStep<Checked>(left, leftIdle, chance, state, d);
    return {outLeft, popStep<Checked>(right, rightIdle, chance, state, d)};
}

}  // namespace stages
