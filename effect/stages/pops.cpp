#include "effect/stages/pops.h"

namespace stages {

int popQuietThreshold(double rate, double sampleRate) {
    using draws::kScale;
    // Both ends, each compared on its own: a NaN chance (0 times an infinite rate) fires at
    // nothing, and must not hide the other end as it would in a maximum.
    const double low = popChance(0, rate, sampleRate), high = popChance(32767, rate, sampleRate);
    auto canFire = [low, high](int d) { return low > d / kScale || high > d / kScale; };
    if (canFire(32767)) return 32768;
    int first = 0, last = 32767;  // canFire(last) is false: the threshold lies in [first, last]
    while (first < last) {
        const int mid = (first + last) / 2;
        if (canFire(mid))
            first = mid + 1;
        else
            last = mid;
    }
    return first;
}

}  // namespace stages
