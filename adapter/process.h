// The process entries: one OnBlock per call, then every frame through the effect. The table's
// own entries run any runtime object frame by frame through OnSample; the module entry fills
// them with the same template made for its one effect class, whose two-channel loop is the
// effect's own (no virtual call per frame).
#pragma once

#include <cstdint>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#define VELMORA_HAS_MXCSR 1
#endif

#include "runtime/quenra.h"
#include "tovek.h"

// Subnormal numbers cost a hundred times a normal one on x86 and carry nothing audible, so a
// block runs with them flushed to zero (on input and output of every operation); the host's
// own setting is put back afterwards.
class FlushDenormals {
public:
#ifdef VELMORA_HAS_MXCSR
    FlushDenormals() : saved(_mm_getcsr()) { _mm_setcsr(saved | kFlushToZero | kDenormalsAreZero); }
    ~FlushDenormals() { _mm_setcsr(saved); }

private:
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned saved;
#endif
};

// Effect: quenra::TQuenra for any runtime object, or a class with
// processStereo(in0, in1, out0, out1, frames) doing what OnSample does frame by frame.
template <typename Effect, typename Sample>
void processBlock(CTovek* a, Sample** inputs, Sample** outputs, std::int32_t frames) {
    FlushDenormals flush;
    quenra::TQuenra* q = a->runtime;
    q->OnBlock();
    if (frames <= 0 || !inputs || !outputs) return;
    double* ch = q->channelSamples;
    std::int32_t count = a->getAeffect()->numInputs;
    if (count > quenra::TQuenra::kMaxChannels) count = quenra::TQuenra::kMaxChannels;
    if (count == 2) {
        const Sample* in0 = inputs[0];
        const Sample* in1 = inputs[1];
        Sample* out0 = outputs[0];
        Sample* out1 = outputs[1];
        if (!in0 || !in1 || !out0 || !out1) return;
        if constexpr (std::is_same_v<Effect, quenra::TQuenra>) {
            for (std::int32_t i = 0; i < frames; ++i) {
                ch[0] = static_cast<double>(in0[i]);
                ch[1] = static_cast<double>(in1[i]);
                q->OnSample();
                out0[i] = static_cast<Sample>(ch[0]);
                out1[i] = static_cast<Sample>(ch[1]);
            }
        } else {
            static_cast<Effect*>(q)->processStereo(in0, in1, out0, out1, frames);
        }
        return;
    }
    for (std::int32_t c = 0; c < count; ++c)
        if (!inputs[c] || !outputs[c]) return;
    for (std::int32_t i = 0; i < frames; ++i) {
        for (std::int32_t c = count - 1; c >= 0; --c) ch[c] = static_cast<double>(inputs[c][i]);
        q->OnSample();
        for (std::int32_t c = count - 1; c >= 0; --c) outputs[c][i] = static_cast<Sample>(ch[c]);
    }
}

template <typename Effect>
void processReplacingWith(CTovek* a, float** in, float** out, std::int32_t frames) {
    processBlock<Effect>(a, in, out, frames);
}

template <typename Effect>
void processDoubleReplacingWith(CTovek* a, double** in, double** out, std::int32_t frames) {
    processBlock<Effect>(a, in, out, frames);
}
