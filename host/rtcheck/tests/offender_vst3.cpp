// A VST3 plug-in that breaks the audio thread's rules on purpose, one way per instance, chosen by
// $VELMORA_OFFENDER when the instance is made: the VST3 counterpart of offender.cpp. One object
// is component, audio processor and edit controller (three parameters: a gain, a switch and the
// bypass); its process passes the input through, reads every point of every queue and reports
// the gain back, through the host's parameter changes, as a real plug-in does. "none" breaks no
// rule.
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "travesty/audio_processor.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"

namespace {

// One object serves the component, processor and controller interfaces through three Face members,
// each pairing a function table with a pointer back to the object. The host gets the static
// factory, whose createInstance builds an Offender and hands out a face through query; references
// taken through different faces share one count. In each block offenderProcess reads the parameter
// points, commits the offence chosen at construction if the block meets its condition, reports the
// gain and copies the audio. The values it keeps are those the controller face returns.
enum class Offence {
    None,
    MallocInTheFirstBlockOnly,
    LockInFlushes,
    SleepInTheDoublePathOnly,
    NewAtABypassPoint,
    WriteInSetProcessing,
    NoDoublePath,
};

// Unset and unknown names fall through to None, so a misspelt offence looks like a plug-in that
// breaks no rule. It runs while createInstance builds the object, before any block.
Offence offenceFromEnvironment() {
    const char* name = std::getenv("VELMORA_OFFENDER");
    const std::string n = name ? name : "none";
    if (n == "malloc-first-block") return Offence::MallocInTheFirstBlockOnly;
    if (n == "lock-in-flush") return Offence::LockInFlushes;
    if (n == "sleep-in-double") return Offence::SleepInTheDoublePathOnly;
    if (n == "new-at-bypass-point") return Offence::NewAtABypassPoint;
    if (n == "write-in-set-processing") return Offence::WriteInSetProcessing;
    if (n == "no-double") return Offence::NoDoublePath;
    return Offence::None;
}

// classInfo announces this id, createInstance accepts no other, and controllerClassId returns it
// again because the controller is the same object.
constexpr v3_tuid kClassId = V3_ID(0x52544348, 0x4F464633, 0x8000, 0x00000003);
// Ids 0 the gain, 1 the switch, 2 the bypass.
constexpr v3_param_id kBypass = 2;
// Sizes the values array and bounds every id check. Ids double as indices into that array, so they
// must stay contiguous from 0.
constexpr std::int32_t kParams = 3;

struct Offender;

// One interface pointer: its table, then the object.
struct Face {
    // Must stay the first member: the host treats a pointer to a Face as an interface pointer and
    // reads the function table from its first word.
    const void* table;
    Offender* owner;
};

struct Offender {
    Face component, processor, controller;
    // Starts at 1, the reference createInstance holds until its query is done. Atomic, as hosts
    // may add and release references on different threads.
    std::atomic<std::uint32_t> refs{1};
    Offence offence = offenceFromEnvironment();
    long blocks = 0;
    std::int32_t sampleSize = V3_SAMPLE_32;
    double values[kParams] = {0.5, 0, 0};
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    Offender();
};

// Valid for any of the three faces, but not for the factory, which has no owner.
Offender* self(void* face) { return static_cast<Face*>(face)->owner; }
bool is(const v3_tuid a, const v3_tuid b) { return a && v3_tuid_match(a, b); }

// Volatile, so the compiler keeps allocations whose results go unused.
void* volatile sink;

// Any face answers for all three interfaces. The two base ids always give the component face, so
// asking for v3_funknown from any face yields the same pointer, which is how hosts compare
// identity. Out is nulled before the match, so a refusal leaves null; a success adds a reference
// the caller must release.
v3_result V3_API query(void* face, const v3_tuid iid, void** out) {
    if (!out) return V3_INVALID_ARG;
    Offender* o = self(face);
    *out = nullptr;
    if (is(iid, v3_funknown_iid) || is(iid, v3_plugin_base_iid) || is(iid, v3_component_iid))
        *out = &o->component;
    else if (is(iid, v3_audio_processor_iid))
        *out = &o->processor;
    else if (is(iid, v3_edit_controller_iid))
        *out = &o->controller;
    if (!*out) return V3_NO_INTERFACE;
    ++o->refs;
    return V3_OK;
}
std::uint32_t V3_API ref(void* face) { return ++self(face)->refs; }
std::uint32_t V3_API unref(void* face) {
    Offender* o = self(face);
    // The count is kept in a local because the object may be gone by the time it is returned.
    const std::uint32_t left = --o->refs;
    if (left == 0) delete o;
    return left;
}

// Initialize and terminate do not touch the object's lifetime; only the reference count ends it.
v3_result V3_API initialize(void*, v3_funknown**) { return V3_OK; }
v3_result V3_API terminate(void*) { return V3_OK; }

// ------------------------------------------------------------------------------ component

v3_result V3_API controllerClassId(void*, v3_tuid id) {
    std::memcpy(id, kClassId, sizeof(v3_tuid));
    return V3_OK;
}
v3_result V3_API setIoMode(void*, std::int32_t) { return V3_OK; }
// One audio bus in each direction and no event bus. busInfo must agree, so it accepts index 0
// alone.
std::int32_t V3_API busCount(void*, std::int32_t media, std::int32_t) { return media == V3_AUDIO ? 1 : 0; }
v3_result V3_API busInfo(void*, std::int32_t media, std::int32_t direction, std::int32_t index,
                         v3_bus_info* info) {
    if (media != V3_AUDIO || index != 0 || !info) return V3_INVALID_ARG;
    *info = v3_bus_info{};
    info->media_type = V3_AUDIO;
    info->direction = direction;
    info->channel_count = 2;
    info->bus_type = V3_MAIN;
    info->flags = V3_DEFAULT_ACTIVE;
    return V3_OK;
}
v3_result V3_API routingInfo(void*, v3_routing_info*, v3_routing_info*) { return V3_NOT_IMPLEMENTED; }
v3_result V3_API activateBus(void*, std::int32_t, std::int32_t, std::int32_t, v3_bool) { return V3_OK; }
v3_result V3_API setActive(void*, v3_bool) { return V3_OK; }
// Reports success without touching the stream. It fills the state slots of both the component and
// the controller table.
v3_result V3_API noState(void*, v3_bstream**) { return V3_OK; }

// The host sees one run of function pointers, so the members must follow the interface's
// inheritance order: unknown, base, then its own methods. The initialisers below are positional,
// so swapping two entries of the same signature would compile and misroute calls.
struct ComponentTable {
    v3_funknown unknown;
    v3_plugin_base base;
    v3_component component;
};
const ComponentTable kComponentTable = {
    {query, ref, unref},
    {initialize, terminate},
    {controllerClassId, setIoMode, busCount, busInfo, routingInfo, activateBus, setActive, noState,
     noState}};

// ------------------------------------------------------------------------------ processor

v3_result V3_API setArrangements(void*, v3_speaker_arrangement*, std::int32_t, v3_speaker_arrangement*,
                                 std::int32_t) {
    return V3_OK;
}
v3_result V3_API arrangement(void*, std::int32_t, std::int32_t, v3_speaker_arrangement* a) {
    if (!a) return V3_INVALID_ARG;
    *a = V3_SPEAKER_L | V3_SPEAKER_R;
    return V3_OK;
}
v3_result V3_API canProcess(void* face, std::int32_t size) {
    // Only the 64-bit size is refused under this offence; 32-bit stays available, so the float
    // path can still run.
    if (size == V3_SAMPLE_64 && self(face)->offence == Offence::NoDoublePath) return V3_FALSE;
    return size == V3_SAMPLE_32 || size == V3_SAMPLE_64 ? V3_OK : V3_FALSE;
}
// Used for both the latency and the tail slot of the processor table.
std::uint32_t V3_API noSamples(void*) { return 0; }
v3_result V3_API setupProcessing(void* face, v3_process_setup* setup) {
    if (!setup) return V3_INVALID_ARG;
    self(face)->sampleSize = setup->symbolic_sample_size;
    return V3_OK;
}

v3_result V3_API offenderSetProcessing(void* face, v3_bool) {
    // The host's main thread calls it too, outside the scope: only the audio thread's call counts.
    if (self(face)->offence == Offence::WriteInSetProcessing) (void)!write(STDERR_FILENO, "", 0);
    return V3_OK;
}

// Every point of every queue, the last one's value kept; true when the bypass had one.
bool offenderReadPoints(Offender* o, v3_param_changes** changes) {
    bool bypassPoint = false;
    if (!changes) return false;
    // The changes and queues are the host's objects, so each call here runs host code inside the
    // block.
    const std::int32_t queues = v3_cpp_obj(changes)->get_param_count(changes);
    for (std::int32_t q = 0; q < queues; ++q) {
        v3_param_value_queue** queue = v3_cpp_obj(changes)->get_param_data(changes, q);
        if (!queue) continue;
        const v3_param_id id = v3_cpp_obj(queue)->get_param_id(queue);
        const std::int32_t points = v3_cpp_obj(queue)->get_point_count(queue);
        for (std::int32_t i = 0; i < points; ++i) {
            std::int32_t offset = 0;
            double value = 0;
            // Points of unknown ids are still fetched but not stored. Later points overwrite
            // earlier ones: 0.2 followed by 0.8 leaves 0.8.
            if (v3_cpp_obj(queue)->get_point(queue, i, &offset, &value) == V3_OK && id < kParams)
                o->values[id] = value;
        }
        // Any point counts, whether it switches the bypass on or off.
        if (id == kBypass && points > 0) bypassPoint = true;
    }
    return bypassPoint;
}

// The gain as the block left it, as an output change: the host's side of that allocates nothing
// either.
void offenderReportGain(Offender* o, v3_param_changes** changes) {
    if (!changes) return;
    v3_param_id id = 0;
    std::int32_t index = 0;
    // The host returns the queue for this id, or null if it has none to give; index is then reused
    // to receive the point's position.
    v3_param_value_queue** queue = v3_cpp_obj(changes)->add_param_data(changes, &id, &index);
    if (queue) v3_cpp_obj(queue)->add_point(queue, 0, o->values[0], &index);
}

// The function pointer picks the 32-bit or 64-bit member of the bus. Callers name Sample
// explicitly because it cannot be deduced from a lambda.
template <typename Sample>
void passThrough(v3_process_data* d, Sample** (*buffers)(v3_audio_bus_buffers&)) {
    // Flushes end here, with 0 frames or without buses, before any buffer pointer is read.
    if (d->nframes <= 0 || d->num_output_buses < 1 || !d->outputs) return;
    Sample** out = buffers(d->outputs[0]);
    // Without an input bus the output is filled with silence. With one, it must have at least as
    // many channels as the output; busInfo announces two for both.
    Sample** in = d->num_input_buses > 0 && d->inputs ? buffers(d->inputs[0]) : nullptr;
    for (std::int32_t c = 0; c < d->outputs[0].num_channels && out; ++c)
        for (std::int32_t i = 0; i < d->nframes; ++i) out[c][i] = in ? in[c][i] : Sample(0);
}

v3_result V3_API offenderProcess(void* face, v3_process_data* d) {
    Offender* o = self(face);
    if (!d) return V3_INVALID_ARG;
    ++o->blocks;
    // Read before anything else, so a flush still updates the values, and the bypass test and the
    // gain report below see this block's points.
    const bool bypassPoint = offenderReadPoints(o, d->input_params);
    if (o->offence == Offence::MallocInTheFirstBlockOnly && o->blocks == 1) {
        sink = std::malloc(64);
        std::free(sink);
    }
    // Covers flushes with and without buses, as only the frame count is looked at.
    if (o->offence == Offence::LockInFlushes && d->nframes == 0) {
        pthread_mutex_lock(&o->mutex);
        pthread_mutex_unlock(&o->mutex);
    }
    // Judged by the block's own sample size, not by the one given at setup.
    if (o->offence == Offence::SleepInTheDoublePathOnly && d->symbolic_sample_size == V3_SAMPLE_64) {
        const timespec none{0, 0};
        nanosleep(&none, nullptr);
    }
    if (o->offence == Offence::NewAtABypassPoint && bypassPoint) {
        char* scratch = new char[128];
        sink = scratch;
        delete[] scratch;
    }
    // Comes before the copy and does not depend on it, so flushes report the gain too.
    offenderReportGain(o, d->output_params);
    if (d->symbolic_sample_size == V3_SAMPLE_64)
        passThrough<double>(d, [](v3_audio_bus_buffers& b) { return b.channel_buffers_64; });
    else
        passThrough<float>(d, [](v3_audio_bus_buffers& b) { return b.channel_buffers_32; });
    return V3_OK;
}

struct ProcessorTable {
    v3_funknown unknown;
    v3_audio_processor processor;
};
const ProcessorTable kProcessorTable = {
    {query, ref, unref},
    {setArrangements, arrangement, canProcess, noSamples, setupProcessing, offenderSetProcessing,
     offenderProcess, noSamples}};

// ------------------------------------------------------------------------------ controller

std::int32_t V3_API parameterCount(void*) { return kParams; }
v3_result V3_API parameterInfo(void*, std::int32_t index, v3_param_info* info) {
    if (index < 0 || index >= kParams || !info) return V3_INVALID_ARG;
    *info = v3_param_info{};
    info->param_id = static_cast<v3_param_id>(index);
    // 0 steps makes the gain continuous; 1 step makes the switch and the bypass two-state.
    info->step_count = index == 0 ? 0 : 1;
    info->flags = V3_PARAM_CAN_AUTOMATE | (index == kBypass ? V3_PARAM_IS_BYPASS : 0);
    const char* title = index == 0 ? "Gain" : index == 1 ? "Switch" : "Bypass";
    // Widens ASCII to 16-bit units. The terminator is not copied: it comes from the zeroed struct,
    // so a title must stay shorter than the array.
    for (int i = 0; title[i]; ++i) info->title[i] = static_cast<std::int16_t>(title[i]);
    return V3_OK;
}
v3_result V3_API valueText(void*, v3_param_id, double, v3_str_128 text) {
    text[0] = 0;
    return V3_OK;
}
v3_result V3_API textValue(void*, v3_param_id, std::int16_t*, double*) { return V3_FALSE; }
// Plain and normalised values are the same here, so one function fills both conversion slots.
double V3_API same(void*, v3_param_id, double v) { return v; }
// Returns what the last points read by process left, or the initial value (0.5 for the gain)
// before any arrived; an unknown id gives 0.
double V3_API normalised(void* face, v3_param_id id) { return id < kParams ? self(face)->values[id] : 0; }
v3_result V3_API setNormalised(void*, v3_param_id, double) { return V3_OK; }
v3_result V3_API setHandler(void*, v3_component_handler**) { return V3_OK; }
v3_plugin_view** V3_API createView(void*, const char*) { return nullptr; }

struct ControllerTable {
    v3_funknown unknown;
    v3_plugin_base base;
    v3_edit_controller controller;
};
const ControllerTable kControllerTable = {
    {query, ref, unref},
    {initialize, terminate},
    {noState, noState, noState, parameterCount, parameterInfo, valueText, textValue, same, same,
     normalised, setNormalised, setHandler, createView}};

// Defined down here because it needs the three tables, which in turn need functions that use the
// complete Offender.
Offender::Offender()
    : component{&kComponentTable, this},
      processor{&kProcessorTable, this},
      controller{&kControllerTable, this} {}

// ------------------------------------------------------------------------------ factory

struct FactoryTable {
    v3_funknown unknown;
    v3_plugin_factory factory;
};
// Like a Face it starts with its table pointer, but it has no owner, as its functions need no
// object.
struct Factory {
    const FactoryTable* table;
};

v3_result V3_API factoryQuery(void* face, const v3_tuid iid, void** out) {
    if (!out) return V3_INVALID_ARG;
    *out = is(iid, v3_funknown_iid) || is(iid, v3_plugin_factory_iid) ? face : nullptr;
    return *out ? V3_OK : V3_NO_INTERFACE;
}
// The factory is a static object, so adding and releasing references both do nothing and it is
// never freed.
std::uint32_t V3_API factoryRef(void*) { return 1; }
v3_result V3_API factoryInfo(void*, v3_factory_info* info) {
    if (!info) return V3_INVALID_ARG;
    *info = v3_factory_info{};
    std::strcpy(info->vendor, "velmora-rtcheck tests");
    return V3_OK;
}
std::int32_t V3_API classCount(void*) { return 1; }
v3_result V3_API classInfo(void*, std::int32_t index, v3_class_info* info) {
    if (index != 0 || !info) return V3_INVALID_ARG;
    *info = v3_class_info{};
    std::memcpy(info->class_id, kClassId, sizeof(v3_tuid));
    info->cardinality = 0x7FFFFFFF;
    // Hosts pick out audio processors by this category string.
    std::strcpy(info->category, "Audio Module Class");
    std::strcpy(info->name, "rtcheck offender");
    return V3_OK;
}
v3_result V3_API createInstance(void*, const v3_tuid cid, const v3_tuid iid, void** out) {
    if (!out) return V3_INVALID_ARG;
    *out = nullptr;
    if (!is(cid, kClassId)) return V3_NO_INTERFACE;
    // The count goes from 1 to 2 in a successful query and back to 1 in unref, leaving the
    // caller's reference. If the interface is unknown it goes from 1 to 0, so unref deletes the
    // object and out stays null; o must not be used after that.
    auto* o = new Offender;
    const v3_result r = query(&o->component, iid, out);
    unref(&o->component);  // the query's reference is the caller's
    return r;
}

const FactoryTable kFactoryTable = {{factoryQuery, factoryRef, factoryRef},
                                    {factoryInfo, classCount, classInfo, createInstance}};
Factory factory{&kFactoryTable};

}  // namespace

// The host looks this symbol up by name, so it needs C linkage and default visibility.
extern "C" __attribute__((visibility("default"))) v3_plugin_factory** GetPluginFactory() {
    return reinterpret_cast<v3_plugin_factory**>(&factory);
}
// VST3 hosts on Linux call this after loading the module and ModuleExit before unloading it; the
// static factory needs no work at either point.
extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void*) { return true; }
extern "C" __attribute__((visibility("default"))) bool ModuleExit() { return true; }
