// The flutter: a smooth curve interpolated through points (0.83 sin angle)^9, one every 0.208 s,
// sweeps each channel's delay line around 401 samples; the delayed signal, read back with a
// four-point cubic, is the effect's output. Also the rings the delay lines and the curve's
// history live in.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "effect/stages/pair.h"
#include "runtime/memory.h"

namespace stages {

// Delay every sample leaves the flutter line with at rest: 400 plus the one the read lags by.
constexpr int kBaseDelay = 401;
constexpr double kRestDelay = 400;

// --- The curve -----------------------------------------------------------------------------
struct CurveGenerator {
    double phase, p0, p1, p2, p3, angle;
};
// The cubic through a generator's four points, by powers of its position: a, b, c, and p2.
struct CurveShape {
    double a, b, c;
};
VELMORA_ALWAYS_INLINE CurveShape curveShape(const CurveGenerator& g) {
    const double a = quenra::finiteGuard(g.p0 - g.p1 - g.p3 + g.p2);
    return {a, quenra::finiteGuard(g.p3 - g.p2 - a), quenra::finiteGuard(g.p1 - g.p3)};
}

// How far a generator's phase moves per sample: one point per 0.48 / ln 10 s. Never more than
// one point a sample, or at rates below about 4.8 Hz the phase would run away from the points
// (it gains one per point taken) and the curve, and the delay with it, would grow without end.
inline double flutterStepFor(double pointMs, double sampleRate) {
    const double step = quenra::finiteGuard(2.3025850929940455 / (pointMs * 0.001) / sampleRate);
    return std::min(1.0, std::max(0.0, step));
}

// A generator's next point, taken when its phase has run out, and the shape through its points
// made anew: once in thousands of samples, out of the sample loops.
// (By value both ways, so that the loops keep the generator in registers.)
struct CurvePoint {
    CurveGenerator g;
    CurveShape shape;
};
CurvePoint curveNewPoint(CurveGenerator g, double delta);

// One sample of a generator: a new point when its phase has run out, then the curve's value.
// Within a plain block the phase stays in (-1, 1] and every point below 1 in size, so none of
// the guards can act.
template <bool Checked>
VELMORA_ALWAYS_INLINE double curveStep(CurveGenerator& g, CurveShape& shape, double x, double delta) {
    if (VELMORA_UNLIKELY(g.phase <= 0)) {
        const CurvePoint next = curveNewPoint(g, delta);
        g = next.g;
        shape = next.shape;
    }
    const double mu = guardIf<Checked>(1 - g.phase);
    const double mu2 = mu * mu;
    if (!Checked || std::isfinite(x)) g.phase = guardIf<Checked>(g.phase - x);
    return guardIf<Checked>(shape.a * mu * mu2 + shape.b * mu2 + shape.c * mu + g.p2);
}

// --- Rings ---------------------------------------------------------------------------------
// Position and inclusive bounds of a ring over a region of the memory space.
struct Ring {
    double pos, first, last;
    // Cell first while the ring lies in one contiguous run of the memory space, else null.
    std::atomic<double>* cells;
    // What the audio path has written since the ring was laid out: everything from where
    // pos stood then up to pos, wrapping as often as pos did (counted up to 2, which means
    // the whole ring). A resume zeroes that much and no more.
    struct Written {
        double from;
        int wraps;
    } written;
};

VELMORA_ALWAYS_INLINE void countWrap(Ring::Written& w) {
    if (w.wraps < 2) ++w.wraps;
}

// A guarded write: any ring, laid out or not (before any layout every ring sits at 0). Every
// value written is finite already (guarded where it was made).
VELMORA_ALWAYS_INLINE void ringWrite(Ring& r, double value, quenra::MemorySpace& memory) {
    if (r.cells)
        r.cells[static_cast<std::int64_t>(r.pos - r.first)].store(value, std::memory_order_relaxed);
    else
        memory.write(quenra::MemorySpace::cellAddress(r.pos + 0), value);
    r.pos = r.pos + 1;
    if (r.pos > r.last) {
        r.pos = r.first;
        countWrap(r.written);
    }
}

// A plain block's place in a laid-out ring: its cell counted from the first, in integers.
struct RingCursor {
    std::int64_t at, size;
    static RingCursor of(const Ring& r) {
        return {static_cast<std::int64_t>(r.pos - r.first), static_cast<std::int64_t>(r.last - r.first) + 1};
    }
    double pos(const Ring& r) const { return r.first + static_cast<double>(at); }
    // One step on; true when it wrapped to the first cell.
    VELMORA_ALWAYS_INLINE bool step() {
        if (++at != size) return false;
        at = 0;
        return true;
    }
};
// Two cells in a row, a then b, written at a plain cursor.
VELMORA_ALWAYS_INLINE void putTwo(std::atomic<double>* cells, RingCursor& c, Ring::Written& w, double a, double b) {
    if (c.at + 2 < c.size) {
        cells[c.at].store(a, std::memory_order_relaxed);
        cells[c.at + 1].store(b, std::memory_order_relaxed);
        c.at += 2;
        return;
    }
    for (double value : {a, b}) {
        cells[c.at].store(value, std::memory_order_relaxed);
        if (c.step()) countWrap(w);
    }
}

// --- The delay lines and their read -----------------------------------------------------------
// The read's cubic through four cells y0..y3 at the fraction f past y1.
template <class L>
VELMORA_ALWAYS_INLINE L cubicAt(L y0, L y1, L y2, L y3, L f) {
    const L half = lane<L>(0.5);
    return (((((y3 - y0) * half + (y1 - y2) * lane<L>(1.5)) * f +
              (((y0 - lane<L>(2.5) * y1) + lane<L>(2) * y2) - half * y3)) * f + (y2 - y0) * half) * f + y1);
}

// Reads ring r at a fractional delay d behind its write position; q is left at the address of
// the last cell read. Any ring, any delay: cells outside the ring (only from out-of-range
// restored settings) or before any layout come from the memory space. Off the sample loop's
// common path, so it stays out of line.
double ringReadCubic(double d, double& q, const Ring& r, const quenra::MemorySpace& memory);

}  // namespace stages
