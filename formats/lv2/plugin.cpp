// The LV2 skin over the front: one descriptor (lv2_descriptor's only entry), each instance one
// front. The ports are in ports.h; velmora.ttl describes them to the host.
//
// Threads, as LV2 has them: instantiate, activate, deactivate, cleanup and the state calls in
// the host's instantiation class (never beside run), connect_port and run on the audio thread.
// run reads each control port once, hands the changes to the front as points at the block's
// start, processes, and writes the output controls: no allocation, lock or system call.
//
// State: the control ports are what the host saves. The VST 2.4 chunk holds more than they do
// (the values of the sliders the host never sees as parameters, 3, 5-13 and 16-64, which the
// panel and older sessions may have set), so save() stores the chunk's bytes as one atom:Chunk
// under our own property, and restore() gives them back to the instance before the ports'
// values apply: the host sets the ports around the restore, and the next run applies whichever
// port differs from what the chunk restored, so the ports win for what they carry and the chunk
// keeps the rest.
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "effect/quenra_effect.h"
#include "formats/front/front.h"
#include "formats/lv2/ports.h"

namespace {

// The front's parameter behind each input control port, in port order from kSpeed.
constexpr front::ParamId kControlParams[] = {front::kParamSpeed, front::kParamLink,
                                             front::kParamDepth, front::kParamNoise,
                                             front::kParamGate, front::kParamBypass};
constexpr int kControls = 6;
static_assert(lv2port::kEnabled - lv2port::kSpeed + 1 == kControls, "controls in ports.h order");

// The block size assumed when the host tells none: the front splits longer runs itself.
constexpr std::int32_t kDefaultMaxBlock = 4096;

constexpr const char* kAtomChunk = "http://lv2plug.in/ns/ext/atom#Chunk";
constexpr const char* kAtomInt = "http://lv2plug.in/ns/ext/atom#Int";

struct Instance {
    front::Front* fr = nullptr;
    const float* audioIn[2] = {nullptr, nullptr};
    float* audioOut[2] = {nullptr, nullptr};
    const float* controlIn[kControls] = {};
    float* latency = nullptr;
    float* inputLevel = nullptr;
    float* gateLevel = nullptr;
    float* flutterCurve = nullptr;
    float* flutterDepth = nullptr;
    // What the front was last given for each control (normalised), so a port is applied only
    // when it moves: a value set by a restore stands until the host changes the port.
    double applied[kControls] = {};
    front::ParamPoint points[kControls] = {};
    LV2_URID_Map* map = nullptr;
    LV2_URID chunkKey = 0, chunkType = 0;
    // The front has processed audio since it was last activated (see activate).
    bool ran = false;
};

// A port's value as the front takes it: NaN (or no port) as the default, the rest clamped to the
// range; the bypass is the enabled port inverted.
double normalisedFromPort(int control, const float* port) {
    const front::ParamId id = kControlParams[control];
    const front::ParamInfo* info = front::paramInfo(id);
    if (id == front::kParamBypass) {
        const double enabled = port && !std::isnan(*port) ? static_cast<double>(*port) : 1.0;
        return enabled > 0.5 ? 0.0 : 1.0;
    }
    double plain = port ? static_cast<double>(*port) : info->defaultPlain;
    if (std::isnan(plain)) plain = info->defaultPlain;
    plain = std::clamp(plain, info->minimum, info->maximum);
    return front::plainToNormalised(id, plain);
}

void rememberApplied(Instance* self) {
    for (int i = 0; i < kControls; ++i) self->applied[i] = self->fr->getParam(kControlParams[i]);
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
    LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    for (int i = 0; features && features[i]; ++i) {
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0)
            map = static_cast<LV2_URID_Map*>(features[i]->data);
        else if (std::strcmp(features[i]->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*>(features[i]->data);
    }
    std::int32_t maxBlock = kDefaultMaxBlock;
    if (map && options) {
        const LV2_URID maxKey = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
        const LV2_URID intType = map->map(map->handle, kAtomInt);
        for (const LV2_Options_Option* o = options; o->key; ++o)
            if (o->key == maxKey && o->type == intType && o->size == sizeof(std::int32_t) && o->value) {
                const std::int32_t n = *static_cast<const std::int32_t*>(o->value);
                if (n > 0) maxBlock = n;
            }
    }

    Instance* self = new (std::nothrow) Instance;
    if (!self) return nullptr;
    self->fr = front::Front::create(nullptr);
    if (!self->fr || !self->fr->setup(rate, maxBlock)) {
        delete self->fr;
        delete self;
        return nullptr;
    }
    self->map = map;
    if (map) {
        self->chunkKey = map->map(map->handle, lv2port::kChunkUri);
        self->chunkType = map->map(map->handle, kAtomChunk);
    }
    rememberApplied(self);
    return self;
}

void connectPort(LV2_Handle h, std::uint32_t port, void* data) {
    Instance* self = static_cast<Instance*>(h);
    using namespace lv2port;
    switch (port) {
        case kInLeft: self->audioIn[0] = static_cast<const float*>(data); break;
        case kInRight: self->audioIn[1] = static_cast<const float*>(data); break;
        case kOutLeft: self->audioOut[0] = static_cast<float*>(data); break;
        case kOutRight: self->audioOut[1] = static_cast<float*>(data); break;
        case kLatency: self->latency = static_cast<float*>(data); break;
        case kInputLevel: self->inputLevel = static_cast<float*>(data); break;
        case kGateLevel: self->gateLevel = static_cast<float*>(data); break;
        case kFlutterCurve: self->flutterCurve = static_cast<float*>(data); break;
        case kFlutterDepth: self->flutterDepth = static_cast<float*>(data); break;
        default:
            if (port >= kSpeed && port <= kEnabled)
                self->controlIn[port - kSpeed] = static_cast<const float*>(data);
            break;
    }
}

// A front in the state a new one with this one's values would have: the chunk and the bypass
// carried over, and the noise generator back on this instance's own start, so the noise an
// instance makes does not depend on how often it was activated. A new front rather than the
// effect's own reset, which leaves some of what a run changed behind (its output then strays
// from a new instance's by float rounding). It takes a creation of its own, so an instance made
// after this one starts its noise elsewhere than it would have. Null when it cannot be made; the
// old front is left as it was.
front::Front* renewed(front::Front& old) {
    std::vector<unsigned char> bytes;
    if (!old.saveState(bytes)) return nullptr;
    front::Front* fresh = front::Front::create(nullptr);
    if (!fresh || !fresh->setup(old.sampleRate(), old.maxBlock()) ||
        !fresh->restoreState(bytes.data(), bytes.size())) {
        delete fresh;
        return nullptr;
    }
    fresh->effect()->rng = old.effect()->rng;
    fresh->effect()->rng.reset();
    return fresh;
}

// LV2's activate starts the plug-in afresh, and hosts count on it: Ardour runs a new instance a
// block (twice, the second after restoring its state) to read the latency port, deactivates it
// and activates it again before the session plays. Without a new start the noise and flutter of
// those blocks would go on into the session, and its export would differ from the VST 2.4 one
// of the same session, whose instance starts to play as it was made.
void activate(LV2_Handle h) {
    Instance* self = static_cast<Instance*>(h);
    if (self->ran) {
        if (front::Front* fresh = renewed(*self->fr)) {
            delete self->fr;
            self->fr = fresh;
        }
        self->ran = false;
    }
    self->fr->setActive(true);
}
void deactivate(LV2_Handle h) { static_cast<Instance*>(h)->fr->setActive(false); }

void run(LV2_Handle h, std::uint32_t frames) {
    Instance* self = static_cast<Instance*>(h);
    std::int32_t count = 0;
    for (int i = 0; i < kControls; ++i) {
        const double n = normalisedFromPort(i, self->controlIn[i]);
        if (n != self->applied[i]) {
            self->applied[i] = n;
            self->points[count++] = front::ParamPoint{kControlParams[i], 0, n};
        }
    }

    front::ProcessBlock block;
    block.frames = static_cast<std::int32_t>(std::min<std::uint32_t>(frames, 0x7fffffff));
    block.points = self->points;
    block.pointCount = count;
    // LV2 allows in place: the front reads each sample before it writes it.
    void* in[2] = {const_cast<float*>(self->audioIn[0]), const_cast<float*>(self->audioIn[1])};
    void* out[2] = {self->audioOut[0], self->audioOut[1]};
    block.inputs = in;
    block.outputs = out;
    self->fr->process(block);
    self->ran = true;

    if (self->latency) *self->latency = static_cast<float>(front::Front::kLatency);
    const TQuenraEffect* e = self->fr->effect();
    if (self->inputLevel) *self->inputLevel = static_cast<float>(double(e->v.inputLevelDb));
    if (self->gateLevel) *self->gateLevel = static_cast<float>(double(e->v.noiseGate));
    if (self->flutterCurve) *self->flutterCurve = static_cast<float>(e->v.curveLeft);
    if (self->flutterDepth)
        *self->flutterDepth = static_cast<float>(double(e->sliderValues[TQuenraEffect::kSliderDepth]));
}

void cleanup(LV2_Handle h) {
    Instance* self = static_cast<Instance*>(h);
    delete self->fr;
    delete self;
}

// The front's state bytes are the chunk, then a tag and the bypass; the enabled port carries
// the bypass, so the chunk alone is stored (the front takes it alone as "not bypassed").
constexpr std::size_t kBypassTail = 12;

LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle,
                      std::uint32_t, const LV2_Feature* const*) {
    Instance* self = static_cast<Instance*>(h);
    if (!self->map) return LV2_STATE_ERR_NO_FEATURE;
    std::vector<unsigned char> bytes;
    if (!self->fr->saveState(bytes) || bytes.size() <= kBypassTail) return LV2_STATE_ERR_UNKNOWN;
    return store(handle, self->chunkKey, bytes.data(), bytes.size() - kBypassTail, self->chunkType,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                         std::uint32_t, const LV2_Feature* const*) {
    Instance* self = static_cast<Instance*>(h);
    if (!self->map) return LV2_STATE_ERR_NO_FEATURE;
    std::size_t size = 0;
    std::uint32_t type = 0, flags = 0;
    const void* data = retrieve(handle, self->chunkKey, &size, &type, &flags);
    if (!data) return LV2_STATE_SUCCESS;  // a state saved without the chunk: the ports alone
    if (type != self->chunkType) return LV2_STATE_ERR_BAD_TYPE;
    // The bypass is the enabled port's: keep it across the chunk, which would clear it.
    const double bypass = self->fr->getParam(front::kParamBypass);
    if (!self->fr->restoreState(data, size)) return LV2_STATE_ERR_UNKNOWN;
    self->fr->setParam(front::kParamBypass, bypass);
    rememberApplied(self);
    return LV2_STATE_SUCCESS;
}

const LV2_State_Interface kState = {save, restore};

const void* extensionData(const char* uri) {
    return std::strcmp(uri, LV2_STATE__interface) == 0 ? &kState : nullptr;
}

const LV2_Descriptor kDescriptor = {lv2port::kPluginUri, instantiate, connectPort, activate,
                                    run, deactivate, cleanup, extensionData};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
