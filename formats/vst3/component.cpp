// The VST3 component: IComponent, IAudioProcessor, IConnectionPoint and
// IProcessContextRequirements over one front. Threads: everything on the host's UI thread but
// process (the audio thread), and get/set state, which may come from any thread but process's
// own; process allocates nothing, takes no lock and calls no system (the points go through an
// array sized at creation, the bypass line and the silent input through buffers sized by
// setup_processing).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "formats/front/front.h"
#include "formats/vst3/vst3.h"

namespace vst3 {
namespace {

// Both speaker bits together. setBusArrangements compares the whole mask, so a mono layout with
// one bit set is refused, not widened.
constexpr v3_speaker_arrangement kStereo = V3_SPEAKER_L | V3_SPEAKER_R;
// Points taken from one block's queues; beyond this, a queue's later points fold into its last.
constexpr std::int32_t kMaxPoints = 2048;

struct Component;

// Declared ahead of Component because its slots take these addresses in their initialisers; the
// definitions come after the functions they list. kPointTable's address also serves as an identity
// mark in shareFrontByPoint.
extern const v3_component_cpp kComponentTable;
extern const v3_audio_processor_cpp kProcessorTable;
extern const v3_connection_point_cpp kPointTable;
extern const v3_process_context_requirements_cpp kRequirementsTable;

// One heap object seen through four interfaces. Each slot pairs a function table with a pointer
// back to the object, so a host holding any of the four pointers reaches the same state and the
// same reference count.
struct Component {
    Slot<Component> component{&kComponentTable, this};
    Slot<Component> processor{&kProcessorTable, this};
    Slot<Component> point{&kPointTable, this};
    Slot<Component> requirements{&kRequirementsTable, this};
    // Starts at 1 for the pointer createComponent returns; query and share each add one.
    std::atomic<std::uint32_t> references{1};

    std::int64_t instance = 0;  // among this module's components, from 1
    // Null until initialize succeeds, which is what the methods test to answer V3_NOT_INITIALIZED.
    // It is deleted in release, not in terminate.
    front::Front* fr = nullptr;
    v3_host_application** host = nullptr;  // referenced between initialize and terminate
    v3_connection_point** peer = nullptr;   // referenced while connected
    // Mirrors the last setActive call; while it is true, setupProcessing refuses to resize the
    // buffers.
    bool active = false;
    bool processing = false;
    std::int32_t sampleSize = V3_SAMPLE_32;
    // Zero until setupProcessing, so process never swaps in the silent buffers before they have a
    // size.
    std::int32_t maxBlock = 0;
    // Sized once to kMaxPoints in createComponent; gatherPoints refills it from the start in each
    // block.
    std::vector<front::ParamPoint> points;
    std::vector<double> zeros;  // a silent input channel, maxBlock long
    std::vector<float> zerosFloat;
};

Component* fromComponent(void* self) { return objectOf<Component>(self); }
Component* fromProcessor(void* self) { return objectOf<Component>(self); }
Component* fromPoint(void* self) { return objectOf<Component>(self); }
Component* fromRequirements(void* self) { return objectOf<Component>(self); }

// The module's components by id, for a controller's connect.
std::mutex registryMutex;
// Plain pointers that hold no reference, read and changed under registryMutex. release takes a
// component out before deleting it.
std::vector<Component*> registry;
// Only ever counts up, so a deleted component's id is not handed out again while the module stays
// loaded.
std::int64_t lastInstance = 0;

std::uint32_t addRef(Component* c) { return ++c->references; }

// Drops one reference and returns the number left; the call that reaches zero tears the object
// down.
std::uint32_t release(Component* c) {
    const std::uint32_t left = --c->references;
    if (left != 0) return left;
    {
        // The lock covers the registry alone. It ends before the calls below, which run host code
        // and the front's destructor.
        std::lock_guard<std::mutex> hold(registryMutex);
        registry.erase(std::remove(registry.begin(), registry.end(), c), registry.end());
    }
    // Still set if the host never called disconnect; likewise the host reference below if
    // terminate was not called.
    if (c->peer) v3_cpp_obj_unref(c->peer);
    if (c->host) v3_cpp_obj_unref(c->host);
    delete c->fr;  // the last controller sharing it has let go too
    delete c;
    return 0;
}

// Picks the slot for the requested interface. The base interfaces resolve to the component slot,
// so asking for v3_funknown_iid through any slot gives the same pointer, which lets a host compare
// identities.
v3_result query(Component* c, const v3_tuid iid, void** obj) {
    if (!obj) return V3_INVALID_ARG;
    void* found = nullptr;
    if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_plugin_base_iid) || sameId(iid, v3_component_iid))
        found = &c->component;
    else if (sameId(iid, v3_audio_processor_iid))
        found = &c->processor;
    else if (sameId(iid, v3_connection_point_iid))
        found = &c->point;
    else if (sameId(iid, v3_process_context_requirements_iid))
        found = &c->requirements;
    *obj = found;
    // By now *obj has been set to null, so a caller that ignores the result still finds no stale
    // pointer.
    if (!found) return V3_NO_INTERFACE;
    // The returned pointer carries its own reference, which the caller gives back through that
    // interface's unref.
    addRef(c);
    return V3_OK;
}

// ------------------------------------------------------------------------------ IComponent

v3_result V3_API cQuery(void* self, const v3_tuid iid, void** obj) { return query(fromComponent(self), iid, obj); }
std::uint32_t V3_API cRef(void* self) { return addRef(fromComponent(self)); }
std::uint32_t V3_API cUnref(void* self) { return release(fromComponent(self)); }

v3_result V3_API initialize(void* self, v3_funknown** context) {
    Component* c = fromComponent(self);
    if (c->fr) return V3_FALSE;  // once
    if (context) {
        void* app = nullptr;
        // A successful query hands over a reference, released in terminate or, failing that, in
        // release. Without a host application, connect simply sends no message.
        if (v3_cpp_obj_query_interface(context, v3_host_application_iid, reinterpret_cast<v3_funknown***>(&app)) == V3_OK)
            c->host = static_cast<v3_host_application**>(app);
    }
    // Created without a host link; a controller that comes to share this front installs its own
    // through setHostLink.
    c->fr = front::Front::create(nullptr);
    if (!c->fr) return V3_INTERNAL_ERR;
    return V3_OK;
}

v3_result V3_API terminate(void* self) {
    Component* c = fromComponent(self);
    // Suspends a front the host left running, since it may outlive this call in a controller's
    // view.
    if (c->fr && c->active) c->fr->setActive(false);
    c->active = false;
    if (c->host) {
        v3_cpp_obj_unref(c->host);
        // Cleared so that release does not drop the same reference again and connect no longer
        // uses it.
        c->host = nullptr;
    }
    // The front stays for a controller that still shares it; it goes with the object.
    return V3_OK;
}

v3_result V3_API getControllerClassId(void*, v3_tuid classId) {
    if (!classId) return V3_INVALID_ARG;
    // Names the class the host should create as this component's edit controller.
    std::memcpy(classId, kControllerId, sizeof(v3_tuid));
    return V3_OK;
}

v3_result V3_API setIoMode(void*, std::int32_t) { return V3_OK; }

// One audio bus each way; other media types, such as events, get 0.
std::int32_t V3_API getBusCount(void*, std::int32_t mediaType, std::int32_t direction) {
    return mediaType == V3_AUDIO && (direction == V3_INPUT || direction == V3_OUTPUT) ? 1 : 0;
}

v3_result V3_API getBusInfo(void*, std::int32_t mediaType, std::int32_t direction, std::int32_t index,
                            v3_bus_info* info) {
    if (!info || mediaType != V3_AUDIO || index != 0 || (direction != V3_INPUT && direction != V3_OUTPUT))
        return V3_INVALID_ARG;
    // Clears the whole structure first, so nothing the host left in it survives in a field or in
    // the rest of the name.
    std::memset(info, 0, sizeof *info);
    info->media_type = V3_AUDIO;
    info->direction = direction;
    info->channel_count = 2;
    toUtf16(direction == V3_INPUT ? "Stereo In" : "Stereo Out", info->bus_name, 128);
    info->bus_type = V3_MAIN;
    info->flags = V3_DEFAULT_ACTIVE;
    return V3_OK;
}

v3_result V3_API getRoutingInfo(void*, v3_routing_info*, v3_routing_info*) { return V3_NOT_IMPLEMENTED; }

// Only checks that the bus exists. The requested state is not stored, and process goes by the
// buffers it is given.
v3_result V3_API activateBus(void*, std::int32_t mediaType, std::int32_t direction, std::int32_t index,
                             v3_bool) {
    return mediaType == V3_AUDIO && index == 0 && (direction == V3_INPUT || direction == V3_OUTPUT)
               ? V3_OK
               : V3_INVALID_ARG;
}

// Resume and suspend: what a VST 2.4 host's effMainsChanged does.
v3_result V3_API setActive(void* self, v3_bool state) {
    Component* c = fromComponent(self);
    if (!c->fr) return V3_NOT_INITIALIZED;
    // The front is switched before the flag is recorded; setupProcessing and terminate rely on
    // that flag.
    c->fr->setActive(state != 0);
    c->active = state != 0;
    return V3_OK;
}

v3_result V3_API setState(void* self, v3_bstream** stream) {
    Component* c = fromComponent(self);
    if (!c->fr) return V3_NOT_INITIALIZED;
    if (!stream) return V3_INVALID_ARG;
    std::vector<unsigned char> bytes;
    // The stream is read in full before the front is touched, so a failed read leaves the current
    // state as it was.
    if (!readStream(stream, bytes)) return V3_FALSE;
    return c->fr->restoreState(bytes.data(), bytes.size()) ? V3_OK : V3_FALSE;
}

v3_result V3_API getState(void* self, v3_bstream** stream) {
    Component* c = fromComponent(self);
    if (!c->fr) return V3_NOT_INITIALIZED;
    if (!stream) return V3_INVALID_ARG;
    std::vector<unsigned char> bytes;
    if (!c->fr->saveState(bytes)) return V3_INTERNAL_ERR;
    std::size_t done = 0;
    // A stream may accept fewer bytes than offered. With 1000 bytes, a first write of 600 moves
    // done to 600 and the next call offers the remaining 400.
    while (done < bytes.size()) {
        std::int32_t wrote = 0;
        const v3_result r = v3_cpp_obj(stream)->write(stream, bytes.data() + done,
                                                      static_cast<std::int32_t>(bytes.size() - done), &wrote);
        // A write that reports success but takes nothing also ends the loop, which would otherwise
        // never finish.
        if (r != V3_OK || wrote <= 0) return V3_FALSE;
        done += static_cast<std::size_t>(wrote);
    }
    return V3_OK;
}

// ------------------------------------------------------------------------------ IAudioProcessor

v3_result V3_API pQuery(void* self, const v3_tuid iid, void** obj) { return query(fromProcessor(self), iid, obj); }
std::uint32_t V3_API pRef(void* self) { return addRef(fromProcessor(self)); }
std::uint32_t V3_API pUnref(void* self) { return release(fromProcessor(self)); }

// One stereo bus each way; anything else is refused (the host then asks what we have).
v3_result V3_API setBusArrangements(void*, v3_speaker_arrangement* inputs, std::int32_t inputCount,
                                    v3_speaker_arrangement* outputs, std::int32_t outputCount) {
    // Counts and pointers are checked first, since the next line reads element 0 of both arrays.
    if (inputCount != 1 || outputCount != 1 || !inputs || !outputs) return V3_FALSE;
    return inputs[0] == kStereo && outputs[0] == kStereo ? V3_OK : V3_FALSE;
}

v3_result V3_API getBusArrangement(void*, std::int32_t direction, std::int32_t index,
                                   v3_speaker_arrangement* arrangement) {
    if (!arrangement || index != 0 || (direction != V3_INPUT && direction != V3_OUTPUT))
        return V3_INVALID_ARG;
    *arrangement = kStereo;
    return V3_OK;
}

v3_result V3_API canProcessSampleSize(void*, std::int32_t size) {
    // Either size will do because process chooses its path from each block's own sample size.
    return size == V3_SAMPLE_32 || size == V3_SAMPLE_64 ? V3_OK : V3_FALSE;
}

// A constant of the front, so it can be answered before initialize.
std::uint32_t V3_API getLatencySamples(void*) { return front::Front::kLatency; }

v3_result V3_API setupProcessing(void* self, v3_process_setup* setup) {
    Component* c = fromProcessor(self);
    if (!c->fr) return V3_NOT_INITIALIZED;
    if (!setup || (setup->symbolic_sample_size != V3_SAMPLE_32 && setup->symbolic_sample_size != V3_SAMPLE_64))
        return V3_INVALID_ARG;
    // process reads the silent buffers that are reallocated below, so they may not change while
    // the component is active.
    if (c->active) return V3_FALSE;  // only while inactive
    // A zero or negative maximum is replaced by 1024, which keeps the buffer sizes positive.
    const std::int32_t block = setup->max_block_size > 0 ? setup->max_block_size : 1024;
    // If the front refuses the rate or block size, the previous sample size, maximum and buffers
    // stay in force.
    if (!c->fr->setup(setup->sample_rate, block)) return V3_INVALID_ARG;
    c->sampleSize = setup->symbolic_sample_size;
    c->maxBlock = block;
    // Allocation may throw, and an exception must not cross the C interface into the host.
    try {
        c->zeros.assign(static_cast<std::size_t>(block), 0.0);
        c->zerosFloat.assign(static_cast<std::size_t>(block), 0.0f);
    } catch (...) {
        return V3_NOMEM;
    }
    return V3_OK;
}

// Processing on and off changes nothing of the instance: activation already resumed it. A host
// that processes without this call is served all the same.
v3_result V3_API setProcessing(void* self, v3_bool state) {
    fromProcessor(self)->processing = state != 0;
    return V3_OK;
}

// Flattens the host's per-parameter queues into c->points, ordered by offset, and returns their
// number in count. It runs on the audio thread and only writes into the array already allocated.
void gatherPoints(Component* c, v3_param_changes** changes, std::int32_t frames, std::int32_t& count) {
    // Set before the null test, so a block without parameter changes reports zero points.
    count = 0;
    if (!changes) return;
    const std::int32_t queues = v3_cpp_obj(changes)->get_param_count(changes);
    for (std::int32_t q = 0; q < queues; ++q) {
        v3_param_value_queue** queue = v3_cpp_obj(changes)->get_param_data(changes, q);
        if (!queue) continue;
        const v3_param_id id = v3_cpp_obj(queue)->get_param_id(queue);
        // Ids outside the front's table are dropped here, so the front is not handed an unknown
        // parameter.
        if (id >= front::kParamCount) continue;
        const std::int32_t n = v3_cpp_obj(queue)->get_point_count(queue);
        for (std::int32_t i = 0; i < n; ++i) {
            std::int32_t offset = 0;
            double value = 0;
            if (v3_cpp_obj(queue)->get_point(queue, i, &offset, &value) != V3_OK) continue;
            // Keeps the offset inside the block: with 64 frames, 70 becomes 63 and -5 becomes 0.
            // With no frames it is 0.
            offset = std::min(std::max(offset, 0), std::max(frames - 1, 0));
            if (count < kMaxPoints) {
                c->points[static_cast<std::size_t>(count++)] = {id, offset, value};
            } else {
                c->points[static_cast<std::size_t>(kMaxPoints - 1)] = {id, offset, value};
            }
        }
    }
    // In order of offset, a queue's own order kept (queues come ordered, several may be given).
    front::ParamPoint* p = c->points.data();
    // An insertion sort works in place without allocating and has little to move when the queues
    // are nearly in order. Offsets 0, 32, 16, 32 become 0, 16, 32, 32.
    for (std::int32_t i = 1; i < count; ++i) {
        const front::ParamPoint x = p[i];
        std::int32_t j = i;
        // The strict comparison leaves equal offsets in arrival order, so the later of two points
        // at one sample stays later.
        while (j > 0 && p[j - 1].offset > x.offset) {
            p[j] = p[j - 1];
            --j;
        }
        p[j] = x;
    }
}

template <typename Sample>
bool allZero(const Sample* s, std::int32_t n) {
    // Stops at the first sounding sample. Negative zero compares equal to zero and counts as
    // silence; NaN does not.
    for (std::int32_t i = 0; i < n; ++i)
        if (s[i] != Sample(0)) return false;
    return true;
}

// Collects the parameter points, translates the transport, then runs the front on the audio, or on
// the points alone when there is no usable stereo pair, and finally reports which output channels
// are silent.
v3_result V3_API process(void* self, v3_process_data* data) {
    Component* c = fromProcessor(self);
    if (!c->fr || !data) return V3_INVALID_ARG;
    const std::int32_t frames = std::max(0, data->nframes);
    std::int32_t count = 0;
    // Done before the buses are examined, so parameter changes take effect even in a block without
    // audio.
    gatherPoints(c, data->input_params, frames, count);

    front::TimeInfo time;
    const front::TimeInfo* timeGiven = nullptr;
    // Without a context timeGiven stays null, which tells the front that no transport is known
    // rather than passing it default values.
    if (const v3_process_context* ctx = data->ctx) {
        const std::uint32_t s = ctx->state;
        if (s & V3_PROCESS_CTX_PLAYING) time.flags |= front::TimeInfo::kPlaying;
        if (s & V3_PROCESS_CTX_RECORDING) time.flags |= front::TimeInfo::kRecording;
        // The cycle must be both switched on and have valid bounds; otherwise its flag and
        // positions keep their defaults.
        if (s & V3_PROCESS_CTX_CYCLE_ACTIVE && s & V3_PROCESS_CTX_CYCLE_VALID) {
            time.flags |= front::TimeInfo::kCycleActive;
            time.cycleStartPpq = ctx->cycle_start_quarters;
            time.cycleEndPpq = ctx->cycle_end_quarters;
        }
        // Here and below, a value is copied only with its validity bit, and the matching flag
        // tells the front it may be used.
        if (s & V3_PROCESS_CTX_TEMPO_VALID) {
            time.flags |= front::TimeInfo::kTempoValid;
            time.tempo = ctx->bpm;
        }
        if (s & V3_PROCESS_CTX_PROJECT_TIME_VALID) {
            time.flags |= front::TimeInfo::kPpqValid;
            time.ppqPos = ctx->project_time_quarters;
        }
        if (s & V3_PROCESS_CTX_BAR_POSITION_VALID) {
            time.flags |= front::TimeInfo::kBarValid;
            time.barStartPpq = ctx->bar_position_quarters;
        }
        if (s & V3_PROCESS_CTX_TIME_SIG_VALID) {
            time.flags |= front::TimeInfo::kTimeSigValid;
            time.timeSigNumerator = ctx->time_sig_numerator;
            time.timeSigDenominator = ctx->time_sig_denom;
        }
        // Copied without a test, as VST3 defines no validity bit for the sample position.
        time.samplePos = static_cast<double>(ctx->project_time_in_samples);
        timeGiven = &time;
    }

    front::ProcessBlock block;
    block.frames = frames;
    block.points = c->points.data();
    block.pointCount = count;
    block.time = timeGiven;
    const bool dbl = data->symbolic_sample_size == V3_SAMPLE_64;
    block.doublePrecision = dbl;
    // Only the first bus each way is used; a missing one gives null and leads to the points-only
    // path.
    v3_audio_bus_buffers* in = data->num_input_buses > 0 ? data->inputs : nullptr;
    v3_audio_bus_buffers* out = data->num_output_buses > 0 ? data->outputs : nullptr;
    void* inputs[2] = {nullptr, nullptr};
    void* outputs[2] = {nullptr, nullptr};
    // The pointer tests run left to right, so a bus is not read until it is known to exist. Both
    // sides need exactly two channels and the buffer array of this block's sample size.
    bool audio = frames > 0 && in && out && in->num_channels == 2 && out->num_channels == 2 &&
                 (dbl ? in->channel_buffers_64 && out->channel_buffers_64
                      : in->channel_buffers_32 && out->channel_buffers_32);
    if (audio) {
        for (int ch = 0; ch < 2; ++ch) {
            // The silent buffer replaces the input only if the block fits its maxBlock samples and
            // the channel is not processed in place. A silence mask of 2 marks channel 1 alone,
            // since 2 >> 1 & 1 is 1.
            inputs[ch] = dbl ? static_cast<void*>(in->channel_buffers_64[ch]) : in->channel_buffers_32[ch];
            outputs[ch] = dbl ? static_cast<void*>(out->channel_buffers_64[ch]) : out->channel_buffers_32[ch];
            // A channel the host marks silent is read as silence, whatever its buffer holds.
            if ((in->channel_silence_bitset >> ch & 1) && frames <= c->maxBlock && inputs[ch] != outputs[ch])
                inputs[ch] = dbl ? static_cast<void*>(c->zeros.data()) : c->zerosFloat.data();
        }
        block.inputs = inputs;
        block.outputs = outputs;
    }
    if (!audio) {
        // With zero frames the front has no samples to read or write, so the input and output
        // pointers can stay unset.
        block.frames = 0;  // the points alone
        c->fr->process(block);
        if (out && frames > 0) {
            // Clears every channel the host supplied, whatever their number, so an unsupported
            // layout gives silence and not leftover data.
            for (std::int32_t ch = 0; ch < out->num_channels; ++ch) {
                if (dbl && out->channel_buffers_64 && out->channel_buffers_64[ch])
                    std::fill_n(out->channel_buffers_64[ch], frames, 0.0);
                if (!dbl && out->channel_buffers_32 && out->channel_buffers_32[ch])
                    std::fill_n(out->channel_buffers_32[ch], frames, 0.0f);
            }
            // One bit per channel: two channels give (1 << 2) - 1 = 3. The cap at 63 keeps the
            // shift below the 64-bit width, where it would be undefined.
            out->channel_silence_bitset = (std::uint64_t(1) << std::min(out->num_channels, 63)) - 1;
        }
        return V3_OK;
    }
    c->fr->process(block);
    // The output's silence flags, from what was written: a host may skip what follows.
    std::uint64_t silent = 0;
    // Sound on the left and silence on the right gives the mask 2.
    for (int ch = 0; ch < 2; ++ch) {
        const bool z = dbl ? allZero(static_cast<double*>(outputs[ch]), frames)
                           : allZero(static_cast<float*>(outputs[ch]), frames);
        if (z) silent |= std::uint64_t(1) << ch;
    }
    out->channel_silence_bitset = silent;
    return V3_OK;
}

// The tail (what front.cpp's tailSamples says, and why): with the gate on, the gate's whole
// fade, about 8.3 s, plus the latency; with the gate off and noise above 0 the noise the user
// set never ends, so the tail is infinite; with no noise, the latency and the flutter's depth.
std::uint32_t V3_API getTailSamples(void* self) {
    Component* c = fromProcessor(self);
    if (!c->fr) return 0;
    const std::int64_t tail = c->fr->tailSamples();
    if (tail == front::Front::kInfiniteTail) return 0xFFFFFFFFu;  // kInfiniteTail
    // A finite tail stops one short of 0xFFFFFFFF, so a very long one is not mistaken for the
    // infinite value.
    return static_cast<std::uint32_t>(std::min<std::int64_t>(tail, 0xFFFFFFFEu));
}

// ------------------------------------------------------------------------------ IConnectionPoint

v3_result V3_API cpQuery(void* self, const v3_tuid iid, void** obj) { return query(fromPoint(self), iid, obj); }
std::uint32_t V3_API cpRef(void* self) { return addRef(fromPoint(self)); }
std::uint32_t V3_API cpUnref(void* self) { return release(fromPoint(self)); }

// Tells the controller (through the host's connection, which may be a proxy) which component
// it belongs to; a controller connected to us directly finds us without it.
v3_result V3_API connect(void* self, v3_connection_point** other) {
    Component* c = fromPoint(self);
    if (!other) return V3_INVALID_ARG;
    // One peer at a time; the host must disconnect before connecting another.
    if (c->peer) return V3_FALSE;
    // Keeps the other side alive while it is stored; disconnect gives the reference back, or
    // release if that never comes.
    v3_cpp_obj_ref(other);
    c->peer = other;
    if (c->host) {
        v3_tuid cid = V3_ID_COPY(v3_message_iid);
        v3_tuid iid = V3_ID_COPY(v3_message_iid);
        void* made = nullptr;
        // A host that cannot make messages does not fail the connection, because a directly
        // connected controller needs none.
        if (v3_cpp_obj(c->host)->create_instance(c->host, cid, iid, &made) == V3_OK && made) {
            auto** message = static_cast<v3_message**>(made);
            v3_cpp_obj(message)->set_message_id(message, kFrontMessage);
            v3_attribute_list** attributes = v3_cpp_obj(message)->get_attributes(message);
            if (attributes) v3_cpp_obj(attributes)->set_int(attributes, kFrontInstanceAttribute, c->instance);
            // In this module's controller this leads to shareFrontById, which takes registryMutex,
            // so that mutex must not be held here. A controller that already shares a front keeps
            // it.
            v3_cpp_obj(other)->notify(other, message);
            // Gives back the reference that came with create_instance; a receiver wanting the
            // message longer has to take its own.
            v3_cpp_obj_unref(message);
        }
    }
    return V3_OK;
}

v3_result V3_API disconnect(void* self, v3_connection_point** other) {
    Component* c = fromPoint(self);
    // A null argument disconnects whatever peer is stored; a different peer is refused.
    if (!c->peer || (other && other != c->peer)) return V3_INVALID_ARG;
    v3_cpp_obj_unref(c->peer);
    // Only the connection ends. A controller sharing the front holds a separate reference on this
    // component, dropped through releaseComponent.
    c->peer = nullptr;
    return V3_OK;
}

// Messages are accepted and ignored; the component only sends.
v3_result V3_API notify(void*, v3_message** message) { return message ? V3_OK : V3_INVALID_ARG; }

// ------------------------------------------------------------------------------ requirements

v3_result V3_API rQuery(void* self, const v3_tuid iid, void** obj) { return query(fromRequirements(self), iid, obj); }
std::uint32_t V3_API rRef(void* self) { return addRef(fromRequirements(self)); }
std::uint32_t V3_API rUnref(void* self) { return release(fromRequirements(self)); }

std::uint32_t V3_API contextRequirements(void*) {
    // Matches what process copies from the context: a field newly read there needs its flag here,
    // or the host may leave it unfilled.
    return V3_PROCESS_CTX_NEED_PROJECT_TIME | V3_PROCESS_CTX_NEED_BAR_POSITION | V3_PROCESS_CTX_NEED_CYCLE |
           V3_PROCESS_CTX_NEED_TEMPO | V3_PROCESS_CTX_NEED_TIME_SIG | V3_PROCESS_CTX_NEED_TRANSPORT_STATE;
}

// Entries are positional, grouped as base interface, plug-in base and component, so their order
// must follow the structure in the header. Each table has its own query and reference functions,
// though all end in the same shared ones.
const v3_component_cpp kComponentTable = {
    {cQuery, cRef, cUnref},
    {initialize, terminate},
    {getControllerClassId, setIoMode, getBusCount, getBusInfo, getRoutingInfo, activateBus, setActive,
     setState, getState},
};
const v3_audio_processor_cpp kProcessorTable = {
    {pQuery, pRef, pUnref},
    {setBusArrangements, getBusArrangement, canProcessSampleSize, getLatencySamples, setupProcessing,
     setProcessing, process, getTailSamples},
};
const v3_connection_point_cpp kPointTable = {
    {cpQuery, cpRef, cpUnref},
    {connect, disconnect, notify},
};
const v3_process_context_requirements_cpp kRequirementsTable = {
    {rQuery, rRef, rUnref},
    {contextRequirements},
};

// Callers hold registryMutex. On success the component gains a reference, passed out through keep
// and returned with releaseComponent; without a front, keep is left untouched and nothing is owed.
front::Front* share(Component* c, v3_funknown*** keep) {
    if (!c || !c->fr) return nullptr;
    addRef(c);
    *keep = c->component.pointer();
    return c->fr;
}

}  // namespace

v3_funknown** createComponent() {
    auto* c = new (std::nothrow) Component();
    if (!c) return nullptr;
    try {
        // Allocated here, so that process never has to grow the array.
        c->points.resize(kMaxPoints);
        std::lock_guard<std::mutex> hold(registryMutex);
        c->instance = ++lastInstance;
        // The last step that can throw, so a component that reaches the catch block is not in the
        // registry and can be deleted directly, without release.
        registry.push_back(c);
    } catch (...) {
        delete c;
        return nullptr;
    }
    return c->component.pointer();
}

// Finds the front for an id received by message. An unknown id gives null, as does a component not
// yet initialised.
front::Front* shareFrontById(std::int64_t instance, v3_funknown*** keep) {
    if (!keep) return nullptr;
    // Held until share has added its reference, as release needs the same lock to take a component
    // off the list.
    std::lock_guard<std::mutex> hold(registryMutex);
    for (Component* c : registry)
        if (c->instance == instance) return share(c, keep);
    return nullptr;
}

front::Front* shareFrontByPoint(v3_connection_point** point, v3_funknown*** keep) {
    // A slot begins with its table pointer, so comparing that first word tells our own connection
    // point from a host's proxy. Only after a match may the pointer be converted to a Component;
    // for a proxy the controller waits for the message.
    if (!point || !keep || *reinterpret_cast<const void* const*>(point) != &kPointTable) return nullptr;
    std::lock_guard<std::mutex> hold(registryMutex);
    return share(fromPoint(point), keep);
}

void releaseComponent(v3_funknown** keep) {
    // keep is the component slot that share handed out. This may be the last reference, in which
    // case the front is deleted too, so the caller must have stopped using it.
    if (keep) release(fromComponent(keep));
}

}  // namespace vst3
