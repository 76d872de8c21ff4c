#include "sliders.h"

#include <cmath>

#include "values.h"

namespace quenra {

double sliderValueFromNormalised(const TSlider& s, double x) {
    // A host value beyond 0..1 would put the slider beyond its range; NaN passes to the guard.
    if (x < 0) x = 0;
    if (x > 1) x = 1;
    double t = ((s.maximum - s.minimum) * x + s.minimum + 0.5 * s.step) / s.step;
    // Beyond 2^52 every double is already whole; floor would only cost the sign of zero.
    if (std::fabs(t) < 4503599627370496.0) t = std::floor(t);
    return finiteGuard(t * s.step);
}

double sliderNormalised(const TSlider& s, double value) {
    return finiteGuard((value - s.minimum) / (s.maximum - s.minimum));
}

}  // namespace quenra
