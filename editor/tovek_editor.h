// The editor object the adapter hands to the host: it reports the panel's size. Drawing into
// the host's window comes with the GUI kit; until then opening reports failure, so a host
// falls back to its own parameter view instead of showing an empty window.
#pragma once

#include "platform/vst2/audioeffect.h"

class CTovek;

class CTovekEditor : public vst2::AEffEditor {
public:
    CTovekEditor(CTovek* adapter, int width, int height);

    bool getRect(vst2::ERect** rect) override;
    bool open(void* parentWindow) override;
    void close() override;
    bool isOpen() const override { return false; }

    int width() const { return rect.right; }
    int height() const { return rect.bottom; }
    // Asks the open view to repaint; false while nothing is shown.
    bool invalidate() { return false; }

private:
    CTovek* adapter;
    vst2::ERect rect;
};
