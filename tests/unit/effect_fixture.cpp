/*
 * Wires an effect, its adapter and a test clock together, then works them through the AEffect's
 * own function pointers. Construction ends with the opcodes for rate, block size and open, then
 * resume if wanted. After that, the audio calls cut a stereo signal into blocks, and requests from
 * the effect come back through the host callback to the instance's hook.
 */
#include "effect_fixture.h"

#include <algorithm>

#include "adapter/entry.h"

using namespace vst2;

namespace {
// The instance is the AEffect's user pointer, a field the host owns; 0 until it is set.
VstIntPtr host(AEffect* e, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    auto* instance = e ? static_cast<EffectInstance*>(e->user) : nullptr;
    // The hook is still empty during construction, so a test hears only requests made after it has
    // set one.
    if (instance && instance->onHostCall) instance->onHostCall(opcode);
    return opcode == audioMasterVersion ? 2400 : 0;
}
}  // namespace

std::string nameOf(Entries e) { return e == Entries::Block ? "the block entries" : "the per-sample hook"; }

EffectInstance::EffectInstance(float sampleRate, bool resumeNow, Entries entries) {
    fx = new TQuenraEffect();
    adapter = CTovek::create(host, fx, entries == Entries::Block ? effectCallbacks() : tovekCallbacks());
    fx->adapter = adapter;
    fx->time = &clock;
    effect = adapter->getAeffect();
    effect->user = this;
    dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(effSetBlockSize, 0, 512);
    dispatch(effOpen);
    if (resumeNow) resume();
}

EffectInstance::~EffectInstance() { dispatch(effClose); }

VstIntPtr EffectInstance::dispatch(VstInt32 op, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    return effect->dispatcher(effect, op, index, value, ptr, opt);
}

// The block size must be above 0, or the loop would not advance, and right must be at least as
// long as left, whose size sets the frame count.
Stereo EffectInstance::process(const Stereo& in, int blockSize) {
    Stereo out{in.left, in.right};
    for (std::size_t at = 0; at < in.left.size(); at += static_cast<std::size_t>(blockSize)) {
        // The last block takes what remains: 1000 frames at 512 run as 512, then 488.
        auto n = static_cast<VstInt32>(std::min<std::size_t>(static_cast<std::size_t>(blockSize), in.left.size() - at));
        double* io[] = {out.left.data() + at, out.right.data() + at};
        // Input and output are the same buffers, so this path covers in-place processing;
        // processFloat keeps them apart.
        effect->processDoubleReplacing(effect, io, io, n);
    }
    return out;
}

Stereo EffectInstance::processFloat(const Stereo& in, int blockSize) {
    std::vector<float> l(in.left.begin(), in.left.end()), r(in.right.begin(), in.right.end());
    std::vector<float> ol(l.size()), orr(r.size());
    for (std::size_t at = 0; at < l.size(); at += static_cast<std::size_t>(blockSize)) {
        auto n = static_cast<VstInt32>(std::min<std::size_t>(static_cast<std::size_t>(blockSize), l.size() - at));
        float* ins[] = {l.data() + at, r.data() + at};
        float* outs[] = {ol.data() + at, orr.data() + at};
        effect->processReplacing(effect, ins, outs, n);
    }
    return Stereo{std::vector<double>(ol.begin(), ol.end()), std::vector<double>(orr.begin(), orr.end())};
}

// Both channels are 0 except at frame `at`, which must be below `frames`.
Stereo impulse(std::size_t frames, std::size_t at, double value) {
    Stereo s{std::vector<double>(frames), std::vector<double>(frames)};
    s.left[at] = value;
    s.right[at] = value;
    return s;
}
