// The editor the host opens: one frame holding one view that covers it. Neither draws
// anything itself; paints and mouse events go through the adapter's callback table to the
// runtime object, and the editor's idle drives the runtime's frame timer.
#pragma once

#include <cstdint>

#include "platform/gui/kit.h"
#include "platform/gui_vst2/aeffguieditor.h"

class CTovek;

class CTovekView : public gui::CView {
public:
    CTovekView(const gui::CRect& size, CTovek* adapter);

    void draw(gui::CDrawContext* context) override;
    gui::CMouseEventResult onMouseDown(gui::CPoint& where, std::int32_t buttons) override;
    gui::CMouseEventResult onMouseUp(gui::CPoint& where, std::int32_t buttons) override;
    gui::CMouseEventResult onMouseMoved(gui::CPoint& where, std::int32_t buttons) override;
    std::int32_t onKeyDown(gui::CKeyCode& key) override;
    std::int32_t onKeyUp(gui::CKeyCode& key) override;

    CTovek* adapter;
    double left, top, right, bottom;
};

class CTovekEditor : public gui::AEffGUIEditor {
public:
    CTovekEditor(CTovek* adapter, std::int32_t width, std::int32_t height);
    ~CTovekEditor() override;

    // False when no window could be made in the host's (no display, no parent window).
    bool open(void* parent) override;
    void close() override;
    void idle() override;

    CTovekView* getView() const { return view; }

    CTovek* adapter;
    CTovekView* view = nullptr;
    std::int32_t width;
    std::int32_t height;

private:
    void closeWindow();
};
