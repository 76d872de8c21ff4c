// A tiny VST3 module the host library's tests load: a component that multiplies its stereo
// input by a gain (changed sample-accurately at each point of its queue) and a separate edit
// controller with two parameters, "Gain" (plain 0..2, default 1) and "Mode" (a switch with the
// texts "Off"/"On"), connected through messages the host makes. Its view registers a timer and a
// pipe with the host's run loop on Linux and reports what fires as edits of its parameters.
//
// Built in variants for the library's other paths: STUB_ENTRY_FAILS (the module entry refuses),
// STUB_NO_FACTORY (no GetPluginFactory), STUB_SINGLE (one object that is component and
// controller both).
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "travesty/audio_processor.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "travesty/message.h"
#include "travesty/view.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

#if defined(_WIN32)
// The C linkage keeps the names unmangled, as a host looks the entry points up by their plain
// names; the attribute of each platform makes them visible outside the module.
#define STUB_EXPORT extern "C" __declspec(dllexport)
#else
#define STUB_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// The two ids have to differ and keep their places: fill2 lists the component as class 0 and the
// controller as class 1, and create_instance chooses what to build by the same ids.
constexpr v3_tuid kComponentId = V3_ID(0x53545542, 0x434F4D50, 0x8000, 0x00000001);
constexpr v3_tuid kControllerId = V3_ID(0x53545542, 0x4354524C, 0x8000, 0x00000002);
// The parameter ids are not the indexes: index 0 is id 100 and index 1 is id 101, so a caller that
// mixes the two up gets V3_INVALID_ARG from most calls, not the wrong parameter.
constexpr v3_param_id kGain = 100;
constexpr v3_param_id kMode = 101;
constexpr std::uint32_t kMagic = 0x42555453;  // "STUB"
// The layout of a saved state, 20 bytes without padding: the magic at offset 0, the gain at 4, the
// mode at 12. The component's reader and writer and the controller's readState all rely on these
// offsets.
constexpr std::int32_t kStateBytes = 4 + 8 + 8;
const char* kHello = "stub.hello";

// One interface pointer: the table first, then the object it belongs to.
struct Face {
    // The table has to stay the first member: a VST3 interface pointer is the address of a pointer
    // to a function table, so the address of a Face can be handed out as one. The owner behind it
    // leads the functions back from that address to the object.
    const void* table;
    struct Obj* owner;
};

// Base of every object handed to the host. The count starts at 1, a reference that belongs to
// whoever receives the new object. face() finds the interface for an id, or null, and takes no
// reference itself; qi adds one for each pointer it gives out.
struct Obj {
    std::atomic<std::uint32_t> refs{1};
    virtual ~Obj() = default;
    virtual void* face(const v3_tuid iid) = 0;
    // The part whose count is the object's (one object made of two parts has one count).
    virtual Obj* counted() { return this; }
};

Obj* obj(void* self) { return static_cast<Face*>(self)->owner; }
// An unchecked cast from the base to the real type. It holds because each table is put only into
// the faces of the type its functions expect; a table paired with another type's face would read
// the wrong memory.
template <typename T>
T* as(void* self) { return static_cast<T*>(obj(self)); }
// A null first id matches nothing, so callers may pass on a host's id unchecked.
bool is(const v3_tuid a, const v3_tuid b) { return a && v3_tuid_match(a, b); }

// Shared by every table, since the face itself says which object is asked. On an unknown id the
// output is set to null before the error is returned, and no reference is taken.
v3_result V3_API qi(void* self, const v3_tuid iid, void** out) {
    if (!out) return V3_INVALID_ARG;
    void* f = obj(self)->face(iid);
    *out = f;
    if (!f) return V3_NO_INTERFACE;
    ++obj(self)->counted()->refs;
    return V3_OK;
}
std::uint32_t V3_API ref(void* self) { return ++obj(self)->counted()->refs; }
std::uint32_t V3_API unref(void* self) {
    // The counted part is looked up before the decrement, while the object surely still exists.
    // The atomic decrement returns the new value, so just one caller sees 0 and deletes; the
    // virtual destructor then takes down the whole object, whichever part was counted.
    Obj* o = obj(self)->counted();
    const std::uint32_t left = --o->refs;
    if (left == 0) delete o;
    return left;
}
constexpr v3_funknown kUnknown = {qi, ref, unref};

// strncpy leaves no terminator when the text fills the space, so the last byte is set by hand:
// "Stub" into 4 bytes becomes "Stu". The size must be at least 1.
void copy(char* to, std::size_t size, const char* from) {
    std::strncpy(to, from, size - 1);
    to[size - 1] = 0;
}
// Widens byte by byte and cuts to size - 1 units plus the terminator. Going through unsigned char
// keeps a byte such as 0xE9 at 0x00E9; a signed char would be extended to 0xFFE9.
void copy16(std::int16_t* to, std::size_t size, const char* from) {
    std::size_t i = 0;
    for (; from[i] && i + 1 < size; ++i) to[i] = static_cast<std::int16_t>(static_cast<unsigned char>(from[i]));
    to[i] = 0;
}
// Keeps the low byte of each unit, enough for the ASCII texts compared here. A null pointer gives
// an empty string.
std::string narrow(const std::int16_t* s) {
    std::string out;
    for (; s && *s; ++s) out += static_cast<char>(*s);
    return out;
}

// ---------------------------------------------------------------------------------------------

struct Component : Obj {
    // Three interfaces of one object, each with its own table. They share one reference count, so
    // the component lives as long as a reference through any of them is held.
    Face comp, proc, point;
    v3_funknown** host = nullptr;
    v3_connection_point** peer = nullptr;
    double gain = 0.5;  // normalised: plain = 2 * normalised
    double mode = 0;
    bool active = false;
    std::int32_t sampleSize = V3_SAMPLE_32;
    Component();
    // The base interfaces are answered with the same face as the component's own, so a query for
    // v3_funknown gives the same pointer whichever face it is asked through, which is how hosts
    // tell whether two pointers mean one object.
    void* face(const v3_tuid iid) override {
        if (is(iid, v3_funknown_iid) || is(iid, v3_plugin_base_iid) || is(iid, v3_component_iid)) return &comp;
        if (is(iid, v3_audio_processor_iid)) return &proc;
        if (is(iid, v3_connection_point_iid)) return &point;
        return nullptr;
    }
    template <typename S>
    void run(S** in, S** out, std::int32_t channels, std::int32_t frames, v3_param_changes** changes);
};

// The parts follow the order in which the interfaces extend each other: unknown, plugin base,
// component. The host calls by position in the table, so moving a member would make it call the
// wrong function.
struct ComponentTable {
    v3_funknown u;
    v3_plugin_base b;
    v3_component c;
};
const ComponentTable kComponentTable = {
    kUnknown,
    {[](void* self, v3_funknown** context) -> v3_result {
         Component* c = as<Component>(self);
         // A second initialise without a terminate in between is turned down while a context is
         // held; terminate clears it, after which the component can be initialised again.
         if (c->host) return V3_FALSE;
         c->host = context;
         return V3_OK;
     },
     [](void* self) -> v3_result {
         as<Component>(self)->host = nullptr;
         return V3_OK;
     }},
    {[](void*, v3_tuid id) -> v3_result {
         std::memcpy(id, kControllerId, 16);
         return V3_OK;
     },
     [](void*, std::int32_t) -> v3_result { return V3_OK; },
     [](void*, std::int32_t media, std::int32_t) -> std::int32_t { return media == V3_AUDIO ? 1 : 0; },
     [](void*, std::int32_t media, std::int32_t dir, std::int32_t idx, v3_bus_info* info) -> v3_result {
         // One audio bus in each direction and no event buses, in agreement with the bus count
         // above, so index 0 is the one index accepted.
         if (media != V3_AUDIO || idx != 0 || !info) return V3_INVALID_ARG;
         *info = v3_bus_info{};
         info->media_type = V3_AUDIO;
         info->direction = dir;
         info->channel_count = 2;
         copy16(info->bus_name, 128, dir == V3_INPUT ? "Input" : "Output");
         info->bus_type = V3_MAIN;
         info->flags = V3_DEFAULT_ACTIVE;
         return V3_OK;
     },
     [](void*, v3_routing_info*, v3_routing_info*) -> v3_result { return V3_NOT_IMPLEMENTED; },
     [](void*, std::int32_t, std::int32_t, std::int32_t, v3_bool) -> v3_result { return V3_OK; },
     [](void* self, v3_bool state) -> v3_result {
         as<Component>(self)->active = state;
         return V3_OK;
     },
     [](void* self, v3_bstream** s) -> v3_result {
         if (!s) return V3_INVALID_ARG;
         unsigned char bytes[kStateBytes];
         std::int32_t got = 0;
         // A short read is refused as a whole: all 20 bytes must arrive.
         if (v3_cpp_obj(s)->read(s, bytes, kStateBytes, &got) != V3_OK || got != kStateBytes) return V3_INVALID_ARG;
         std::uint32_t magic;
         double g, m;
         std::memcpy(&magic, bytes, 4);
         std::memcpy(&g, bytes + 4, 8);
         std::memcpy(&m, bytes + 12, 8);
         // The comparisons are written as negated ranges so that NaN, for which every comparison
         // is false, is refused too. The values sit in locals until here, so a refused state
         // leaves the current gain and mode as they were.
         if (magic != kMagic || !(g >= 0 && g <= 1) || !(m >= 0 && m <= 1)) return V3_INVALID_ARG;
         as<Component>(self)->gain = g;
         as<Component>(self)->mode = m;
         return V3_OK;
     },
     [](void* self, v3_bstream** s) -> v3_result {
         if (!s) return V3_INVALID_ARG;
         unsigned char bytes[kStateBytes];
         std::memcpy(bytes, &kMagic, 4);
         std::memcpy(bytes + 4, &as<Component>(self)->gain, 8);
         std::memcpy(bytes + 12, &as<Component>(self)->mode, 8);
         std::int32_t put = 0;
         // A stream that takes fewer than the 20 bytes counts as a failure, because such a state
         // could not be read back.
         return v3_cpp_obj(s)->write(s, bytes, kStateBytes, &put) == V3_OK && put == kStateBytes ? V3_OK : V3_INTERNAL_ERR;
     }}};

// Applies one block's changes while writing its samples. With a gain of 0.5 before the block and
// points (10, 0.25) and (20, 1.0) in 32 frames, frames 0 to 9 are multiplied by 1, frames 10 to 19
// by 0.5 and frames 20 to 31 by 2. The last gain stays in the member and starts the next block.
template <typename S>
void Component::run(S** in, S** out, std::int32_t channels, std::int32_t frames, v3_param_changes** changes) {
    // The gain's points in order: each holds from its offset on.
    v3_param_value_queue** queue = nullptr;
    // A null list means that nothing changed in this block. The gain's queue is only remembered
    // here, as its points are used sample by sample below.
    if (changes) {
        const std::int32_t n = v3_cpp_obj(changes)->get_param_count(changes);
        for (std::int32_t i = 0; i < n; ++i) {
            auto** q = v3_cpp_obj(changes)->get_param_data(changes, i);
            if (!q) continue;
            const v3_param_id id = v3_cpp_obj(q)->get_param_id(q);
            if (id == kGain) queue = q;
            if (id == kMode) {
                std::int32_t off;
                double v;
                const std::int32_t k = v3_cpp_obj(q)->get_point_count(q);
                // The mode does not touch the sound, so its last point is all that counts; an
                // empty queue or a failed read keeps the old mode.
                if (k > 0 && v3_cpp_obj(q)->get_point(q, k - 1, &off, &v) == V3_OK) mode = v;
            }
        }
    }
    std::int32_t at = 0, points = queue ? v3_cpp_obj(queue)->get_point_count(queue) : 0;
    std::int32_t nextOffset = frames;
    double nextValue = gain;
    // Loads the point at index `at`. An offset equal to `frames` stands for "no change within this
    // block", since the loop's index never reaches it; it is set first for the case of no points
    // left and again when the read fails.
    auto fetch = [&] {
        nextOffset = frames;
        if (at < points && v3_cpp_obj(queue)->get_point(queue, at, &nextOffset, &nextValue) != V3_OK)
            nextOffset = frames;
    };
    fetch();
    for (std::int32_t i = 0; i < frames; ++i) {
        // A loop and not a single test, because several points may share one offset: all are taken
        // before the sample is written and the last one wins.
        while (i >= nextOffset && at < points) {
            gain = nextValue;
            ++at;
            fetch();
        }
        // The stored gain is normalised, hence the factor 2: 0.5 passes the input unchanged and 1
        // doubles it. Without an input bus the output is filled with zeros.
        for (std::int32_t c = 0; c < channels; ++c)
            out[c][i] = static_cast<S>(in ? in[c][i] * 2 * gain : 0);
    }
    // Points at or beyond the end of the block were not reached by the sample loop. They are used
    // up here, so that the next block starts from the last value the host sent.
    while (at < points) {
        gain = nextValue;
        ++at;
        fetch();
    }
}

struct ProcessorTable {
    v3_funknown u;
    v3_audio_processor p;
};
const ProcessorTable kProcessorTable = {
    kUnknown,
    {[](void*, v3_speaker_arrangement* in, std::int32_t nin, v3_speaker_arrangement* out, std::int32_t nout) -> v3_result {
         const v3_speaker_arrangement stereo = V3_SPEAKER_L | V3_SPEAKER_R;
         // Exactly one stereo bus each way is accepted. Anything else gets V3_FALSE, a refusal of
         // the arrangement and not an error in the call.
         return nin == 1 && nout == 1 && in && out && in[0] == stereo && out[0] == stereo ? V3_OK : V3_FALSE;
     },
     [](void*, std::int32_t, std::int32_t idx, v3_speaker_arrangement* a) -> v3_result {
         if (idx != 0 || !a) return V3_INVALID_ARG;
         *a = V3_SPEAKER_L | V3_SPEAKER_R;
         return V3_OK;
     },
     [](void*, std::int32_t size) -> v3_result { return size == V3_SAMPLE_32 || size == V3_SAMPLE_64 ? V3_OK : V3_FALSE; },
     [](void*) -> std::uint32_t { return 0; },
     [](void* self, v3_process_setup* setup) -> v3_result {
         if (!setup) return V3_INVALID_ARG;
         as<Component>(self)->sampleSize = setup->symbolic_sample_size;
         return V3_OK;
     },
     [](void*, v3_bool) -> v3_result { return V3_OK; },
     [](void* self, v3_process_data* d) -> v3_result {
         Component* c = as<Component>(self);
         if (!d || d->nframes < 0) return V3_INVALID_ARG;
         if (d->nframes == 0 || d->num_output_buses < 1 || !d->outputs) return V3_OK;
         v3_audio_bus_buffers& out = d->outputs[0];
         v3_audio_bus_buffers* in = d->num_input_buses > 0 ? d->inputs : nullptr;
         // At most two channels are written, even if the host's bus carries more.
         const std::int32_t ch = out.num_channels < 2 ? out.num_channels : 2;
         // The block's own sample size decides which buffer pointers are read, and the one
         // template serves both precisions.
         if (d->symbolic_sample_size == V3_SAMPLE_64)
             c->run(in ? in->channel_buffers_64 : nullptr, out.channel_buffers_64, ch, d->nframes, d->input_params);
         else
             c->run(in ? in->channel_buffers_32 : nullptr, out.channel_buffers_32, ch, d->nframes, d->input_params);
         // The flags hold one bit per channel. A gain keeps a silent channel silent, so the
         // input's flags are valid for the output; with no input both channels were zeroed, and 3
         // sets bits 0 and 1.
         out.channel_silence_bitset = in ? in->channel_silence_bitset : 3;
         return V3_OK;
     },
     [](void*) -> std::uint32_t { return 0; }}};

struct PointTable {
    v3_funknown u;
    v3_connection_point p;
};

struct Controller;
void heard(Controller* c, v3_message** m);

// Both parts say hello on connect; the controller tells the host its values changed when
// the component's hello comes.
const PointTable kComponentPoint = {
    kUnknown,
    {[](void* self, v3_connection_point** other) -> v3_result {
         Component* c = as<Component>(self);
         // One peer at a time: a second connect is refused until disconnect has cleared the first.
         if (!other || c->peer) return V3_INVALID_ARG;
         c->peer = other;
         // The greeting needs the host's context to make a message, so it is sent only if
         // initialise came before connect. Here, and wherever the host can't supply the message,
         // the connection itself still succeeds.
         if (!c->host) return V3_OK;
         v3_host_application** app = nullptr;
         if (v3_cpp_obj_query_interface(c->host, v3_host_application_iid, &app) != V3_OK || !app) return V3_OK;
         void* made = nullptr;
         v3_tuid cid = V3_ID_COPY(v3_message_iid);
         v3_tuid iid = V3_ID_COPY(v3_message_iid);
         if (v3_cpp_obj(app)->create_instance(app, cid, iid, &made) == V3_OK && made) {
             auto** m = static_cast<v3_message**>(made);
             v3_cpp_obj(m)->set_message_id(m, kHello);
             auto** attrs = v3_cpp_obj(m)->get_attributes(m);
             if (attrs) {
                 v3_cpp_obj(attrs)->set_int(attrs, "magic", 42);
             }
             v3_cpp_obj(other)->notify(other, m);
             // The reference from create_instance is given back once notify has returned, and the
             // one from the query just below; a receiver that wants the message for longer has to
             // take its own.
             v3_cpp_obj_unref(m);
         }
         v3_cpp_obj_unref(app);
         return V3_OK;
     },
     [](void* self, v3_connection_point**) -> v3_result {
         as<Component>(self)->peer = nullptr;
         return V3_OK;
     },
     [](void*, v3_message**) -> v3_result { return V3_OK; }}};

// Defined after the three tables because it needs their addresses, while their functions need the
// complete Component.
Component::Component()
    : comp{&kComponentTable, this}, proc{&kProcessorTable, this}, point{&kComponentPoint, this} {}

// ---------------------------------------------------------------------------------------------

struct View;

// The controller keeps its own gain and mode, apart from the component's. They meet only through
// the host, which passes on states and parameter changes.
struct Controller : Obj {
    Face ctrl, point;
    v3_component_handler** handler = nullptr;
    double gain = 0.5, mode = 0;
    bool hello = false;
    Controller();
    void* face(const v3_tuid iid) override {
        if (is(iid, v3_funknown_iid) || is(iid, v3_plugin_base_iid) || is(iid, v3_edit_controller_iid)) return &ctrl;
        if (is(iid, v3_connection_point_iid)) return &point;
        return nullptr;
    }
    // Reports an edit as the host expects it, with begin and end around the value, which is
    // normalised. The controller's own value is not changed here: it follows when the host calls
    // set_parameter_normalised. Without a handler nothing happens.
    void edit(v3_param_id id, double v) {
        if (!handler) return;
        v3_cpp_obj(handler)->begin_edit(handler, id);
        v3_cpp_obj(handler)->perform_edit(handler, id, v);
        v3_cpp_obj(handler)->end_edit(handler, id);
    }
};

// Acts only on a message with the right id and the right number, and ignores others silently. The
// host's notice to read the values again goes out only if a handler is already set when the hello
// arrives; it is not made up for later.
void heard(Controller* c, v3_message** m) {
    if (!m) return;
    const char* id = v3_cpp_obj(m)->get_message_id(m);
    auto** attrs = v3_cpp_obj(m)->get_attributes(m);
    std::int64_t magic = 0;
    if (id && std::strcmp(id, kHello) == 0 && attrs && v3_cpp_obj(attrs)->get_int(attrs, "magic", &magic) == V3_OK &&
        magic == 42) {
        c->hello = true;
        if (c->handler) v3_cpp_obj(c->handler)->restart_component(c->handler, V3_RESTART_PARAM_VALUES_CHANGED);
    }
}

const PointTable kControllerPoint = {
    kUnknown,
    {[](void*, v3_connection_point** other) -> v3_result { return other ? V3_OK : V3_INVALID_ARG; },
     [](void*, v3_connection_point**) -> v3_result { return V3_OK; },
     [](void* self, v3_message** m) -> v3_result {
         heard(as<Controller>(self), m);
         return V3_OK;
     }}};

// Three faces, because the host's run loop calls the timer and the event handler through
// interfaces of their own, while the object behind them and its count are the same.
struct View : Obj {
    Face view, timer, events;
    Controller* owner;
    v3_plugin_frame** frame = nullptr;
    v3_run_loop** loop = nullptr;
    int pipe[2] = {-1, -1};
    explicit View(Controller* c);
    ~View() override;
    void* face(const v3_tuid iid) override {
        if (is(iid, v3_funknown_iid) || is(iid, v3_plugin_view_iid)) return &view;
        if (is(iid, v3_timer_handler_iid)) return &timer;
        if (is(iid, v3_event_handler_iid)) return &events;
        return nullptr;
    }
    // Undoes what attaching set up and may run twice, once when the view is removed and once from
    // the destructor: the loop is set to null and the descriptors to -1, so the second run finds
    // nothing to do.
    void detach() {
#if !defined(_WIN32)
        if (loop) {
            auto** t = reinterpret_cast<v3_timer_handler**>(&timer);
            auto** e = reinterpret_cast<v3_event_handler**>(&events);
            v3_cpp_obj(loop)->unregister_timer(loop, t);
            // Both handlers leave the loop before the pipe is closed below; otherwise the loop
            // could still be watching a descriptor that is gone. The reference dropped next is the
            // one the query took when the view was attached.
            v3_cpp_obj(loop)->unregister_event_handler(loop, e);
            v3_cpp_obj_unref(loop);
            loop = nullptr;
        }
        for (int& fd : pipe)
            if (fd >= 0) {
                close(fd);
                fd = -1;
            }
#endif
    }
};

struct ViewTable {
    v3_funknown u;
    v3_plugin_view v;
};
const ViewTable kViewTable = {
    kUnknown,
    {[](void*, const char* type) -> v3_result {
         return type && std::strcmp(type, V3_VIEW_PLATFORM_TYPE_NATIVE) == 0 ? V3_OK : V3_FALSE;
     },
     [](void* self, void* parent, const char* type) -> v3_result {
         View* v = as<View>(self);
         if (!parent || !type || std::strcmp(type, V3_VIEW_PLATFORM_TYPE_NATIVE) != 0) return V3_INVALID_ARG;
#if !defined(_WIN32)
         // The run loop is asked of the frame, so the host has to set the frame before it attaches
         // the view; without a frame or a loop attaching fails.
         if (!v->frame || v3_cpp_obj_query_interface(v->frame, v3_run_loop_iid, &v->loop) != V3_OK || !v->loop)
             return V3_INTERNAL_ERR;
         if (::pipe(v->pipe) != 0) return V3_INTERNAL_ERR;
         // The timer runs every 5 ms. The event handler watches the pipe's reading end, and the
         // timer writes to the other, so one tick exercises both kinds of callback.
         v3_cpp_obj(v->loop)->register_timer(v->loop, reinterpret_cast<v3_timer_handler**>(&v->timer), 5);
         v3_cpp_obj(v->loop)->register_event_handler(v->loop, reinterpret_cast<v3_event_handler**>(&v->events), v->pipe[0]);
#else
         (void)v;
#endif
         return V3_OK;
     },
     [](void* self) -> v3_result {
         as<View>(self)->detach();
         return V3_OK;
     },
     [](void*, float) -> v3_result { return V3_NOT_IMPLEMENTED; },
     [](void*, std::int16_t, std::int16_t, std::int16_t) -> v3_result { return V3_NOT_IMPLEMENTED; },
     [](void*, std::int16_t, std::int16_t, std::int16_t) -> v3_result { return V3_NOT_IMPLEMENTED; },
     [](void*, v3_view_rect* r) -> v3_result {
         if (!r) return V3_INVALID_ARG;
         *r = {0, 0, 200, 100};
         return V3_OK;
     },
     [](void*, v3_view_rect* r) -> v3_result { return r ? V3_OK : V3_INVALID_ARG; },
     [](void*, v3_bool) -> v3_result { return V3_OK; },
     [](void* self, v3_plugin_frame** f) -> v3_result {
         as<View>(self)->frame = f;
         return V3_OK;
     },
     [](void*) -> v3_result { return V3_FALSE; },
     [](void*, v3_view_rect*) -> v3_result { return V3_OK; }}};

// Each timer tick: a Mode edit, and a byte down the pipe whose reading makes a Gain edit.
struct TimerTable {
    v3_funknown u;
    v3_timer_handler t;
};
const TimerTable kTimerTable = {kUnknown,
                                {[](void* self) {
                                     View* v = as<View>(self);
                                     v->owner->edit(kMode, 1.0);
#if !defined(_WIN32)
                                     const char b = 1;
                                     // Both outcomes end the tick; a failed write just means that
                                     // no Gain edit follows.
                                     if (v->pipe[1] >= 0 && write(v->pipe[1], &b, 1) != 1) return;
#endif
                                 }}};
struct EventTable {
    v3_funknown u;
    v3_event_handler e;
};
const EventTable kEventTable = {kUnknown,
                                {[](void* self, int fd) {
#if !defined(_WIN32)
                                     char b;
                                     // One byte is taken per call, so each byte written by the
                                     // timer stands for one Gain edit. The value is normalised:
                                     // 0.25 is a plain gain of 0.5.
                                     if (read(fd, &b, 1) == 1) as<View>(self)->owner->edit(kGain, 0.25);
#else
                                     (void)self;
                                     (void)fd;
#endif
                                 }}};

// The view calls its controller from the callbacks, so it holds a reference for its whole life;
// the host may let go of the controller first.
View::View(Controller* c) : view{&kViewTable, this}, timer{&kTimerTable, this}, events{&kEventTable, this}, owner(c) {
    ++owner->counted()->refs;
}
// The controller's reference is dropped last, as this may delete the controller.
View::~View() {
    detach();
    unref(&owner->ctrl);
}

// Reads the component's state for the controller's copy. On false neither output has been written,
// so the controller keeps its values.
bool readState(v3_bstream** s, double& gain, double& mode) {
    unsigned char bytes[kStateBytes];
    std::int32_t got = 0;
    if (!s || v3_cpp_obj(s)->read(s, bytes, kStateBytes, &got) != V3_OK || got != kStateBytes) return false;
    std::uint32_t magic;
    std::memcpy(&magic, bytes, 4);
    if (magic != kMagic) return false;
    std::memcpy(&gain, bytes + 4, 8);
    std::memcpy(&mode, bytes + 12, 8);
    return true;
}

struct ControllerTable {
    v3_funknown u;
    v3_plugin_base b;
    v3_edit_controller c;
};
const ControllerTable kControllerTable = {
    kUnknown,
    {[](void*, v3_funknown**) -> v3_result { return V3_OK; }, [](void*) -> v3_result { return V3_OK; }},
    {[](void* self, v3_bstream** s) -> v3_result {
         Controller* c = as<Controller>(self);
         return readState(s, c->gain, c->mode) ? V3_OK : V3_INVALID_ARG;
     },
     [](void*, v3_bstream**) -> v3_result { return V3_OK; },
     [](void*, v3_bstream**) -> v3_result { return V3_OK; },
     [](void*) -> std::int32_t { return 2; },
     [](void*, std::int32_t i, v3_param_info* info) -> v3_result {
         if (!info || i < 0 || i > 1) return V3_INVALID_ARG;
         *info = v3_param_info{};
         info->param_id = i == 0 ? kGain : kMode;
         copy16(info->title, 128, i == 0 ? "Gain" : "Mode");
         copy16(info->short_title, 128, i == 0 ? "Gain" : "Mode");
         copy16(info->units, 128, i == 0 ? "x" : "");
         // A step count of 0 makes the gain continuous; 1 gives the mode two positions. The
         // default of 0.5 below is the plain gain 1, by the factor 2 used throughout.
         info->step_count = i == 0 ? 0 : 1;
         info->default_normalised_value = i == 0 ? 0.5 : 0;
         info->flags = V3_PARAM_CAN_AUTOMATE;
         return V3_OK;
     },
     [](void*, v3_param_id id, double v, v3_str_128 out) -> v3_result {
         // The inverse of the parsing below: a gain of 0.25 becomes "0.50", and a mode from 0.5
         // upwards reads "On".
         if (!out || (id != kGain && id != kMode)) return V3_INVALID_ARG;
         if (id == kMode) {
             copy16(out, 128, v >= 0.5 ? "On" : "Off");
         } else {
             char text[32];
             std::snprintf(text, sizeof text, "%.2f", 2 * v);
             copy16(out, 128, text);
         }
         return V3_OK;
     },
     [](void*, v3_param_id id, std::int16_t* in, double* out) -> v3_result {
         if (!in || !out) return V3_INVALID_ARG;
         const std::string s = narrow(in);
         if (id == kMode) {
             // The match is exact, including the case: "on" is refused.
             if (s == "On" || s == "Off") {
                 *out = s == "On" ? 1 : 0;
                 return V3_OK;
             }
             return V3_FALSE;
         }
         if (id != kGain) return V3_INVALID_ARG;
         char* end = nullptr;
         const double plain = std::strtod(s.c_str(), &end);
         // The whole text must be a number from 0 to 2: "1.5" gives 0.75, while "1.5x" stops at
         // the x and is refused. Empty text needs its own test, because there the end pointer
         // already stands on the terminator; NaN fails the range test.
         if (s.empty() || *end || !(plain >= 0 && plain <= 2)) return V3_FALSE;
         *out = plain / 2;
         return V3_OK;
     },
     [](void*, v3_param_id id, double n) -> double { return id == kGain ? 2 * n : n; },
     [](void*, v3_param_id id, double p) -> double { return id == kGain ? p / 2 : p; },
     [](void* self, v3_param_id id) -> double {
         Controller* c = as<Controller>(self);
         return id == kGain ? c->gain : id == kMode ? c->mode : 0;
     },
     [](void* self, v3_param_id id, double v) -> v3_result {
         Controller* c = as<Controller>(self);
         // Written so that NaN is refused along with values outside 0 to 1.
         if (!(v >= 0 && v <= 1)) return V3_INVALID_ARG;
         if (id == kGain) c->gain = v;
         else if (id == kMode) c->mode = v;
         else return V3_INVALID_ARG;
         return V3_OK;
     },
     [](void* self, v3_component_handler** h) -> v3_result {
         Controller* c = as<Controller>(self);
         // The controller holds a reference to its handler and gives the old one's back on a
         // change. Null is allowed and makes edit() do nothing.
         if (c->handler) v3_cpp_obj_unref(c->handler);
         c->handler = h;
         if (h) v3_cpp_obj_ref(h);
         return V3_OK;
     },
     [](void* self, const char* name) -> v3_plugin_view** {
         if (!name || std::strcmp(name, "editor") != 0) return nullptr;
         // The new view's first reference passes to the caller, whose release deletes it.
         View* v = new View(as<Controller>(self));
         return reinterpret_cast<v3_plugin_view**>(&v->view);
     }}};

Controller::Controller() : ctrl{&kControllerTable, this}, point{&kControllerPoint, this} {}

// Component and controller in one object: the component's interfaces first, then the
// controller's; no connection point, as such a plug-in needs none.
struct Both : Component, Controller {
    void* face(const v3_tuid iid) override {
        // Tested first, since both base classes would otherwise answer with a connection point of
        // their own.
        if (is(iid, v3_connection_point_iid)) return nullptr;
        if (void* f = Component::face(iid)) return f;
        return Controller::face(iid);
    }
    // Both bases bring an Obj with a count. This override applies to both, so references taken
    // through the controller's faces are also counted in the component's part, and the object is
    // deleted once, when that count reaches 0.
    Obj* counted() override { return static_cast<Component*>(this); }
};

// ---------------------------------------------------------------------------------------------

struct Factory : Obj {
    Face f;
    Factory();
    void* face(const v3_tuid iid) override {
        // One face serves all the factory versions, because each interface extends the one before
        // and the table holds their functions in that order.
        return is(iid, v3_funknown_iid) || is(iid, v3_plugin_factory_iid) || is(iid, v3_plugin_factory_2_iid) ||
                       is(iid, v3_plugin_factory_3_iid)
                   ? &f
                   : nullptr;
    }
};

// The one source of the class details for all three info versions, which keeps their answers in
// agreement. The index is not checked here: callers have to limit it to 0 or 1.
void fill2(std::int32_t i, v3_class_info_2* c) {
    *c = v3_class_info_2{};
    std::memcpy(c->class_id, i == 0 ? kComponentId : kControllerId, 16);
    c->cardinality = 0x7FFFFFFF;
    copy(c->category, sizeof c->category, i == 0 ? "Audio Module Class" : "Component Controller Class");
    copy(c->name, sizeof c->name, "Stub Echo");
    copy(c->sub_categories, sizeof c->sub_categories, i == 0 ? "Fx" : "");
    copy(c->vendor, sizeof c->vendor, "Stub Works");
    copy(c->version, sizeof c->version, "0.1.0");
    copy(c->sdk_version, sizeof c->sdk_version, "VST 3.7");
}

struct FactoryTable {
    v3_funknown u;
    v3_plugin_factory f1;
    v3_plugin_factory_2 f2;
    v3_plugin_factory_3 f3;
};
const FactoryTable kFactoryTable = {
    kUnknown,
    {[](void*, v3_factory_info* info) -> v3_result {
         if (!info) return V3_INVALID_ARG;
         *info = v3_factory_info{};
         copy(info->vendor, sizeof info->vendor, "Stub Works");
         copy(info->url, sizeof info->url, "");
         copy(info->email, sizeof info->email, "");
         info->flags = 0x10;
         return V3_OK;
     },
     [](void*) -> std::int32_t { return 2; },
     [](void*, std::int32_t i, v3_class_info* info) -> v3_result {
         if (!info || i < 0 || i > 1) return V3_INVALID_ARG;
         v3_class_info_2 c;
         fill2(i, &c);
         std::memcpy(info->class_id, c.class_id, 16);
         info->cardinality = c.cardinality;
         std::memcpy(info->category, c.category, sizeof info->category);
         std::memcpy(info->name, c.name, sizeof info->name);
         return V3_OK;
     },
     [](void*, const v3_tuid cid, const v3_tuid iid, void** out) -> v3_result {
         if (!out) return V3_INVALID_ARG;
         *out = nullptr;
         Obj* o = nullptr;
#if defined(STUB_SINGLE)
         // The cast picks the component's part: with two Obj bases inside, a direct conversion to
         // Obj* would be ambiguous. The controller's id still makes a separate controller in this
         // variant.
         if (is(cid, kComponentId)) o = static_cast<Component*>(new Both);
#else
         if (is(cid, kComponentId)) o = new Component;
#endif
         else if (is(cid, kControllerId)) o = new Controller;
         else return V3_NO_INTERFACE;
         // No reference is added, as the new object's count of 1 becomes the caller's. If the
         // interface is unknown, nobody else has seen the object and it is deleted directly.
         void* f = o->face(iid);
         if (!f) {
             delete o;
             return V3_NO_INTERFACE;
         }
         *out = f;
         return V3_OK;
     }},
    {[](void*, std::int32_t i, v3_class_info_2* info) -> v3_result {
         if (!info || i < 0 || i > 1) return V3_INVALID_ARG;
         fill2(i, info);
         return V3_OK;
     }},
    {[](void*, std::int32_t i, v3_class_info_3* info) -> v3_result {
         if (!info || i < 0 || i > 1) return V3_INVALID_ARG;
         v3_class_info_2 c;
         fill2(i, &c);
         *info = v3_class_info_3{};
         std::memcpy(info->class_id, c.class_id, 16);
         info->cardinality = c.cardinality;
         std::memcpy(info->category, c.category, sizeof info->category);
         copy16(info->name, 64, "Stub Echo");
         info->class_flags = 0;
         std::memcpy(info->sub_categories, c.sub_categories, sizeof info->sub_categories);
         copy16(info->vendor, 64, c.vendor);
         copy16(info->version, 64, c.version);
         copy16(info->sdk_version, 64, c.sdk_version);
         return V3_OK;
     },
     [](void*, v3_funknown**) -> v3_result { return V3_OK; }}};

Factory::Factory() : f{&kFactoryTable, this} {}

}  // namespace

// The variant without one exports the factory under another name: a module of some other kind.
#if defined(STUB_NO_FACTORY)
#define STUB_FACTORY_NAME NoPluginFactory
#else
#define STUB_FACTORY_NAME GetPluginFactory
#endif
STUB_EXPORT v3_plugin_factory** STUB_FACTORY_NAME() {
    // Every call makes a new factory, and its first reference belongs to the caller.
    Factory* f = new Factory;
    return reinterpret_cast<v3_plugin_factory**>(&f->f);
}

#if defined(STUB_ENTRY_FAILS)
#define STUB_ENTRY_RESULT false
#else
#define STUB_ENTRY_RESULT true
#endif

#if defined(_WIN32)
// The entry names differ by platform, but both report the same result, so the refusing variant
// behaves alike on each.
STUB_EXPORT bool InitDll() { return STUB_ENTRY_RESULT; }
STUB_EXPORT bool ExitDll() { return true; }
#else
STUB_EXPORT bool ModuleEntry(void*) { return STUB_ENTRY_RESULT; }
STUB_EXPORT bool ModuleExit() { return true; }
#endif
