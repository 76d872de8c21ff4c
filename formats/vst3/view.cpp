#include "formats/vst3/view.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "adapter/tovek.h"
#include "formats/front/front.h"
#include "platform/vst2/audioeffect.h"

#if defined(_WIN32)
#include <windows.h>

#include <utility>
#include <vector>
#else
#include "platform/gui/x11/x11_frame.h"
#include "platform/gui_vst2/aeffguieditor.h"
#endif

namespace {

// The editor's idle rate: the panel's own frame timer limits its redraws further, so this only
// bounds how late a redraw or an edit can be.
constexpr std::uint32_t kIdleMilliseconds = 33;
// What the editor answers when it gives no rectangle (it always does).
constexpr std::int32_t kDefaultWidth = 400, kDefaultHeight = 300;

#if defined(_WIN32)
constexpr const char* kPlatformType = V3_VIEW_PLATFORM_TYPE_HWND;
#else
constexpr const char* kPlatformType = V3_VIEW_PLATFORM_TYPE_X11;
#endif

struct PlugView;

// The run loop's two handlers are objects of their own, with their own references: a host that
// keeps one a while after it was unregistered finds it idle, and the view's count never waits
// on the run loop. `view` is set only while the view is registered.
struct Handler {
    const void* table;  // a v3_timer_handler_cpp or a v3_event_handler_cpp
    std::atomic<std::uint32_t> references{1};
    PlugView* view = nullptr;
};

extern const v3_plugin_view_cpp kViewTable;

struct PlugView {
    // First: the object's address is its interface pointer.
    const v3_plugin_view_cpp* table = &kViewTable;
    std::atomic<std::uint32_t> references{1};
    vst2::AEffEditor* editor = nullptr;
    v3_funknown** owner = nullptr;
    v3_plugin_frame** frame = nullptr;  // the host's, not referenced (it outlives the view)
    bool attached = false;
    Handler* timer = nullptr;
    Handler* events = nullptr;
#if defined(_WIN32)
    UINT_PTR timerId = 0;
#else
    v3_run_loop** runLoop = nullptr;  // referenced while attached
    bool timerRegistered = false;
    bool eventsRegistered = false;
#endif
};

PlugView* viewOf(void* self) { return static_cast<PlugView*>(self); }
Handler* handlerOf(void* self) { return static_cast<Handler*>(self); }

bool sameId(const v3_tuid a, const v3_tuid b) { return a && v3_tuid_match(a, b); }

v3_result answer(void** obj, void* object) {
    *obj = object;
    return object ? V3_OK : V3_NO_INTERFACE;
}

void detach(PlugView* v);

std::uint32_t V3_API handlerAddReference(void* self) { return ++handlerOf(self)->references; }

std::uint32_t V3_API handlerRelease(void* self) {
    Handler* h = handlerOf(self);
    const std::uint32_t left = --h->references;
    if (left == 0) delete h;
    return left;
}

std::uint32_t V3_API addReference(void* self) { return ++viewOf(self)->references; }

std::uint32_t V3_API release(void* self) {
    PlugView* v = viewOf(self);
    const std::uint32_t left = --v->references;
    if (left == 0) {
        // A host that drops the view without removing it first: the window and the run loop's
        // registrations go now, before the view they point at.
        if (v->attached) detach(v);
        v3_funknown** owner = v->owner;
        handlerRelease(v->timer);
        handlerRelease(v->events);
        delete v;
        if (owner) (*owner)->unref(owner);
    }
    return left;
}

v3_result V3_API queryView(void* self, const v3_tuid iid, void** obj) {
    if (!obj) return V3_INVALID_ARG;
    const bool ours = sameId(iid, v3_funknown_iid) || sameId(iid, v3_plugin_view_iid);
    if (ours) addReference(self);
    return answer(obj, ours ? self : nullptr);
}

// ------------------------------------------------------------------------- the editor's idle

void runIdle(PlugView* v) {
    if (v && v->attached && v->editor->isOpen()) v->editor->idle();
}

v3_result queryHandler(void* self, const v3_tuid iid, void** obj, const v3_tuid own) {
    if (!obj) return V3_INVALID_ARG;
    const bool ours = sameId(iid, v3_funknown_iid) || sameId(iid, own);
    if (ours) handlerAddReference(self);
    return answer(obj, ours ? self : nullptr);
}

v3_result V3_API queryTimer(void* self, const v3_tuid iid, void** obj) {
    return queryHandler(self, iid, obj, v3_timer_handler_iid);
}

v3_result V3_API queryEvents(void* self, const v3_tuid iid, void** obj) {
    return queryHandler(self, iid, obj, v3_event_handler_iid);
}

void V3_API onTimer(void* self) { runIdle(handlerOf(self)->view); }

// The editor reads every event waiting on its connection and paints; the frame timer inside
// the idle keeps its own pace, so the extra calls redraw nothing early.
void V3_API onFdIsSet(void* self, int) { runIdle(handlerOf(self)->view); }

const v3_timer_handler_cpp kTimerTable = {
    {queryTimer, handlerAddReference, handlerRelease},
    {onTimer},
};
const v3_event_handler_cpp kEventsTable = {
    {queryEvents, handlerAddReference, handlerRelease},
    {onFdIsSet},
};

// -------------------------------------------------------------------- driving the idle

#if defined(_WIN32)
// Thread timers carry no context: their ids, which the system picks, lead back to the views.
// The user-interface thread alone touches the list.
std::vector<std::pair<UINT_PTR, PlugView*>>& timerViews() {
    static std::vector<std::pair<UINT_PTR, PlugView*>> views;
    return views;
}

void CALLBACK onWindowsTimer(HWND, UINT, UINT_PTR id, DWORD) {
    for (const auto& entry : timerViews())
        if (entry.first == id) return runIdle(entry.second);
}

bool startDriving(PlugView* v) {
    auto& views = timerViews();
    views.reserve(views.size() + 1);  // may throw here, before the timer exists
    v->timerId = SetTimer(nullptr, 0, kIdleMilliseconds, &onWindowsTimer);
    if (!v->timerId) return false;
    views.emplace_back(v->timerId, v);
    return true;
}

void stopDriving(PlugView* v) {
    if (!v->timerId) return;
    KillTimer(nullptr, v->timerId);
    auto& views = timerViews();
    for (auto it = views.begin(); it != views.end(); ++it)
        if (it->second == v) {
            views.erase(it);
            break;
        }
    v->timerId = 0;
}
#else
void stopDriving(PlugView* v) {
    if (!v->runLoop) return;
    v3_run_loop* loop = v3_cpp_obj(v->runLoop);
    if (v->eventsRegistered)
        loop->unregister_event_handler(v->runLoop, reinterpret_cast<v3_event_handler**>(v->events));
    if (v->timerRegistered)
        loop->unregister_timer(v->runLoop, reinterpret_cast<v3_timer_handler**>(v->timer));
    v->eventsRegistered = v->timerRegistered = false;
    v->timer->view = v->events->view = nullptr;
    v3_cpp_obj_unref(v->runLoop);
    v->runLoop = nullptr;
}

// The host's run loop, from its frame: a VST3 host on Linux runs the plug-in's user interface
// on its own thread and loop, so without one there is nothing to drive the editor.
v3_run_loop** findRunLoop(PlugView* v) {
    if (!v->frame) return nullptr;
    v3_run_loop** loop = nullptr;
    if (v3_cpp_obj_query_interface(v->frame, v3_run_loop_iid, &loop) != V3_OK) return nullptr;
    return loop;
}

bool startDriving(PlugView* v) {
    v->timer->view = v->events->view = v;
    v3_run_loop* loop = v3_cpp_obj(v->runLoop);
    v->timerRegistered = loop->register_timer(v->runLoop,
                                              reinterpret_cast<v3_timer_handler**>(v->timer),
                                              kIdleMilliseconds) == V3_OK;
    // The connection is the frame's own, made by open(); its events then arrive without the
    // wait for the next tick.
    const auto* editor = dynamic_cast<const gui::AEffGUIEditor*>(v->editor);
    const int fd = editor ? gui::x11FrameConnection(editor->getFrame()) : -1;
    if (fd >= 0)
        v->eventsRegistered =
            loop->register_event_handler(v->runLoop,
                                         reinterpret_cast<v3_event_handler**>(v->events),
                                         fd) == V3_OK;
    // The timer is what must run: the frame timer's redraws and the edits' sending ride on it.
    return v->timerRegistered;
}
#endif

void detach(PlugView* v) {
    stopDriving(v);
    v->editor->close();
    v->attached = false;
}

// ------------------------------------------------------------------------------- the view

bool ourPlatform(const char* type) { return type && std::strcmp(type, kPlatformType) == 0; }

v3_result V3_API isPlatformTypeSupported(void*, const char* type) {
    return ourPlatform(type) ? V3_TRUE : V3_FALSE;
}

v3_result V3_API attached(void* self, void* parent, const char* type) {
    PlugView* v = viewOf(self);
    if (!parent || !ourPlatform(type)) return V3_INVALID_ARG;
    // One window per instance: a second view of the same editor waits until the first is
    // removed, or closing either would take the other's window.
    if (v->attached || v->editor->isOpen()) return V3_FALSE;
#if !defined(_WIN32)
    // Asked before the window exists: a host without a run loop gets no window it cannot run.
    v->runLoop = findRunLoop(v);
    if (!v->runLoop) return V3_FALSE;
#endif
    try {
        if (!v->editor->open(parent)) {
            stopDriving(v);
            return V3_FALSE;
        }
        v->attached = true;
        if (!startDriving(v)) {
            detach(v);
            return V3_FALSE;
        }
    } catch (...) {
        if (v->attached)
            detach(v);
        else
            stopDriving(v);
        return V3_NOMEM;
    }
    return V3_OK;
}

v3_result V3_API removed(void* self) {
    PlugView* v = viewOf(self);
    if (!v->attached) return V3_FALSE;
    detach(v);
    return V3_OK;
}

v3_result V3_API onWheel(void*, float) { return V3_FALSE; }

// VST3's virtual key codes and modifier bits are VST 2.4's, so the key goes on as it came; the
// character is a UTF-16 unit, never negative.
v3_result keyTo(PlugView* v, bool down, std::int16_t character, std::int16_t code,
                std::int16_t modifiers) {
    if (!v->attached) return V3_FALSE;
    vst2::VstKeyCode key{static_cast<std::uint16_t>(character), static_cast<unsigned char>(code),
                         static_cast<unsigned char>(modifiers)};
    const bool taken = down ? v->editor->onKeyDown(key) : v->editor->onKeyUp(key);
    return taken ? V3_TRUE : V3_FALSE;
}

v3_result V3_API onKeyDown(void* self, std::int16_t character, std::int16_t code,
                           std::int16_t modifiers) {
    return keyTo(viewOf(self), true, character, code, modifiers);
}

v3_result V3_API onKeyUp(void* self, std::int16_t character, std::int16_t code,
                         std::int16_t modifiers) {
    return keyTo(viewOf(self), false, character, code, modifiers);
}

// The editor's own rectangle, at the origin.
v3_view_rect editorSize(PlugView* v) {
    vst2::ERect* r = nullptr;
    if (v->editor->getRect(&r) && r && r->right > r->left && r->bottom > r->top)
        return {0, 0, r->right - r->left, r->bottom - r->top};
    return {0, 0, kDefaultWidth, kDefaultHeight};
}

bool sameSize(const v3_view_rect& a, const v3_view_rect& b) {
    return static_cast<std::int64_t>(a.right) - a.left == static_cast<std::int64_t>(b.right) - b.left &&
           static_cast<std::int64_t>(a.bottom) - a.top == static_cast<std::int64_t>(b.bottom) - b.top;
}

v3_result V3_API getSize(void* self, v3_view_rect* rect) {
    if (!rect) return V3_INVALID_ARG;
    *rect = editorSize(viewOf(self));
    return V3_OK;
}

v3_result V3_API onSize(void* self, v3_view_rect* rect) {
    if (!rect) return V3_INVALID_ARG;
    return sameSize(*rect, editorSize(viewOf(self))) ? V3_OK : V3_FALSE;
}

v3_result V3_API onFocus(void*, v3_bool) { return V3_OK; }

v3_result V3_API setFrame(void* self, v3_plugin_frame** frame) {
    viewOf(self)->frame = frame;
    return V3_OK;
}

v3_result V3_API canResize(void*) { return V3_FALSE; }

// Any size asked for becomes the editor's, kept where the host put its corner.
v3_result V3_API checkSizeConstraint(void* self, v3_view_rect* rect) {
    if (!rect) return V3_INVALID_ARG;
    const v3_view_rect size = editorSize(viewOf(self));
    rect->right = rect->left + size.right;
    rect->bottom = rect->top + size.bottom;
    return V3_OK;
}

const v3_plugin_view_cpp kViewTable = {
    {queryView, addReference, release},
    {isPlatformTypeSupported, attached, removed, onWheel, onKeyDown, onKeyUp, getSize, onSize,
     onFocus, setFrame, canResize, checkSizeConstraint},
};

}  // namespace

v3_plugin_view** createEditorView(vst2::AEffEditor* editor, v3_funknown** owner) {
    if (!editor) return nullptr;
    auto* v = new (std::nothrow) PlugView;
    auto* timer = new (std::nothrow) Handler{&kTimerTable};
    auto* events = new (std::nothrow) Handler{&kEventsTable};
    if (!v || !timer || !events) {
        delete v;
        delete timer;
        delete events;
        return nullptr;
    }
    v->timer = timer;
    v->events = events;
    v->editor = editor;
    v->owner = owner;
    if (owner) (*owner)->ref(owner);
    return reinterpret_cast<v3_plugin_view**>(v);
}

v3_plugin_view** createVelmoraView(front::Front* front, v3_funknown** owner) {
    CTovek* instance = front ? front->tovek() : nullptr;
    return createEditorView(instance ? instance->getEditor() : nullptr, owner);
}
