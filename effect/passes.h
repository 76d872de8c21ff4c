// The plain block with the fitted swept gain, the path nearly every block takes, as passes over
// runs of up to 64 samples: each pass keeps only its own state in registers and hands the next
// its values through a small scratch that stays in the first-level cache, and the passes whose
// samples do not wait for each other work on several at once. Every value is the one the sample
// loop (sampleStep) gives, bit for bit: the passes run the same operations on the same operands,
// only in another order across samples, which no sample's value depends on.
//
// Built once per instruction set (passes_sse2.cpp, passes_avx2.cpp); quenra_effect.cpp picks one
// when the module loads (runtime/simd.h). Everything here is a member of Passes<Path> or inlined
// into one, so the AVX2 object defines no code but its own; what the passes call out of line
// (the rare paths) is built once, for SSE2, in the stages' and the effect's own files. Each pass
// is a function of its own: a call per run costs nothing beside its 64 samples, and it gives
// each loop all the registers.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "effect/quenra_effect.h"
#include "effect/speeds.h"
#include "effect/stages/draws.h"
#if defined(__AVX2__)
#include "effect/stages/quad.h"
#define VELMORA_PASSES_PATH 1
#else
#define VELMORA_PASSES_PATH 0
#endif

template <int Path>
struct TQuenraEffect::Passes {
    static_assert(Path == VELMORA_PASSES_PATH, "the AVX2 passes are built with -mavx2, the SSE2 ones without");
    static constexpr int kRun = 64;  // the swept run's length, which the rotation's anchoring follows
    using Pair = stages::Pair;

    // Values a sample's pair arithmetic takes in both lanes: stored once, loaded twice over (one
    // instruction on AVX2; a load and an unpack on SSE2, still fewer than storing them twice).
    struct Dup {
        alignas(32) double x[kRun + 4];
#if defined(__AVX2__)
        VELMORA_ALWAYS_INLINE Pair at(int j) const { return {_mm_loaddup_pd(x + j)}; }
#else
        VELMORA_ALWAYS_INLINE Pair at(int j) const { return {_mm_load1_pd(x + j)}; }
#endif
        VELMORA_ALWAYS_INLINE void put(int j, double value) { x[j] = value; }
        // Samples j and j + 1, one in each lane.
        VELMORA_ALWAYS_INLINE void putTwo(int j, Pair two) { _mm_storeu_pd(x + j, two.v); }
#if defined(__AVX2__)
        VELMORA_ALWAYS_INLINE void putFour(int j, stages::Quad four) { _mm256_storeu_pd(x + j, four.v); }
#endif
    };

    // The gate's factor, which the mix takes once: on SSE2 stored twice over, so that the
    // multiply takes it straight from memory.
#if defined(__AVX2__)
    using GateFactors = Dup;
#else
    struct GateFactors {
        alignas(16) double x[kRun][2];
        VELMORA_ALWAYS_INLINE Pair at(int j) const { return stages::load(x[j]); }
        VELMORA_ALWAYS_INLINE void put(int j, double value) { x[j][0] = x[j][1] = value; }
    };
#endif

    // What the passes of one run hand each other, sample by sample.
    struct Scratch {
        alignas(32) double in[kRun][2];  // the guarded input, left and right
        alignas(32) double inLeft[kRun];  // its left side again, for the envelope
        alignas(32) std::uint32_t drawn[kRun];  // the generator state the sample's draws start from
        alignas(32) double white[kRun][2];
        alignas(32) double pops[kRun][2];  // the pops' part of the noise, left and right
        alignas(32) double curve[kRun][2];  // the flutter curves after the sample's step
        alignas(32) double frac[kRun][2];  // where each read falls past its second cell
        alignas(32) std::int32_t cell[kRun][2];  // and its first cell, counted from the ring's first
        GateFactors gate;
        Dup g, c1, c2;  // the swept stage's gain and feedback
    };

    template <typename Sample>
    static Running run(TQuenraEffect& e, Running r, const BlockConstants& k, const Sample* in0, const Sample* in1,
                       Sample* out0, Sample* out1, std::int32_t frames, std::int32_t& stoppedAt);

    // --- The input -----------------------------------------------------------------------------
    // Guarded, side by side and the left alone; whether every left sample is above the gate's
    // level of silence (a loud run, see gatesLoud), and whether every sample is below 1e300 in
    // size (see mixOut).
    static constexpr double kSilent = 0.000001, kSmall = 1e300;
    struct InputKind {
        bool loud, small;
    };
    template <typename Sample>
    static VELMORA_NOINLINE InputKind inputs(Scratch& s, const Sample* in0, const Sample* in1, int n) {
        using namespace stages;
        // The least left size and the largest size of the run: guarded, every value is finite,
        // so the minimum and the maximum see them all.
        int j = 0;
        __m128d least = _mm_set1_pd(std::numeric_limits<double>::infinity()), most = _mm_setzero_pd();
#if defined(__AVX2__)
        __m256d least4 = _mm256_set1_pd(std::numeric_limits<double>::infinity()), most4 = _mm256_setzero_pd();
        for (; j + 4 <= n; j += 4) {
            Quad l, r;
            if constexpr (sizeof(Sample) == 4) {
                l = {_mm256_cvtps_pd(_mm_loadu_ps(reinterpret_cast<const float*>(in0 + j)))};
                r = {_mm256_cvtps_pd(_mm_loadu_ps(reinterpret_cast<const float*>(in1 + j)))};
            } else {
                l = {_mm256_loadu_pd(reinterpret_cast<const double*>(in0 + j))};
                r = {_mm256_loadu_pd(reinterpret_cast<const double*>(in1 + j))};
            }
            l = stages::guarded(l);
            r = stages::guarded(r);
            _mm256_store_pd(s.inLeft + j, l.v);
            least4 = _mm256_min_pd(least4, magnitude(l));
            most4 = _mm256_max_pd(most4, _mm256_max_pd(magnitude(l), magnitude(r)));
            const __m256d low = _mm256_unpacklo_pd(l.v, r.v), high = _mm256_unpackhi_pd(l.v, r.v);
            _mm256_store_pd(s.in[j], _mm256_permute2f128_pd(low, high, 0x20));
            _mm256_store_pd(s.in[j + 2], _mm256_permute2f128_pd(low, high, 0x31));
        }
        least = _mm_min_pd(_mm256_castpd256_pd128(least4), _mm256_extractf128_pd(least4, 1));
        most = _mm_max_pd(_mm256_castpd256_pd128(most4), _mm256_extractf128_pd(most4, 1));
#endif
        for (; j + 2 <= n; j += 2) {
            Pair l, r;
            if constexpr (sizeof(Sample) == 4) {
                l = {_mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in0 + j))))};
                r = {_mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in1 + j))))};
            } else {
                l = {_mm_loadu_pd(reinterpret_cast<const double*>(in0 + j))};
                r = {_mm_loadu_pd(reinterpret_cast<const double*>(in1 + j))};
            }
            l = guarded(l);
            r = guarded(r);
            _mm_store_pd(s.inLeft + j, l.v);
            least = _mm_min_pd(least, magnitude(l));
            most = _mm_max_pd(most, _mm_max_pd(magnitude(l), magnitude(r)));
            _mm_store_pd(s.in[j], _mm_unpacklo_pd(l.v, r.v));
            _mm_store_pd(s.in[j + 1], _mm_unpackhi_pd(l.v, r.v));
        }
        double leastLeft = std::min(leftOf(Pair{least}), rightOf(Pair{least}));
        double largest = std::max(leftOf(Pair{most}), rightOf(Pair{most}));
        for (; j < n; ++j) {
            const Pair x = guarded(pair(static_cast<double>(in0[j]), static_cast<double>(in1[j])));
            store(s.in[j], x);
            s.inLeft[j] = leftOf(x);
            leastLeft = std::min(leastLeft, std::fabs(leftOf(x)));
            largest = std::max(largest, std::max(std::fabs(leftOf(x)), std::fabs(rightOf(x))));
        }
        return {leastLeft > kSilent, largest < kSmall};
    }

    // The pops of a sample where one sounds or may fire, as the sample loop has them; the state
    // after the sample's draws. Out of the pops' loop, which seldom comes here.
    static VELMORA_NOINLINE std::uint32_t popsSounding(stages::PopGenerator& left, stages::PopGenerator& right,
                                                       std::uint32_t drawn, const BlockConstants& k,
                                                       double (&term)[2]) {
        using namespace stages;
        std::uint32_t after;
        const PopOutputs p =
            popsStep<false>(left, right, drawn, after, k.popRate, k.popLevel, k.popDecayScale, k.sampleRate);
        store(term, pair(p.right, p.left) * swapped(draws::weights(after)) + pair(p.left, p.right));
        return draws::ahead(after, draws::kWeights);
    }

    // --- The chains: draws and pops, clock and gate, flutter curves ----------------------------
    // Samples wait for each other here, each chain on its own state, one loop each: every loop
    // keeps its few values in registers, and the loops' rare calls touch nothing of the others.
    // The pops' loop runs first: it stops after the sample at which a slider write is seen, and
    // says how many samples the run has.
    static VELMORA_NOINLINE int pops(Running& r, const BlockConstants& k, int threshold, Scratch& s, int n,
                                     const std::atomic<std::uint32_t>& writes, bool& stopped) {
        using namespace stages;
        using Random15 = quenra::Random15;
        using draws::kQuietLeftTrigger, draws::kQuietRightTrigger, draws::kQuietSteps;
        constexpr Random15::Jump kQuietStep = Random15::jump(kQuietSteps), kFourQuiet = Random15::jump(4 * kQuietSteps);
        const std::uint32_t seen = k.sliderWrites;
        std::uint32_t state = r.rngState;
        bool idle = r.popLeft.active == 0 && r.popRight.active == 0;
        int j = 0;
        stopped = false;
        while (j < n) {
            bool group = false;
            if (idle && j + 4 <= n && fourQuiet(state, threshold, s.drawn + j)) {
                // Neither generator fires in these four samples and both stay silent: +0 in both
                // lanes, whatever the weights.
                for (int m = 0; m < 4; ++m) _mm_store_pd(s.pops[j + m], _mm_setzero_pd());
                state = state * kFourQuiet.mul + kFourQuiet.add;
                j += 4;
                group = true;
            } else {
                const std::uint32_t drawn = state;
                s.drawn[j] = drawn;
                constexpr Random15::Jump kToLeft = Random15::jump(kQuietLeftTrigger),
                                         kToRight = Random15::jump(kQuietRightTrigger);
                if (idle && Random15::drawOf(drawn * kToLeft.mul + kToLeft.add) >= threshold &&
                    Random15::drawOf(drawn * kToRight.mul + kToRight.add) >= threshold) {
                    state = drawn * kQuietStep.mul + kQuietStep.add;
                    _mm_store_pd(s.pops[j], _mm_setzero_pd());
                } else {
                    state = popsSounding(r.popLeft, r.popRight, drawn, k, s.pops[j]);
                    idle = r.popLeft.active == 0 && r.popRight.active == 0;
                }
                ++j;
            }
            if (writes.load(std::memory_order_acquire) != seen) {
                // Four quiet samples were worked out as one step, so the write came during the
                // first of them, as far as the loop can tell: it counts from the second, and the
                // run ends after the first, where the generator stood at the second's start.
                if (group) {
                    j -= 3;
                    state = s.drawn[j];
                }
                stopped = true;
                break;
            }
        }
        r.rngState = state;
        return j;
    }
    // Whether the four samples from this state on are quiet while both generators are idle:
    // every trigger draw at or above the threshold. Stores the four states their draws start at.
    static VELMORA_ALWAYS_INLINE bool fourQuiet(std::uint32_t state, int threshold, std::uint32_t* drawn) {
        using quenra::Random15;
        constexpr int kLeft = stages::draws::kQuietLeftTrigger, kRight = stages::draws::kQuietRightTrigger;
        constexpr int kQuiet = stages::draws::kQuietSteps;
#if defined(__AVX2__)
        struct alignas(32) Lanes {
            std::uint32_t v[8];
        };
        // Lanes 0-3: the four samples' starts; 4-7 unused. Then each sample's left and right triggers.
        constexpr auto lanesOf = [](bool mul, bool triggers) {
            Lanes l{};
            for (int i = 0; i < 8; ++i) {
                const int steps = triggers ? (i / 2) * kQuiet + (i % 2 ? kRight : kLeft) : i < 4 ? i * kQuiet : 0;
                const Random15::Jump jump = Random15::jump(steps);
                l.v[i] = mul ? jump.mul : jump.add;
            }
            return l;
        };
        static constexpr Lanes kStartMul = lanesOf(true, false), kStartAdd = lanesOf(false, false);
        static constexpr Lanes kTriggerMul = lanesOf(true, true), kTriggerAdd = lanesOf(false, true);
        auto load = [](const Lanes& l) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(l.v)); };
        const __m256i s = _mm256_set1_epi32(static_cast<int>(state));
        const __m256i starts = _mm256_add_epi32(_mm256_mullo_epi32(s, load(kStartMul)), load(kStartAdd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(drawn), _mm256_castsi256_si128(starts));
        __m256i draws = _mm256_add_epi32(_mm256_mullo_epi32(s, load(kTriggerMul)), load(kTriggerAdd));
        draws = _mm256_and_si256(_mm256_srli_epi32(draws, 16), _mm256_set1_epi32(0x7FFF));
        const __m256i below = _mm256_cmpgt_epi32(_mm256_set1_epi32(threshold), draws);
        return _mm256_testz_si256(below, below);
#else
        // SSE2 multiplies two 32-bit lanes at a time (lanes 0 and 2, into 64-bit products whose
        // low halves are the steps' own): four multiplies for the eight triggers, two for the
        // four starts.
        struct alignas(16) Lanes {
            std::uint32_t v[4];
        };
        // Vector `which` of the triggers (two samples' left and right, in lanes 0 and 2), or of
        // the starts (which + 4: samples 2 which and 2 which + 1).
        constexpr auto lanesOf = [](bool mul, int which) {
            Lanes l{};
            for (int half = 0; half < 2; ++half) {
                const int steps = which < 4 ? (which / 2 * 2 + half) * kQuiet + (which % 2 ? kRight : kLeft)
                                            : (2 * (which - 4) + half) * kQuiet;
                const Random15::Jump jump = Random15::jump(steps);
                l.v[2 * half] = mul ? jump.mul : jump.add;
            }
            return l;
        };
        static constexpr Lanes kMul[6] = {lanesOf(true, 0), lanesOf(true, 1), lanesOf(true, 2),
                                          lanesOf(true, 3), lanesOf(true, 4), lanesOf(true, 5)};
        static constexpr Lanes kAdd[6] = {lanesOf(false, 0), lanesOf(false, 1), lanesOf(false, 2),
                                          lanesOf(false, 3), lanesOf(false, 4), lanesOf(false, 5)};
        auto load = [](const Lanes& l) { return _mm_load_si128(reinterpret_cast<const __m128i*>(l.v)); };
        const __m128i s = _mm_set1_epi32(static_cast<int>(state));
        auto steps = [&](int which) { return _mm_add_epi32(_mm_mul_epu32(s, load(kMul[which])), load(kAdd[which])); };
        const __m128i limit = _mm_set1_epi32(threshold), mask = _mm_set1_epi32(0x7FFF);
        auto below = [&](int which) { return _mm_cmpgt_epi32(limit, _mm_and_si128(_mm_srli_epi32(steps(which), 16), mask)); };
        const __m128i any = _mm_or_si128(_mm_or_si128(below(0), below(1)), _mm_or_si128(below(2), below(3)));
        // Starts: samples 0, 1 in lanes 0, 2 of one vector, samples 2, 3 of the other.
        const __m128i first = steps(4), second = steps(5);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(drawn),
                         _mm_unpacklo_epi64(_mm_shuffle_epi32(first, _MM_SHUFFLE(3, 1, 2, 0)),
                                            _mm_shuffle_epi32(second, _MM_SHUFFLE(3, 1, 2, 0))));
        return (_mm_movemask_ps(_mm_castsi128_ps(any)) & 0b0101) == 0;
#endif
    }

    template <bool Gated>
    static VELMORA_NOINLINE void gates(Running& r, const BlockConstants& k, Scratch& s, int n) {
        std::int64_t toSecond = r.framesToSecond;
        const std::int64_t perSecond = r.framesPerSecond;
        double seconds = r.audioSeconds;
        stages::GateState gate = r.gate;
        for (int j = 0; j < n; ++j) {
            stages::countFrame(toSecond, perSecond, seconds);
            stages::gateStep(gate, s.inLeft[j], Gated, seconds, k.gateRates);
            if (Gated) s.gate.put(j, gate.gate);
        }
        r.framesToSecond = toSecond;
        r.audioSeconds = seconds;
        r.gate = gate;
    }

    // The same with the gate on, for a loud run: each sample finds a level above silence, which
    // holds the gate open, so the gate is 1 and its age 1 after every one of them; only the timer
    // (which the envelope sets) and the envelope move.
    static VELMORA_NOINLINE void gatesLoud(Running& r, const BlockConstants& k, const Scratch& s, int n) {
        using namespace stages;
        std::int64_t toSecond = r.framesToSecond;
        const std::int64_t perSecond = r.framesPerSecond;
        double seconds = r.audioSeconds;
        double envelope = r.gate.envelope, timer = r.gate.timer;
        LogSkip skip = r.gate.skip;
        const double release = k.gateRates.release;
        for (int j = 0; j < n; ++j) {
            countFrame(toSecond, perSecond, seconds);
            if (envelope < -96) timer = seconds;
            envelope = envelopeStep(envelope, skip, std::fabs(s.inLeft[j]), release);
        }
        r.framesToSecond = toSecond;
        r.audioSeconds = seconds;
        r.gate.envelope = envelope;
        r.gate.timer = timer;
        r.gate.skip = skip;
        if (n > 0) {
            r.gate.gate = 1;
            r.gate.age = 1;
        }
    }

    // The curves of the speed in force (of both where the slider stands near both, of none where
    // it stands near neither) and the left curve's history, two cells a sample.
    template <bool Linked, int Speeds>
    static void curves(Running& r, const BlockConstants& k, Scratch& s, int n) {
        using namespace stages;
        CurveGenerator genLeft = r.curveGenLeft, genRight = r.curveGenRight;
        CurveShape shapeLeft = r.shapeLeft, shapeRight = r.shapeRight;
        double curveLeft = r.curveLeft, curveRight = r.curveRight;
        RingCursor history = r.history;
        Ring::Written historyWritten = r.flutterHistoryLeft.written;
        std::atomic<double>* const historyCells = r.flutterHistoryLeft.cells;
        const double step = k.flutterStep;
        auto curvesOf = [&](double delta, auto roomy) {
            curveLeft = curveStep<false>(genLeft, shapeLeft, step, delta);
            if (decltype(roomy)::value) {
                historyCells[history.at].store(0.0, std::memory_order_relaxed);
                historyCells[history.at + 1].store(curveLeft, std::memory_order_relaxed);
                history.at += 2;
            } else {
                putTwo(historyCells, history, historyWritten, 0.0, curveLeft);
            }
            curveRight = Linked ? curveLeft : curveStep<false>(genRight, shapeRight, step, delta);
        };
        auto loop = [&](auto roomy) {
            for (int j = 0; j < n; ++j) {
                if (Speeds & 1) curvesOf(speeds::k33.flutterAngleStep, roomy);
                if (Speeds & 2) curvesOf(speeds::k45.flutterAngleStep, roomy);
                store(s.curve[j], pair(curveLeft, curveRight));
            }
        };
        // Room in the history for the whole run, its last cell short of the ring's end as
        // putTwo's own test has it: the writes need no test of their own.
        constexpr int kCellsPerSample = 2 * (((Speeds & 1) ? 1 : 0) + ((Speeds & 2) ? 1 : 0));
        if (history.at + static_cast<std::int64_t>(kCellsPerSample) * n < history.size)
            loop(std::true_type{});
        else
            loop(std::false_type{});
        r.curveGenLeft = genLeft;
        r.curveGenRight = genRight;
        r.shapeLeft = shapeLeft;
        r.shapeRight = shapeRight;
        r.curveLeft = curveLeft;
        r.curveRight = curveRight;
        r.history = history;
        r.flutterHistoryLeft.written = historyWritten;
    }
    using Curves = void (*)(Running&, const BlockConstants&, Scratch&, int);
    template <bool Linked>
    static Curves curvesOf(int speeds) {
        switch (speeds) {
            case 1: return &curves<Linked, 1>;
            case 2: return &curves<Linked, 2>;
            case 3: return &curves<Linked, 3>;
            default: return &curves<Linked, 0>;
        }
    }
    static Curves curvesFor(const BlockConstants& k) {
        const int speeds = (k.speed33 ? 1 : 0) | (k.speed45 ? 2 : 0);
        return k.linked ? curvesOf<true>(speeds) : curvesOf<false>(speeds);
    }

    // --- The white noise of each sample, from the state its draws start at -----------------------
    static VELMORA_NOINLINE void whites(Scratch& s, int n) {
        using namespace stages;
        int j = 0;
#if defined(__AVX2__)
        using draws::kJump;
        constexpr int kL = draws::kWhiteLeft, kR = draws::kWhiteRight;
        const __m256i mul = _mm256_setr_epi32(int(kJump[kL].mul), int(kJump[kR].mul), int(kJump[kL].mul),
                                              int(kJump[kR].mul), int(kJump[kL].mul), int(kJump[kR].mul),
                                              int(kJump[kL].mul), int(kJump[kR].mul));
        const __m256i add = _mm256_setr_epi32(int(kJump[kL].add), int(kJump[kR].add), int(kJump[kL].add),
                                              int(kJump[kR].add), int(kJump[kL].add), int(kJump[kR].add),
                                              int(kJump[kL].add), int(kJump[kR].add));
        const __m256i twice = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
        const __m256d two = _mm256_set1_pd(2), scale = _mm256_set1_pd(draws::kScale), one = _mm256_set1_pd(1);
        for (; j + 4 <= n; j += 4) {
            const __m256i states =
                _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(s.drawn + j))), twice);
            __m256i x = _mm256_add_epi32(_mm256_mullo_epi32(states, mul), add);
            x = _mm256_and_si256(_mm256_srli_epi32(x, 16), _mm256_set1_epi32(0x7FFF));
            const __m256d low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(x));
            const __m256d high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(x, 1));
            _mm256_store_pd(s.white[j], _mm256_sub_pd(_mm256_div_pd(_mm256_mul_pd(low, two), scale), one));
            _mm256_store_pd(s.white[j + 2], _mm256_sub_pd(_mm256_div_pd(_mm256_mul_pd(high, two), scale), one));
        }
#endif
        for (; j < n; ++j) store(s.white[j], draws::white(s.drawn[j]));
    }

    // --- The swept stage's gain and feedback for the run ------------------------------------------
    // Two samples at a time, as pairs (the wide build four, as two pairs side by side): the sine
    // pairs turn by two steps, the polynomial and the stage coefficients run lane by lane as the
    // scalar arithmetic. The platter phase and the rotation end where the n-th sample leaves them.
    static void sweptRun(Running& r, const BlockConstants& k, Scratch& s, int n) {
        if (k.wideFit)
            sweptRunOf<WowFit::kMaxDegree>(r, k, s, n);
        else
            sweptRunOf<WowFit::kCommonDegree>(r, k, s, n);
    }
    template <int Degree>
    static VELMORA_NOINLINE void sweptRunOf(Running& r, const BlockConstants& k, Scratch& s, int n) {
        using namespace stages;
        PlatterRotation& rot = r.rotation;
        rot.anchorIfDue(r.platterPhase);
        rot.untilAnchor -= n;
        double phase = r.platterPhase;
        const double step = k.platterStep, twoPi = k.twoPi;
        auto advance = [&phase, step, twoPi] { phase = advancePlatter<false>(phase, step, twoPi); };

        // Sample i and i + 1 side by side: sines in one pair, cosines in the other.
        double nextSine = rot.sine, nextCosine = rot.cosine;
        turn(nextSine, nextCosine, rot.stepCos, rot.stepSin);
        Pair sines = pair(rot.sine, nextSine), cosines = pair(rot.cosine, nextCosine);
        const Pair c = both(rot.twoStepCos), sn = both(rot.twoStepSin);
        Pair lastSines = sines, lastCosines = cosines;
        int i = 0;
#if defined(__AVX2__)
        if (n >= 4) {
            // Lanes i .. i + 3: each pair of lanes turns twice to reach the pair four samples on.
            Pair nextSines = sines, nextCosines = cosines;
            turn(nextSines, nextCosines, c, sn);
            Quad qs = quad(sines, nextSines), qc = quad(cosines, nextCosines);
            const Quad c4 = lane<Quad>(rot.twoStepCos), s4 = lane<Quad>(rot.twoStepSin);
            for (; i + 4 <= n; i += 4) {
                const StageCoefficients<Quad> w =
                    stageCoefficients<false>(evaluateFit<Degree>(Broadcast4{k.coefficient}, qs), lane<Quad>(kHissK));
                s.g.putFour(i, w.g);
                s.c1.putFour(i, w.c1);
                s.c2.putFour(i, w.c2);
                turn(qs, qc, c4, s4);
                turn(qs, qc, c4, s4);
                advance();
                advance();
                advance();
                advance();
            }
            sines = lowOf(qs);
            cosines = lowOf(qc);
        }
#endif
        auto two = [&](int at) {
            const StageCoefficients<Pair> w =
                stageCoefficients<false>(evaluateFit<Degree>(k.coefficientBoth, sines), both(kHissK));
            s.g.putTwo(at, w.g);
            s.c1.putTwo(at, w.c1);
            s.c2.putTwo(at, w.c2);
            lastSines = sines;
            lastCosines = cosines;
            turn(sines, cosines, c, sn);
        };
        for (; i + 1 < n; i += 2) {
            two(i);
            advance();
            advance();
        }
        if (i < n) {
            // An odd run's last sample; its pair's second lane is not used.
            two(i);
            advance();
        }
        r.platterPhase = phase;
        // Where sample n stands: lane 0 after an even run, lane 1 of the last pair after an odd one.
        if (n & 1) {
            rot.sine = rightOf(lastSines);
            rot.cosine = rightOf(lastCosines);
        } else {
            rot.sine = leftOf(sines);
            rot.cosine = leftOf(cosines);
        }
    }

    // --- Where each read falls ------------------------------------------------------------------
    // The cell and fraction of every sample's read, and whether every read finds its four cells
    // inside its ring without reaching the ring's end: then the mix pass reads them with no check.
    // Sample j's delay line stands j + 1 cells on from where the run began (no write wraps here).
    static VELMORA_NOINLINE bool reads(const Running& r, const BlockConstants& k, Scratch& s, int n) {
        using namespace stages;
        const Pair first = load(r.delayFirst), lastRead = load(r.delayLast) - both(2);
        const __m128i firstCell = _mm_cvttpd_epi32(first.v);
        const Pair depth = load(k.depthBoth), rest = both(kRestDelay), three = both(3);
        Pair pos = load(r.delayPos);
        __m128d ok = _mm_castsi128_pd(_mm_set1_epi32(-1));
        int j = 0;
#if defined(__AVX2__)
        const Quad depth4 = quad(depth, depth), rest4 = quad(rest, rest), three4 = quad(three, three);
        const Quad first4 = quad(first, first), lastRead4 = quad(lastRead, lastRead);
        const __m128i firstCell4 = _mm_unpacklo_epi64(firstCell, firstCell);
        Quad pos4 = quad(pos + both(1), pos + both(2));
        const Quad two4 = lane<Quad>(2);
        __m256d ok4 = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
        for (; j + 2 <= n; j += 2) {
            const Quad curve{_mm256_load_pd(s.curve[j])};
            const Quad at = pos4 - (curve * depth4 + rest4) - three4;
            const __m128i whole = _mm256_cvttpd_epi32(at.v);
            const Quad base{_mm256_cvtepi32_pd(whole)};
            _mm256_store_pd(s.frac[j], (at - base).v);
            _mm_store_si128(reinterpret_cast<__m128i*>(s.cell[j]), _mm_sub_epi32(whole, firstCell4));
            ok4 = _mm256_and_pd(ok4, _mm256_and_pd(_mm256_cmp_pd(first4.v, at.v, _CMP_LE_OQ),
                                                  _mm256_cmp_pd(at.v, lastRead4.v, _CMP_LT_OQ)));
            pos4 = pos4 + two4;
        }
        ok = _mm_and_pd(_mm256_castpd256_pd128(ok4), _mm256_extractf128_pd(ok4, 1));
        pos = lowOf(pos4) - both(1);
#endif
        for (; j < n; ++j) {
            pos = pos + both(1);
            const Pair at = pos - (load(s.curve[j]) * depth + rest) - three;
            const __m128i whole = _mm_cvttpd_epi32(at.v);
            const Pair base{_mm_cvtepi32_pd(whole)};
            store(s.frac[j], at - base);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(s.cell[j]), _mm_sub_epi32(whole, firstCell));
            // At or past the first cell, so the floor is the truncation; the last cell read at
            // or before the ring's last.
            ok = _mm_and_pd(ok, _mm_and_pd(_mm_cmple_pd(first.v, at.v), _mm_cmplt_pd(at.v, lastRead.v)));
        }
        return _mm_movemask_pd(ok) == 3;
    }

    // --- The hiss, the mix, the delay lines and the output ----------------------------------------
    // Whether the hiss stages cannot overflow in a run of this block that starts from states
    // below 1e200 in size: both stages' gains in (0, 1] and feedback at most 4 in size, so with
    // white noise within [-1, 1] no value grows more than 19-fold a sample, and 64 samples stay
    // below 1e283. The swept gain is the fit's, within a few units in the last place of libm's
    // gain, which climbs with the sine over the swing (see hissStagesStable): halved and doubled,
    // the ends of libm's swing bound it, and in (0, 1] it keeps |c1| <= 2 and |c2| <= 1.
    static bool hissBounded(const TQuenraEffect& e, const BlockConstants& k) {
        using namespace stages;
        auto small = [](double x) { return std::fabs(x) <= 4; };
        const bool fixed = k.hissG > 0 && k.hissG <= 1 && small(k.hissC1) && small(k.hissC2);
        const double low = sweptGain(-1, e.v.wowDepth, e.v.hissHz, k.twoPi, e.v.invSampleRate);
        const double high = sweptGain(1, e.v.wowDepth, e.v.hissHz, k.twoPi, e.v.invSampleRate);
        return fixed && low * 0.5 > 0 && high * 2 <= 1;
    }
    static VELMORA_ALWAYS_INLINE bool statesBelow(const Running& r, double bound) {
        using namespace stages;
        const __m128d most = _mm_max_pd(_mm_max_pd(magnitude(load(r.hissA1)), magnitude(load(r.hissA2))),
                                        _mm_max_pd(magnitude(load(r.hissB1)), magnitude(load(r.hissB2))));
        // A NaN state fails the comparison.
        return _mm_movemask_pd(_mm_cmplt_pd(most, _mm_set1_pd(bound))) == 3;
    }

    // The hiss stages' states wait from sample to sample; the rest of the sample's work runs in
    // their shadow. Two samples a turn of the loop, so that the states' hand-over from sample to
    // sample costs no register copies. Fast: every read was proven inside its ring (reads) and no
    // write wraps. Tame: kHissTame where no hiss value can overflow in this run (hissBounded,
    // statesBelow); kAllTame where besides no cell of the delay lines is 1.1e300 in size or more
    // (see ringsMayHoldHuge), so that no read's cubic, at most 12 times its largest cell in size,
    // can overflow either.
    static constexpr int kWild = 0, kHissTame = 1, kAllTame = 2;
    template <bool Gated, bool Fast, int Tame, typename Sample>
    static VELMORA_NOINLINE Pair mixOut(TQuenraEffect& e, Running& r, const BlockConstants& k, const Scratch& s,
                                        Sample* out0, Sample* out1, int n) {
        using namespace stages;
        Pair a1 = load(r.hissA1), a2 = load(r.hissA2), b1 = load(r.hissB1), b2 = load(r.hissB2);
        const StageCoefficients<Pair> fixed{load(k.hissGBoth), load(k.hissC1Both), load(k.hissC2Both)};
        const Pair volume = load(k.volumeBoth);
        double* const cellsLeft = plain(r.delayLeft.cells);
        double* const cellsRight = plain(r.delayRight.cells);
        const std::int64_t at = r.delay.at;
        Pair wet = both(0);
        bool lastFast = false;
        auto sample = [&](int j) {
            const Pair white = load(s.white[j]);
            const StageCoefficients<Pair> swept{s.g.at(j), s.c1.at(j), s.c2.at(j)};
            HissStates<Pair> st{a1, a2, b1, b2};
            const Pair u3 = hissStages<false>(white, st, fixed, swept);
            Pair hiss;
            if (Tame != kWild || VELMORA_LIKELY(finite(u3))) {
                a1 = st.a1;
                a2 = st.a2;
                b1 = st.b1;
                b2 = st.b2;
                hiss = both(kHissScale) * u3;
            } else {
                store(r.hissA1, a1);
                store(r.hissA2, a2);
                store(r.hissB1, b1);
                store(r.hissB2, b2);
                // From the scratch again, so that the loop need not keep its own copies.
                hiss = hissGuarded(r, k, load(s.white[j]), {s.g.at(j), s.c1.at(j), s.c2.at(j)});
                a1 = load(r.hissA1);
                a2 = load(r.hissA2);
                b1 = load(r.hissB1);
                b2 = load(r.hissB2);
            }
            const Pair noise = hiss + load(s.pops[j]);
            // Ungated, the noise goes in times 1, which changes no bit.
            const Pair mix = guarded(load(s.in[j]) + (Gated ? noise * volume * s.gate.at(j) : noise * volume));
            if (Fast) {
                _mm_storel_pd(cellsLeft + at + j, mix.v);
                _mm_storeh_pd(cellsRight + at + j, mix.v);
                const Pair f = load(s.frac[j]);
                const double* left = cellsLeft + s.cell[j][0];
                const double* right = cellsRight + s.cell[j][1];
                const __m128d left01 = _mm_loadu_pd(left), left23 = _mm_loadu_pd(left + 2);
                const __m128d right01 = _mm_loadu_pd(right), right23 = _mm_loadu_pd(right + 2);
                wet = cubicAt(Pair{_mm_unpacklo_pd(left01, right01)}, Pair{_mm_unpackhi_pd(left01, right01)},
                              Pair{_mm_unpacklo_pd(left23, right23)}, Pair{_mm_unpackhi_pd(left23, right23)}, f);
                lastFast = true;
                if (Tame != kAllTame && VELMORA_UNLIKELY(!finite(wet))) {
                    // Only cells near the largest doubles overflow the cubic: the read that
                    // guards every coefficient, at this sample's place.
                    r.curveLeft = s.curve[j][0];
                    r.curveRight = s.curve[j][1];
                    wet = e.plainRead(r, k, load(r.delayPos) + both(static_cast<double>(j + 1)));
                    lastFast = false;
                }
            } else {
                r.curveLeft = s.curve[j][0];
                r.curveRight = s.curve[j][1];
                wet = e.plainWriteAndRead(r, k, mix);
            }
            wet = clipped(wet, -1, 1);
            if constexpr (sizeof(Sample) == 4) {
                // Each lane rounds to float as the scalar conversion does.
                const __m128 both32 = _mm_cvtpd_ps(wet.v);
                _mm_store_ss(reinterpret_cast<float*>(out0 + j), both32);
                _mm_store_ss(reinterpret_cast<float*>(out1 + j), _mm_shuffle_ps(both32, both32, 1));
            } else {
                _mm_storel_pd(reinterpret_cast<double*>(out0 + j), wet.v);
                _mm_storeh_pd(reinterpret_cast<double*>(out1 + j), wet.v);
            }
        };
        int j = 0;
        if (Path == 0) {
            for (; j + 2 <= n; j += 2) {
                sample(j);
                sample(j + 1);
            }
        }
        for (; j < n; ++j) sample(j);
        store(r.hissA1, a1);
        store(r.hissA2, a2);
        store(r.hissB1, b1);
        store(r.hissB2, b2);
        r.curveLeft = s.curve[n - 1][0];
        r.curveRight = s.curve[n - 1][1];
        if (Fast) {
            if (lastFast)
                store(r.readPos, load(r.delayFirst) + pair(s.cell[n - 1][0], s.cell[n - 1][1]) + both(3));
            r.delay.at += n;
            store(r.delayPos, load(r.delayPos) + both(static_cast<double>(n)));
        }
        return wet;
    }
    template <bool Gated, typename Sample>
    static Pair mixOutOf(TQuenraEffect& e, Running& r, const BlockConstants& k, const Scratch& s, Sample* out0,
                         Sample* out1, int n, bool fast, int tame) {
        if (!fast)
            return tame == kWild ? mixOut<Gated, false, kWild>(e, r, k, s, out0, out1, n)
                                 : mixOut<Gated, false, kHissTame>(e, r, k, s, out0, out1, n);
        switch (tame) {
            case kAllTame: return mixOut<Gated, true, kAllTame>(e, r, k, s, out0, out1, n);
            case kHissTame: return mixOut<Gated, true, kHissTame>(e, r, k, s, out0, out1, n);
            default: return mixOut<Gated, true, kWild>(e, r, k, s, out0, out1, n);
        }
    }
    // The delay lines' cells as plain doubles: only the audio path touches them between layouts
    // (a resume, which lays them out, holds the instance lock the process entries share).
    static double* plain(std::atomic<double>* cells) { return reinterpret_cast<double*>(cells); }
};

template <int Path>
template <typename Sample>
TQuenraEffect::Running TQuenraEffect::Passes<Path>::run(TQuenraEffect& e, Running r, const BlockConstants& k,
                                                        const Sample* in0, const Sample* in1, Sample* out0,
                                                        Sample* out1, std::int32_t frames, std::int32_t& stoppedAt) {
    enterPlain(r, k);
    const int threshold = stages::popQuietThreshold(k.popRate, k.sampleRate);
    const Curves curvesNow = curvesFor(k);
    const bool hissCanRun = hissBounded(e, k);
    Scratch s;
    Pair wet = stages::both(0);
    std::int32_t i = 0;
    while (i < frames) {
        const int full = static_cast<int>(std::min<std::int32_t>(kRun, frames - i));
        const InputKind input = inputs(s, in0 + i, in1 + i, full);
        const bool loud = input.loud;
        bool stopped = false;
        const int n = pops(r, k, threshold, s, full, e.sliderWrites, stopped);
        // Gated, a loud run's gate is 1 throughout, and the noise goes in as it does ungated.
        const bool gatedNow = k.gated && !loud;
        if (gatedNow)
            gates<true>(r, k, s, n);
        else if (k.gated)
            gatesLoud(r, k, s, n);
        else
            gates<false>(r, k, s, n);
        curvesNow(r, k, s, n);
        // The editor's meter and gate lamp, once a run.
        e.v.inputLevelDb = r.gate.envelope;
        e.v.noiseGate = r.gate.gate;
        sweptRun(r, k, s, n);
        // Stopped short of the run's end: the rotation starts again from libm at the next sample.
        if (n < full) r.rotation.untilAnchor = 0;
        whites(s, n);
        const bool fast = r.delay.at + n < r.delay.size && reads(r, k, s, n);
        const bool bounded = hissCanRun && statesBelow(r, 1e200);
        // This run's mix is below 1.1e300 in size where its input is below 1e300 and its hiss
        // bounded (the pops stay below 0.1, the noise level at most 10); otherwise the delay
        // lines may hold a huge cell from now until the next layout.
        if (!(input.small && bounded)) e.ringsMayHoldHuge = true;
        const int tame = !bounded ? kWild : e.ringsMayHoldHuge ? kHissTame : kAllTame;
        wet = gatedNow ? mixOutOf<true>(e, r, k, s, out0 + i, out1 + i, n, fast, tame)
                       : mixOutOf<false>(e, r, k, s, out0 + i, out1 + i, n, fast, tame);
        i += n;
        if (stopped) break;
    }
    leavePlain(r);
    e.channelSamples[0] = stages::leftOf(wet);
    e.channelSamples[1] = stages::rightOf(wet);
    stoppedAt = i;
    return r;
}
