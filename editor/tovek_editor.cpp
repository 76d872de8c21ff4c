#include "tovek_editor.h"

#include "editor_services.h"

CTovekView::CTovekView(const gui::CRect& size, CTovek* owner)
    : gui::CView(size),
      adapter(owner),
      left(size.left),
      top(size.top),
      right(size.right),
      bottom(size.bottom) {}

void CTovekView::draw(gui::CDrawContext* context) {
    TovekDrawView(adapter, context, right - left, bottom - top);
}

gui::CMouseEventResult CTovekView::onMouseDown(gui::CPoint& where, std::int32_t buttons) {
    TovekMouseDown(adapter, where.x, where.y, buttons);
    return gui::kMouseEventHandled;
}

gui::CMouseEventResult CTovekView::onMouseUp(gui::CPoint& where, std::int32_t buttons) {
    TovekMouseUp(adapter, where.x, where.y, buttons);
    return gui::kMouseEventHandled;
}

gui::CMouseEventResult CTovekView::onMouseMoved(gui::CPoint& where, std::int32_t buttons) {
    TovekMouseMoved(adapter, where.x, where.y, buttons);
    return gui::kMouseEventHandled;
}

std::int32_t CTovekView::onKeyDown(gui::CKeyCode& key) {
    TovekKeyDown(adapter, gui::vstKeyCode(key));
    return 1;
}

std::int32_t CTovekView::onKeyUp(gui::CKeyCode& key) {
    TovekKeyUp(adapter, gui::vstKeyCode(key));
    return 1;
}

CTovekEditor::CTovekEditor(CTovek* owner, std::int32_t w, std::int32_t h)
    : gui::AEffGUIEditor(TovekGetAudioEffect(owner)), adapter(owner), width(w), height(h) {
    rect.top = 0;
    rect.left = 0;
    rect.bottom = static_cast<vst2::VstInt16>(h);
    rect.right = static_cast<vst2::VstInt16>(w);
}

// The adapter is mid-destruction by now (its base deletes the editor): only the window goes.
CTovekEditor::~CTovekEditor() { closeWindow(); }

bool CTovekEditor::open(void* parent) {
    // Hosts open and close in pairs; a second open replaces the first window cleanly.
    if (frame) close();
    gui::AEffGUIEditor::open(parent);
    const gui::CRect size{0, 0, static_cast<double>(width), static_cast<double>(height)};
    frame = new gui::CFrame(size, parent, this);
    if (!frame->isOpen()) {
        frame->forget();
        frame = nullptr;
        return false;
    }
    view = new CTovekView(size, adapter);
    frame->addView(view);
    return true;
}

void CTovekEditor::close() {
    closeWindow();
    // No paint can see the release of a press under way any more: its edits end here.
    TovekSendEditorEdits(adapter, true);
}

void CTovekEditor::closeWindow() {
    if (frame) frame->forget();
    frame = nullptr;
    view = nullptr;
    gui::AEffGUIEditor::close();
}

void CTovekEditor::idle() {
    if (view && frame) TovekRunFrameTimer(adapter);
    gui::AEffGUIEditor::idle();
    // Past every paint (the X11 frame paints in its idle, a Windows window before this call)
    // and outside the lock: what the paints queued reaches the host.
    TovekSendEditorEdits(adapter, false);
}
