/*
 * Makes the flutter curve's next point and reads a ring between its cells. curveStep calls the
 * first when a phase runs out and stores generator and shape together, as the shape is built from
 * those points. The read leaves the ring's position alone.
 */
#include "effect/stages/flutter.h"

namespace stages {

CurvePoint curveNewPoint(CurveGenerator g, double delta) {
    using quenra::finiteGuard;
    g.p3 = g.p2;
    g.p2 = g.p1;
    g.p1 = g.p0;
    g.angle = finiteGuard(g.angle + delta);
    if (g.angle >= 6.283185307179586) g.angle -= 6.283185307179586;
    const double s = finiteGuard(std::sin(g.angle) * 0.83);
    const double cube = finiteGuard(s * finiteGuard(s * s));
    // The ninth power of s: a sine of 1 gives about 0.187, and small sines nearly vanish.
    g.p0 = finiteGuard(cube * finiteGuard(cube * cube));
    // Adding 1 keeps the overshoot, so -0.25 becomes 0.75 and points stay evenly spaced.
    g.phase = g.phase + 1;
    if (!std::isfinite(g.phase)) g.phase = 0;
    return {g, curveShape(g)};
}

double ringReadCubic(double d, double& q, const Ring& r, const quenra::MemorySpace& memory) {
    using quenra::finiteGuard;
    // With d = 400.25, base is pos - 404 and f is 0.75, between y1 at pos - 403 and y2 at pos -
    // 402.
    const double a = r.pos - d - 3;
    double base = 0, f = 0;
    if (std::isfinite(a)) {
        base = floorOf(a);
        f = a - base;
    }
    q = base;
    // Wraps once only; a start still out of bounds takes the memory path.
    if (r.first > q) q = q + (r.last - r.first + 1);
    double y[4];
    if (r.cells && q >= r.first && q <= r.last) {
        const std::int64_t size = static_cast<std::int64_t>(r.last - r.first) + 1;
        auto i = static_cast<std::int64_t>(q - r.first);
        for (int j = 0; j < 4; ++j) {
            if (j) i = i + 1 == size ? 0 : i + 1;
            y[j] = r.cells[i].load(std::memory_order_relaxed);
        }
        q = r.first + static_cast<double>(i);
    } else {
        for (int j = 0; j < 4; ++j) {
            if (j) {
                q = q + 1;
                if (q > r.last) q = r.first;
            }
            y[j] = finiteGuard(memory.read(quenra::MemorySpace::cellAddress(q + 0)));
        }
    }
    // Cells hold finite values; only huge ones can overflow a coefficient, and an overflow
    // always reaches the result, so the guarded form is needed only then.
    const double fast = cubicAt(y[0], y[1], y[2], y[3], f);
    if (std::isfinite(fast)) return fast;
    const double c0 = y[1];
    const double c1 = finiteGuard((y[2] - y[0]) * 0.5);
    const double c2 = finiteGuard(((y[0] - 2.5 * y[1]) + 2 * y[2]) - 0.5 * y[3]);
    const double c3 = finiteGuard((y[3] - y[0]) * 0.5 + (y[1] - y[2]) * 1.5);
    return finiteGuard(((c3 * f + c2) * f + c1) * f + c0);
}

}  // namespace stages
