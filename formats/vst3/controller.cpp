// The VST3 edit controller: IEditController and IConnectionPoint. Every call on the host's UI
// thread.
//
// The parameters are the front's table; their values here are the host's view of them, taken
// from the component's state (set_component_state) and the host's own calls, never written
// into the processing instance (the host sends changes to the processor in its blocks, at
// their sample).
//
// The editor: the component and the controller share one front inside the module. On connect
// the component sends a message (kFrontMessage) carrying its instance id, and the controller
// finds that component among the module's and keeps it referenced; a host that connects the
// two directly is recognised without the message. The view then opens the processing
// instance's own editor, so the meter and the flutter curve it draws are live. A controller
// the host keeps apart from any component of this module (another process) makes a front of
// its own for the view, which shows the values but no live signal.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "formats/front/front.h"
#include "formats/vst3/view.h"
#include "formats/vst3/vst3.h"

namespace vst3 {
namespace {

struct Controller;
extern const v3_edit_controller_cpp kControllerTable;
extern const v3_connection_point_cpp kControllerPointTable;

// The edits the panel makes, passed on to the host's handler.
struct Link final : front::HostLink {
    Controller* owner = nullptr;
    void beginEdit(front::ParamId id) override;
    void performEdit(front::ParamId id, double normalised) override;
    void endEdit(front::ParamId id) override;
    void restartNeeded() override;
};

struct Controller {
    Slot<Controller> controller{&kControllerTable, this};
    Slot<Controller> point{&kControllerPointTable, this};
    std::atomic<std::uint32_t> references{1};

    double values[front::kParamCount] = {};
    v3_component_handler** handler = nullptr;  // referenced
    v3_connection_point** peer = nullptr;      // referenced while connected
    v3_funknown** component = nullptr;         // the component whose front is shared, referenced
    front::Front* shared = nullptr;
    front::Front* own = nullptr;  // only for a view while no front is shared
    Link link;
};

Controller* fromController(void* self) { return objectOf<Controller>(self); }
Controller* fromPoint(void* self) { return objectOf<Controller>(self); }

void Link::beginEdit(front::ParamId id) {
    if (owner->handler) v3_cpp_obj(owner->handler)->begin_edit(owner->handler, id);
}
void Link::performEdit(front::ParamId id, double normalised) {
    if (id < front::kParamCount) owner->values[id] = normalised;
    if (owner->handler) v3_cpp_obj(owner->handler)->perform_edit(owner->handler, id, normalised);
}
void Link::endEdit(front::ParamId id) {
    if (owner->handler) v3_cpp_obj(owner->handler)->end_edit(owner->handler, id);
}
void Link::restartNeeded() {
    if (owner->handler)
        v3_cpp_obj(owner->handler)->restart_component(owner->handler, V3_RESTART_LATENCY_CHANGED);
}

// Edits stop reaching this controller's handler at once; the component (and so the front a
// view may still show) stays referenced until the controller itself goes, since a host may
// disconnect or terminate before it lets go of the view, which holds the controller.
void stopEdits(Controller* c) {
    if (c->shared && c->shared->hostLink() == &c->link) c->shared->setHostLink(nullptr);
}

void stopSharing(Controller* c) {
    if (!c->component) return;
    stopEdits(c);
    releaseComponent(c->component);
    c->component = nullptr;
    c->shared = nullptr;
}

void startSharing(Controller* c, front::Front* f, v3_funknown** component) {
    if (!f) return;
    stopSharing(c);
    c->shared = f;
    c->component = component;
    f->setHostLink(&c->link);
}

std::uint32_t addRef(Controller* c) { return ++c->references; }

std::uint32_t release(Controller* c) {
    const std::uint32_t left = --c->references;
    if (left != 0) return left;
    stopSharing(c);
    if (c->peer) v3_cpp_obj_unref(c->peer);
    if (c->handler) v3_cpp_obj_unref(c->handler);
    delete c->own;
    delete c;
    return 0;
}

v3_result query(Controller* c, const v3_tuid iid, void** obj) {
    if (!obj) return V3_INVALID_ARG;
    void* found = nullptr;
    if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_plugin_base_iid) || sameId(iid, v3_edit_controller_iid))
        found = &c->controller;
    else if (sameId(iid, v3_connection_point_iid))
        found = &c->point;
    *obj = found;
    if (!found) return V3_NO_INTERFACE;
    addRef(c);
    return V3_OK;
}

// ------------------------------------------------------------------------------ IEditController

v3_result V3_API ecQuery(void* self, const v3_tuid iid, void** obj) { return query(fromController(self), iid, obj); }
std::uint32_t V3_API ecRef(void* self) { return addRef(fromController(self)); }
std::uint32_t V3_API ecUnref(void* self) { return release(fromController(self)); }

v3_result V3_API initialize(void* self, v3_funknown**) {
    Controller* c = fromController(self);
    for (front::ParamId id = 0; id < front::kParamCount; ++id) c->values[id] = front::defaultNormalised(id);
    return V3_OK;
}

v3_result V3_API terminate(void* self) {
    Controller* c = fromController(self);
    stopEdits(c);
    if (c->handler) {
        v3_cpp_obj_unref(c->handler);
        c->handler = nullptr;
    }
    return V3_OK;
}

// The component's state bytes: the values as the component took them; the same refusal.
v3_result V3_API setComponentState(void* self, v3_bstream** stream) {
    Controller* c = fromController(self);
    if (!stream) return V3_INVALID_ARG;
    std::vector<unsigned char> bytes;
    if (!readStream(stream, bytes)) return V3_FALSE;
    double values[front::kParamCount];
    if (!front::Front::readStateValues(bytes.data(), bytes.size(), values)) return V3_FALSE;
    std::memcpy(c->values, values, sizeof values);
    if (c->own) c->own->restoreState(bytes.data(), bytes.size());
    return V3_OK;
}

// The controller keeps nothing of its own beyond the component's state.
v3_result V3_API setState(void*, v3_bstream** stream) { return stream ? V3_OK : V3_INVALID_ARG; }
v3_result V3_API getState(void*, v3_bstream** stream) { return stream ? V3_OK : V3_INVALID_ARG; }

std::int32_t V3_API getParameterCount(void*) { return front::kParamCount; }

v3_result V3_API getParameterInfo(void*, std::int32_t index, v3_param_info* info) {
    const front::ParamInfo* p = index >= 0 ? front::paramInfo(static_cast<front::ParamId>(index)) : nullptr;
    if (!p || !info) return V3_INVALID_ARG;
    std::memset(info, 0, sizeof *info);
    info->param_id = p->id;
    toUtf16(p->name, info->title, 128);
    toUtf16(p->shortName, info->short_title, 128);
    toUtf16(p->units, info->units, 128);
    info->step_count = p->stepCount;
    info->default_normalised_value = front::defaultNormalised(p->id);
    info->unit_id = 0;
    info->flags = V3_PARAM_CAN_AUTOMATE;
    if (p->isBypass) info->flags |= V3_PARAM_IS_BYPASS;
    else if (p->id == front::kParamSpeed) info->flags |= V3_PARAM_IS_LIST;
    return V3_OK;
}

v3_result V3_API getParameterStringForValue(void*, v3_param_id id, double normalised, v3_str_128 output) {
    char text[128];
    if (!output || !front::normalisedToText(id, normalised, text, sizeof text)) return V3_INVALID_ARG;
    toUtf16(text, output, 128);
    return V3_OK;
}

v3_result V3_API getParameterValueForString(void*, v3_param_id id, std::int16_t* input, double* output) {
    char text[128];
    if (!input || !output || !front::paramInfo(id)) return V3_INVALID_ARG;
    if (!fromUtf16(input, 128, text, sizeof text)) return V3_FALSE;
    return front::textToNormalised(id, text, *output) ? V3_OK : V3_FALSE;
}

double V3_API normalisedToPlain(void*, v3_param_id id, double normalised) {
    return front::normalisedToPlain(id, normalised);
}

double V3_API plainToNormalised(void*, v3_param_id id, double plain) { return front::plainToNormalised(id, plain); }

double V3_API getParameterNormalised(void* self, v3_param_id id) {
    return id < front::kParamCount ? fromController(self)->values[id] : 0.0;
}

v3_result V3_API setParameterNormalised(void* self, v3_param_id id, double normalised) {
    Controller* c = fromController(self);
    if (id >= front::kParamCount) return V3_INVALID_ARG;
    // Out of range or NaN: the nearer end (NaN the bottom), as every value the front takes; a
    // stepped one on its step.
    double n = normalised >= 0 ? std::min(normalised, 1.0) : 0.0;
    if (front::paramInfo(id)->stepCount > 0) n = front::plainToNormalised(id, front::normalisedToPlain(id, n));
    c->values[id] = n;
    if (c->own) c->own->setParam(id, c->values[id]);
    return V3_OK;
}

v3_result V3_API setComponentHandler(void* self, v3_component_handler** handler) {
    Controller* c = fromController(self);
    if (handler) v3_cpp_obj_ref(handler);
    if (c->handler) v3_cpp_obj_unref(c->handler);
    c->handler = handler;
    return V3_OK;
}

v3_plugin_view** V3_API createView(void* self, const char* name) {
    Controller* c = fromController(self);
    if (!name || std::strcmp(name, "editor") != 0) return nullptr;
    front::Front* f = c->shared;
    if (!f) {
        if (!c->own) {
            c->own = front::Front::create(&c->link);
            if (!c->own) return nullptr;
            for (front::ParamId id = 0; id < front::kParamCount; ++id) c->own->setParam(id, c->values[id]);
        }
        f = c->own;
    }
    return createVelmoraView(f, c->controller.pointer());
}

// ------------------------------------------------------------------------------ IConnectionPoint

v3_result V3_API cpQuery(void* self, const v3_tuid iid, void** obj) { return query(fromPoint(self), iid, obj); }
std::uint32_t V3_API cpRef(void* self) { return addRef(fromPoint(self)); }
std::uint32_t V3_API cpUnref(void* self) { return release(fromPoint(self)); }

v3_result V3_API connect(void* self, v3_connection_point** other) {
    Controller* c = fromPoint(self);
    if (!other) return V3_INVALID_ARG;
    if (c->peer) return V3_FALSE;
    v3_cpp_obj_ref(other);
    c->peer = other;
    v3_funknown** keep = nullptr;
    if (front::Front* f = shareFrontByPoint(other, &keep)) startSharing(c, f, keep);
    return V3_OK;
}

v3_result V3_API disconnect(void* self, v3_connection_point** other) {
    Controller* c = fromPoint(self);
    if (!c->peer || (other && other != c->peer)) return V3_INVALID_ARG;
    v3_cpp_obj_unref(c->peer);
    c->peer = nullptr;
    stopEdits(c);
    return V3_OK;
}

v3_result V3_API notify(void* self, v3_message** message) {
    Controller* c = fromPoint(self);
    if (!message) return V3_INVALID_ARG;
    const char* id = v3_cpp_obj(message)->get_message_id(message);
    if (!id || std::strcmp(id, kFrontMessage) != 0) return V3_FALSE;
    v3_attribute_list** attributes = v3_cpp_obj(message)->get_attributes(message);
    std::int64_t instance = 0;
    if (!attributes || v3_cpp_obj(attributes)->get_int(attributes, kFrontInstanceAttribute, &instance) != V3_OK)
        return V3_FALSE;
    if (c->shared && c->shared->hostLink() == &c->link) return V3_OK;  // found directly already
    v3_funknown** keep = nullptr;
    front::Front* f = shareFrontById(instance, &keep);
    if (!f) return V3_FALSE;
    startSharing(c, f, keep);
    return V3_OK;
}

const v3_edit_controller_cpp kControllerTable = {
    {ecQuery, ecRef, ecUnref},
    {initialize, terminate},
    {setComponentState, setState, getState, getParameterCount, getParameterInfo, getParameterStringForValue,
     getParameterValueForString, normalisedToPlain, plainToNormalised, getParameterNormalised,
     setParameterNormalised, setComponentHandler, createView},
};
const v3_connection_point_cpp kControllerPointTable = {
    {cpQuery, cpRef, cpUnref},
    {connect, disconnect, notify},
};

}  // namespace

v3_funknown** createController() {
    auto* c = new (std::nothrow) Controller();
    if (!c) return nullptr;
    c->link.owner = c;
    for (front::ParamId id = 0; id < front::kParamCount; ++id) c->values[id] = front::defaultNormalised(id);
    return c->controller.pointer();
}

}  // namespace vst3
