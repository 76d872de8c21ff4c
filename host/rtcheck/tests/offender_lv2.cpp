// An LV2 plug-in that breaks the audio thread's rules on purpose, one way per instance, chosen
// by $VELMORA_OFFENDER when it is instantiated: the LV2 counterpart of offender.cpp. Its run
// applies the gain to the input, passes it through while the enabled port is off and writes
// the output's peak to its level port; its state is the gain, saved and restored through the
// state interface. "none" breaks no rule.
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each instance fixes one offence when it is built, and its run tests that offence against the
// block at hand before doing the audio. Connect only stores pointers, so run works on whatever the
// host connected last. Restore leaves a flag that the next run consumes, and both state calls
// depend on the two URIDs that instantiate obtains from the host's map feature.
enum class Offence {
    None,
    MallocInTheFirstRunOnly,
    NewInRunsOfNoFrames,
    LockWhileBypassed,
    WriteOnANanGain,
    SleepInPlace,
    MallocAfterARestore,
    AllocateInTheStateCalls,  // not on the audio thread: breaks no rule there
};

// An unset variable and an unknown name both give None, so a misspelt offence shows up as an
// instance that breaks no rule. Called from the member initialiser of Offender, it does its own
// allocating during instantiation, not in a run.
Offence offenceFromEnvironment() {
    const char* name = std::getenv("VELMORA_OFFENDER");
    const std::string n = name ? name : "none";
    if (n == "malloc-first-block") return Offence::MallocInTheFirstRunOnly;
    if (n == "new-in-empty-runs") return Offence::NewInRunsOfNoFrames;
    if (n == "lock-while-bypassed") return Offence::LockWhileBypassed;
    if (n == "write-on-nan") return Offence::WriteOnANanGain;
    if (n == "sleep-in-place") return Offence::SleepInPlace;
    if (n == "malloc-after-restore") return Offence::MallocAfterARestore;
    if (n == "allocate-in-state") return Offence::AllocateInTheStateCalls;
    return Offence::None;
}

// The order is the port index the host passes to connect. kPorts must stay last: it sizes the
// pointer array and bounds the index check.
enum Port : std::uint32_t { kInL, kInR, kOutL, kOutR, kGain, kEnabled, kLevel, kPorts };

struct Offender {
    Offence offence = offenceFromEnvironment();
    void* ports[kPorts] = {};
    long runs = 0;
    bool restored = false;
    // Staging for the state calls: save copies the gain port here before storing it, restore
    // copies the retrieved value here.
    float savedGain = 1.0f;
    // 0 means not mapped; LV2 never hands out 0 as a URID, so the state calls can test for it.
    LV2_URID gainKey = 0, floatType = 0;
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
};

// Volatile, so the compiler keeps allocations whose results go unused.
void* volatile sink;

float portValue(const Offender* o, Port p, float otherwise) {
    return o->ports[p] ? *static_cast<const float*>(o->ports[p]) : otherwise;
}

LV2_Handle offenderInstantiate(const LV2_Descriptor*, double, const char*,
                               const LV2_Feature* const* features) {
    auto* o = new Offender;
    // The list ends with a null entry and may itself be null. Without the map feature the instance
    // still runs, but saving and restoring return LV2_STATE_ERR_NO_FEATURE.
    for (int i = 0; features && features[i]; ++i) {
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) {
            auto* map = static_cast<LV2_URID_Map*>(features[i]->data);
            o->gainKey = map->map(map->handle, "urn:velmora:rtcheck:offender#gain");
            o->floatType = map->map(map->handle, "http://lv2plug.in/ns/ext/atom#Float");
        }
    }
    return o;
}

void offenderConnect(LV2_Handle h, std::uint32_t port, void* data) {
    if (port < kPorts) static_cast<Offender*>(h)->ports[port] = data;
}

void offenderRun(LV2_Handle h, std::uint32_t frames) {
    Offender* o = static_cast<Offender*>(h);
    // Counted before the test below, so the first run sees 1. Nothing resets it, neither a restore
    // nor a new activation.
    ++o->runs;
    const float gain = portValue(o, kGain, 1.0f);
    const float enabled = portValue(o, kEnabled, 1.0f);
    // 0.0 bypasses; 0.5, 1.0 and NaN do not, nor does an unconnected port, which reads as 1.
    const bool bypassed = !std::isnan(enabled) && enabled < 0.5f;
    const auto* inL = static_cast<const float*>(o->ports[kInL]);
    const auto* inR = static_cast<const float*>(o->ports[kInR]);
    auto* outL = static_cast<float*>(o->ports[kOutL]);
    auto* outR = static_cast<float*>(o->ports[kOutR]);

    if (o->offence == Offence::MallocInTheFirstRunOnly && o->runs == 1) {
        sink = std::malloc(64);
        std::free(sink);
    }
    if (o->offence == Offence::NewInRunsOfNoFrames && frames == 0) {
        char* scratch = new char[128];
        sink = scratch;
        delete[] scratch;
    }
    // Nothing else takes this mutex, so the lock does not wait; the call itself is the offence.
    if (o->offence == Offence::LockWhileBypassed && bypassed) {
        pthread_mutex_lock(&o->mutex);
        pthread_mutex_unlock(&o->mutex);
    }
    // Zero bytes, so stderr gains no text. The test needs the raw gain, as the clamp below turns
    // NaN into 1.
    if (o->offence == Offence::WriteOnANanGain && std::isnan(gain)) (void)!write(STDERR_FILENO, "", 0);
    // The left pair alone decides whether the run is in place.
    if (o->offence == Offence::SleepInPlace && inL == outL) {
        const timespec none{0, 0};
        nanosleep(&none, nullptr);
    }
    if (o->offence == Offence::MallocAfterARestore && o->restored) {
        sink = std::malloc(64);
        std::free(sink);
    }
    // Cleared in every run, whatever the offence, so only the first run after a restore can see it
    // set.
    o->restored = false;

    // A gain of 3 becomes 2 and -1 becomes 0, while NaN and infinity become 1. Without the
    // isfinite test fmax(NaN, 0) would give 0 and mute the output.
    const float g = bypassed ? 1.0f : std::isfinite(gain) ? std::fmin(std::fmax(gain, 0.0f), 2.0f) : 1.0f;
    float peak = 0.0f;
    if (inL && inR && outL && outR) {
        for (std::uint32_t i = 0; i < frames; ++i) {
            outL[i] = inL[i] * g;
            outR[i] = inR[i] * g;
            peak = std::fmax(peak, std::fmax(std::fabs(outL[i]), std::fabs(outR[i])));
        }
    }
    // Written even when no sample was processed; a run of 0 frames reports a peak of 0.
    if (o->ports[kLevel]) *static_cast<float*>(o->ports[kLevel]) = peak;
}

void offenderCleanup(LV2_Handle h) { delete static_cast<Offender*>(h); }

LV2_State_Status offenderSave(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle,
                              std::uint32_t, const LV2_Feature* const*) {
    Offender* o = static_cast<Offender*>(h);
    if (!o->gainKey) return LV2_STATE_ERR_NO_FEATURE;
    // Held across the store call and freed after it, through the same sink.
    if (o->offence == Offence::AllocateInTheStateCalls) sink = new std::vector<char>(256);
    o->savedGain = portValue(o, kGain, 1.0f);
    const LV2_State_Status s = store(handle, o->gainKey, &o->savedGain, sizeof o->savedGain,
                                     o->floatType, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    if (o->offence == Offence::AllocateInTheStateCalls) delete static_cast<std::vector<char>*>(sink);
    return s;
}

LV2_State_Status offenderRestore(LV2_Handle h, LV2_State_Retrieve_Function retrieve,
                                 LV2_State_Handle handle, std::uint32_t, const LV2_Feature* const*) {
    Offender* o = static_cast<Offender*>(h);
    if (!o->gainKey) return LV2_STATE_ERR_NO_FEATURE;
    std::size_t size = 0;
    std::uint32_t type = 0, flags = 0;
    const void* data = retrieve(handle, o->gainKey, &size, &type, &flags);
    // A rejected value leaves both the saved gain and the restored flag as they were.
    if (!data || type != o->floatType || size != sizeof(float)) return LV2_STATE_ERR_BAD_TYPE;
    std::memcpy(&o->savedGain, data, sizeof(float));
    if (o->offence == Offence::AllocateInTheStateCalls) {
        // 300 characters exceed the string's inline buffer, which forces a heap allocation.
        std::string copy(300, 'x');
        sink = copy.data();
    }
    o->restored = true;
    return LV2_STATE_SUCCESS;
}

const LV2_State_Interface kState = {offenderSave, offenderRestore};

const void* offenderExtension(const char* uri) {
    return std::strcmp(uri, LV2_STATE__interface) == 0 ? &kState : nullptr;
}

// The two null entries are activate and deactivate: this plug-in has nothing to do at either.
const LV2_Descriptor kDescriptor = {"urn:velmora:rtcheck:offender", offenderInstantiate,
                                    offenderConnect, nullptr, offenderRun, nullptr,
                                    offenderCleanup, offenderExtension};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(
    std::uint32_t index) {
    // Hosts count up from 0 until they get null, so this announces exactly one plug-in.
    return index == 0 ? &kDescriptor : nullptr;
}
