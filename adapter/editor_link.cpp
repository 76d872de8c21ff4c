// The adapter's side of what the editor asks of it (editor/editor_services.h).
#include "editor/editor_services.h"

#include "tovek.h"

vst2::AudioEffect* TovekGetAudioEffect(CTovek* a) { return a; }

gui::CDrawContext* TovekGetDrawContext(CTovek* a) { return a ? a->drawContext : nullptr; }

std::vector<gui::CFontDesc*>* TovekGetFontCache(CTovek* a) { return a ? &a->fontCache : nullptr; }

int TovekDrawView(CTovek* a, gui::CDrawContext* context, double width, double height) {
    if (!a || !a->callbacks.draw || !context) return 0;
    // A paint reads what the audio hooks write, but must not meet a resume rebuilding it.
    quenra::SharedSection share(a->lock);
    // The draw entry takes no context argument, so drawing code fetches it through
    // TovekGetDrawContext. It is set just before the call and cleared right after, or a later
    // caller would get the pointer of a finished paint.
    a->drawContext = context;
    a->callbacks.draw(a, width, height);
    a->drawContext = nullptr;
    return 1;
}

// Answers 1 when the entry ran; a missing adapter or entry gives 0 before the lock is touched.
int TovekRunFrameTimer(CTovek* a) {
    if (!a || !a->callbacks.frameTimer) return 0;
    quenra::SharedSection share(a->lock);
    a->callbacks.frameTimer(a);
    return 1;
}

namespace {

using MouseEntry = void (*TTovekCallbacks::*)(CTovek*, double, double, std::int32_t);

// The entry is a pointer to a table member, so one body serves press, release and move. Unlike the
// paint and the timer, this takes no instance lock.
int callMouse(CTovek* a, MouseEntry entry, double x, double y, std::int32_t buttons) {
    if (!a || !(a->callbacks.*entry)) return 0;
    (a->callbacks.*entry)(a, x, y, buttons);
    return 1;
}

using KeyEntry = void (*TTovekCallbacks::*)(CTovek*, vst2::VstKeyCode);

// The adapter's own table leaves both key entries null, so with it a key answers 0 and nothing
// runs.
int callKey(CTovek* a, KeyEntry entry, const vst2::VstKeyCode& key) {
    if (!a || !(a->callbacks.*entry)) return 0;
    (a->callbacks.*entry)(a, key);
    return 1;
}

}  // namespace

int TovekMouseDown(CTovek* a, double x, double y, std::int32_t buttons) {
    return callMouse(a, &TTovekCallbacks::mouseDown, x, y, buttons);
}

int TovekMouseUp(CTovek* a, double x, double y, std::int32_t buttons) {
    return callMouse(a, &TTovekCallbacks::mouseUp, x, y, buttons);
}

int TovekMouseMoved(CTovek* a, double x, double y, std::int32_t buttons) {
    return callMouse(a, &TTovekCallbacks::mouseMoved, x, y, buttons);
}

int TovekKeyDown(CTovek* a, const vst2::VstKeyCode& key) {
    return callKey(a, &TTovekCallbacks::keyDown, key);
}

int TovekKeyUp(CTovek* a, const vst2::VstKeyCode& key) {
    return callKey(a, &TTovekCallbacks::keyUp, key);
}

// Answers 1 even when nothing was waiting; 0 means only that there is no adapter.
int TovekSendEditorEdits(CTovek* a, bool finish) {
    if (!a) return 0;
    a->sendEditorEdits(finish);
    return 1;
}
