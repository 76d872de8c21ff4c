#include "effect/stages/gate.h"

#include "runtime/values.h"

namespace stages {

EnvelopeAndSkip envelopeAtLevel(LogSkip skip, double level, double envelope, double released) {
    // Silence is log(0) = -inf: the floor of -400 dB has to apply before the finite guard.
    const double levelDb = quenra::finiteGuard(std::max(-400.0, std::log(level) / 0.6931471805599453 * 6));
    if (envelope > levelDb) envelope = released;
    if (levelDb > envelope) envelope = levelDb;
    // A bound a tenth of a decibel under the released envelope, and the level below which a
    // level's decibels lie under it: 1e-9 below exp's value, far beyond what the rounding of exp
    // and log can move either.
    constexpr double kSkipMargin = 0.1;
    if (!(skip.db <= released && skip.db >= released - 2 * kSkipMargin)) {
        skip.db = released - kSkipMargin;
        skip.level = std::exp(skip.db * (0.6931471805599453 / 6)) * (1 - 1e-9);
    }
    return {envelope, skip};
}

}  // namespace stages
