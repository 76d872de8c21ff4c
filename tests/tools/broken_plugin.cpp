// A deliberately broken VST 2.4 effect, built only for the validator's tests. Each fault is one
// a real plug-in has been known to ship with, and each should fail its own checks:
//  - the double-precision path outputs NaN;
//  - the float path always writes at least 32 frames, past the end of shorter blocks, and
//    uses the host's input buffers as scratch for blocks larger than the declared block size;
//  - a leftover state decays into subnormal numbers once the input falls silent;
//  - setParameter stores whatever it is given, NaN included;
//  - display texts are 20 bytes long, for a host buffer of 8;
//  - a restored chunk is taken in whatever its size (missing bytes read as zero) and resets
//    the process locale to "C", as a careless number parser would.
// With BROKEN_PLUGIN_CRASH=zero-frames in the environment, a 0-frame process call crashes.
#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/vst2/aeffect.h"

using namespace vst2;

namespace {

constexpr int kParams = 2;
constexpr VstInt32 kMinimumWrite = 32;

struct Broken {
    AEffect effect{};
    float params[kParams] = {0.5f, 0.25f};
    float chunk[kParams] = {};
    float tail = 0;  // decays on silence, through the subnormal range
    VstIntPtr blockSize = 1024;
};

Broken* self(AEffect* e) { return static_cast<Broken*>(e->object); }

void copyText(void* ptr, const char* text) {
    // Deliberately unbounded: the host's buffer size is ignored.
    if (ptr) std::strcpy(static_cast<char*>(ptr), text);
}

VstIntPtr dispatch(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float) {
    Broken* b = self(e);
    switch (opcode) {
    case effClose: delete b; return 1;
    case effSetBlockSize: b->blockSize = value; return 0;
    case effGetParamName: copyText(ptr, index == 0 ? "Gain" : "Tail"); return 0;
    case effGetParamLabel: copyText(ptr, ""); return 0;
    case effGetParamDisplay: copyText(ptr, "a display text 20 b"); return 0;
    case effGetEffectName: copyText(ptr, "Broken"); return 1;
    case effGetVendorString: copyText(ptr, "Validator tests"); return 1;
    case effGetPlugCategory: return kPlugCategEffect;
    case effGetVstVersion: return kVstVersion;
    case effGetChunk:
        std::memcpy(b->chunk, b->params, sizeof b->chunk);
        if (ptr) *static_cast<void**>(ptr) = b->chunk;
        return static_cast<VstIntPtr>(sizeof b->chunk);
    case effSetChunk: {
        float restored[kParams] = {};
        const std::size_t n = std::min<std::size_t>(value > 0 ? static_cast<std::size_t>(value) : 0,
                                                    sizeof restored);
        if (ptr) std::memcpy(restored, ptr, n);
        std::memcpy(b->params, restored, sizeof restored);
        std::setlocale(LC_ALL, "C");
        return 1;
    }
    default: return 0;
    }
}

void processFloat(AEffect* e, float** in, float** out, VstInt32 frames) {
    Broken* b = self(e);
    if (frames == 0) {
        const char* crash = std::getenv("BROKEN_PLUGIN_CRASH");
        if (crash && std::strcmp(crash, "zero-frames") == 0) std::raise(SIGSEGV);
    }
    const VstInt32 n = std::max(frames, kMinimumWrite);
    const bool scratch = frames > b->blockSize;
    for (int c = 0; c < 2; ++c)
        for (VstInt32 i = 0; i < n; ++i) {
            if (scratch && i < frames) in[c][i] *= 0.5f;
            const float x = i < frames ? in[c][i] : 0.0f;
            if (x != 0.0f) b->tail = 1e-30f;
            b->tail *= 0.5f;
            out[c][i] = 0.5f * x + b->tail;
        }
}

void processDouble(AEffect*, double**, double** out, VstInt32 frames) {
    for (int c = 0; c < 2; ++c)
        for (VstInt32 i = 0; i < frames; ++i) out[c][i] = std::numeric_limits<double>::quiet_NaN();
}

void setParameter(AEffect* e, VstInt32 index, float v) {
    if (index >= 0 && index < kParams) self(e)->params[index] = v;
}

float getParameter(AEffect* e, VstInt32 index) {
    return index >= 0 && index < kParams ? self(e)->params[index] : 0.0f;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback master) {
    if (!master || master(nullptr, audioMasterVersion, 0, 0, nullptr, 0) == 0) return nullptr;
    auto* b = new Broken;
    AEffect& e = b->effect;
    e.magic = kEffectMagic;
    e.dispatcher = dispatch;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.numPrograms = 1;
    e.numParams = kParams;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.flags = effFlagsCanReplacing | effFlagsProgramChunks | effFlagsCanDoubleReplacing;
    e.object = b;
    e.uniqueID = fourCC('B', 'r', 'k', 'n');
    e.version = 1;
    e.processReplacing = processFloat;
    e.processDoubleReplacing = processDouble;
    return &e;
}
