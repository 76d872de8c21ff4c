#include "effect/stages/swept_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace stages {

namespace {
template <int... N>
double evaluateAtDegree(int degree, const double* a, double s, std::integer_sequence<int, N...>) {
    double g = 0;
    static_cast<void>(((degree == N + 4 ? (g = evaluateFit<N + 4>(a, s), true) : false) || ...));
    return g;
}
double evaluateAtDegree(int degree, const double* a, double s) {
    return evaluateAtDegree(degree, a, s, std::make_integer_sequence<int, SweptFit::kMaxDegree - 3>{});
}
}  // namespace

double SweptFit::gain(double sine) const { return evaluateAtDegree(degree, coefficient, sine); }

// The gain's Taylor series about the middle of the swing, in powers of the sine. With
// x0 = the middle's half angle and T = tan x0, the k-th derivative of tan at x0 is P_k(T),
// where P_0(T) = T and P_k+1 = P_k' (1 + T^2): polynomials with coefficients of one sign, so
// nothing cancels and double precision keeps them to an ulp or two. The lowest degree whose
// every value on a fine grid lies within a few units in the last place of the libm gain is
// kept. No degree that good (only near the rates where the hiss is silent anyway): no fit,
// and the audio path takes libm's values.
void SweptFit::make(double twoPiNow, double invSampleRateNow, bool hissStable) {
    if (invSampleRate == invSampleRateNow && twoPi == twoPiNow && hz == kHissHz && depth == kWowDepth) return;
    *this = SweptFit{};
    invSampleRate = invSampleRateNow;
    twoPi = twoPiNow;
    hz = kHissHz;
    depth = kWowDepth;
    if (!hissStable) return;
    constexpr int kGrid = 2048;
    const double x0 = 0.5 * (kHissHz * twoPi * invSampleRate);
    const double t = std::tan(x0), h = x0 * kWowDepth;
    double derivative[kMaxDegree + 2] = {0, 1};  // P_k, by powers of T
    double a[kMaxDegree + 1] = {};
    double scale = 1;  // h^k / k!
    for (int k = 0; k <= kMaxDegree; ++k) {
        double value = 0;
        for (int j = k + 1; j >= 0; --j) value = value * t + derivative[j];
        a[k] = value * scale;
        scale = scale * h / (k + 1);
        double next[kMaxDegree + 2] = {};
        for (int j = 0; j <= k + 1 && j + 1 <= kMaxDegree + 1; ++j) {
            const double d = (j + 1) * derivative[j + 1];
            next[j] += d;
            if (j + 2 <= kMaxDegree + 1) next[j + 2] += d;
        }
        std::copy(next, next + kMaxDegree + 2, derivative);
        if (k < 4) continue;
        double worst = 0;
        for (int i = 0; i <= kGrid && worst <= kWorstUlps; ++i) {
            const double sine = i == kGrid ? 1.0 : -1.0 + 2.0 * i / kGrid;
            const double g = sweptGain(sine, kWowDepth, kHissHz, twoPi, invSampleRate);
            const double ulp = std::nextafter(g, std::numeric_limits<double>::infinity()) - g;
            const double got = evaluateAtDegree(k, a, sine);
            worst = std::max(worst, std::isfinite(got) && ulp > 0 ? std::fabs(got - g) / ulp : 1e9);
        }
        if (worst <= kWorstUlps) {
            valid = true;
            degree = k;
            std::copy(a, a + k + 1, coefficient);
            for (int j = 0; j <= kMaxDegree; ++j) coefficientBoth[j][0] = coefficientBoth[j][1] = coefficient[j];
            worstUlps = worst;
            return;
        }
    }
}

}  // namespace stages
