// A VST 2.4 plug-in that breaks the audio thread's rules on purpose, one way per instance,
// chosen by $VELMORA_OFFENDER when the instance is created. The real-time check must name each
// offence, the call it makes and where it happens; "none" breaks no rule.
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/vst2/aeffect.h"

namespace {

// NoDoublePath breaks no rule; it only withholds the double path, so that the tool has a pass to
// skip.
enum class Offence {
    None,
    MallocInTheFirstBlockOnly,
    NewInEveryBlock,
    LockInSetParameter,
    WriteInGetParameter,
    SleepInTheDoublePathOnly,
    ThreadLocalFirstUse,
    NoDoublePath,
};

// An unset variable and an unknown name both give None, so a misspelt offence behaves like a
// plug-in that breaks no rule.
Offence offenceFromEnvironment() {
    const char* name = std::getenv("VELMORA_OFFENDER");
    const std::string n = name ? name : "none";
    if (n == "malloc-first-block") return Offence::MallocInTheFirstBlockOnly;
    if (n == "new-every-block") return Offence::NewInEveryBlock;
    if (n == "lock-in-set-parameter") return Offence::LockInSetParameter;
    if (n == "write-in-get-parameter") return Offence::WriteInGetParameter;
    if (n == "sleep-in-double") return Offence::SleepInTheDoublePathOnly;
    if (n == "thread-local") return Offence::ThreadLocalFirstUse;
    if (n == "no-double") return Offence::NoDoublePath;
    return Offence::None;
}

// The effect handed to the host lives inside this object, and its object field points back here,
// so both share one allocation and one lifetime.
struct Offender {
    vst2::AEffect effect{};
    Offence offence = Offence::None;
    long blocks = 0;
    float values[3] = {0, 0, 0};
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
};

Offender* self(vst2::AEffect* e) { return static_cast<Offender*>(e->object); }

// A per-thread object with a constructor: in a dlopen'ed module its storage is made on the
// first use on each thread, by the C library's allocator.
struct Counter {
    Counter() : n(1) {}
    long n;
};
// The tool runs each pass on a new thread, so the first use falls in block 1 of both passes.
thread_local Counter perThread;

// Volatile, so the compiler keeps allocations whose results go unused.
void* volatile sink;

template <typename Sample>
void passThrough(vst2::AEffect* e, Sample** in, Sample** out, vst2::VstInt32 frames) {
    // Outputs without a matching input are filled with silence.
    for (vst2::VstInt32 c = 0; c < e->numOutputs; ++c)
        for (vst2::VstInt32 i = 0; i < frames; ++i) out[c][i] = c < e->numInputs ? in[c][i] : 0;
}

void offenderProcess(vst2::AEffect* e, float** in, float** out, vst2::VstInt32 frames) {
    Offender* o = self(e);
    // Raised before the test below, so the first call sees 1. The count is per instance, and each
    // pass opens its own.
    ++o->blocks;
    if (o->offence == Offence::MallocInTheFirstBlockOnly && o->blocks == 1) {
        sink = std::malloc(64);
        std::free(sink);
    }
    if (o->offence == Offence::NewInEveryBlock) {
        // The pair makes an allocation and a release in every float block; the double path has no
        // such branch.
        char* scratch = new char[128];
        sink = scratch;
        delete[] scratch;
    }
    if (o->offence == Offence::ThreadLocalFirstUse) ++perThread.n;
    passThrough(e, in, out, frames);
}

void offenderProcessDouble(vst2::AEffect* e, double** in, double** out, vst2::VstInt32 frames) {
    Offender* o = self(e);
    ++o->blocks;
    if (o->offence == Offence::SleepInTheDoublePathOnly) {
        // A zero sleep costs the test no time, yet still makes the call that the watch must name.
        const timespec none{0, 0};
        nanosleep(&none, nullptr);
    }
    if (o->offence == Offence::ThreadLocalFirstUse) ++perThread.n;
    passThrough(e, in, out, frames);
}

void offenderSetParameter(vst2::AEffect* e, vst2::VstInt32 index, float value) {
    Offender* o = self(e);
    // The limit matches both the size of values and the numParams given to the host.
    if (index < 0 || index >= 3) return;
    if (o->offence == Offence::LockInSetParameter) {
        // Nothing else takes this mutex, so the lock never waits; the call alone is the offence.
        pthread_mutex_lock(&o->mutex);
        o->values[index] = value;
        pthread_mutex_unlock(&o->mutex);
    } else {
        o->values[index] = value;
    }
}

float offenderGetParameter(vst2::AEffect* e, vst2::VstInt32 index) {
    Offender* o = self(e);
    if (index < 0 || index >= 3) return 0;
    // Writing zero bytes leaves the tool's error output unchanged but is still a write call. The
    // negation uses the result, which a cast to void alone may not do for the compiler's warning.
    if (o->offence == Offence::WriteInGetParameter) (void)!write(STDERR_FILENO, "", 0);
    return o->values[index];
}

vst2::VstIntPtr offenderDispatch(vst2::AEffect* e, vst2::VstInt32 opcode, vst2::VstInt32,
                                 vst2::VstIntPtr, void*, float) {
    // Closing frees the Offender and with it the AEffect that e points to, so the caller must not
    // use e afterwards. Other opcodes, resume and suspend among them, do nothing and return 0.
    if (opcode == vst2::effClose) {
        delete self(e);
        return 1;
    }
    return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(
    vst2::audioMasterCallback) {
    auto* o = new Offender;
    // Read once at creation, which keeps getenv and the string work out of the audio thread.
    o->offence = offenceFromEnvironment();
    vst2::AEffect& e = o->effect;
    e.magic = vst2::kEffectMagic;
    e.dispatcher = offenderDispatch;
    e.setParameter = offenderSetParameter;
    e.getParameter = offenderGetParameter;
    e.numParams = 3;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.flags = vst2::effFlagsCanReplacing;
    e.processReplacing = offenderProcess;
    // Without a double path the flag stays clear and the pointer null, the two things the tool
    // looks at before a pass.
    if (o->offence != Offence::NoDoublePath) {
        e.flags |= vst2::effFlagsCanDoubleReplacing;
        e.processDoubleReplacing = offenderProcessDouble;
    }
    // self() depends on this in every callback, so it must be set before the effect is returned.
    e.object = o;
    e.uniqueID = vst2::fourCC('O', 'f', 'f', 'd');
    e.version = 1;
    return &e;
}
