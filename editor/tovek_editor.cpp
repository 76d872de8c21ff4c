#include "tovek_editor.h"

CTovekEditor::CTovekEditor(CTovek* owner, int width, int height)
    : adapter(owner),
      rect{0, 0, static_cast<vst2::VstInt16>(height), static_cast<vst2::VstInt16>(width)} {}

bool CTovekEditor::getRect(vst2::ERect** out) {
    *out = &rect;
    return true;
}

bool CTovekEditor::open(void*) { return false; }

void CTovekEditor::close() {}
