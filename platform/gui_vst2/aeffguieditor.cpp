/*
 * Ties the editor's lifetime to the effect it registers with, to the frame it gives up at the end
 * and, on Windows, to OLE. In between, open and close only record the host's window, and idle
 * passes to the frame.
 */
#include "aeffguieditor.h"

#ifdef _WIN32
#include <objbase.h>
#include <ole2.h>
#endif

namespace gui {

AEffGUIEditor::AEffGUIEditor(vst2::AudioEffect* owner) : effect(owner) {
#ifdef _WIN32
    HRESULT hr = OleInitialize(nullptr);
    // S_FALSE, meaning OLE was already initialised on this thread, also counts as success and
    // needs its own OleUninitialize.
    oleReady = SUCCEEDED(hr);
#endif
    if (effect) effect->setEditor(this);
}

AEffGUIEditor::~AEffGUIEditor() {
    // The frame goes before OLE is shut down below, so its teardown still runs with OLE
    // initialised.
    if (frame) frame->forget();
    frame = nullptr;
#ifdef _WIN32
    if (oleReady) OleUninitialize();
#endif
}

bool AEffGUIEditor::getRect(vst2::ERect** r) {
    if (!r) return false;
    *r = &rect;
    return true;
}

bool AEffGUIEditor::open(void* parent) {
    systemWindow = parent;
    return true;
}

void AEffGUIEditor::close() { systemWindow = nullptr; }

void AEffGUIEditor::idle() {
    if (frame) frame->idle();
}

}  // namespace gui
