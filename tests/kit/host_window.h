// The frame's window as every window system must give it: the shared frame cases in
// frame_window_test.cpp run on the window system of the program that compiles them (X11 in
// tests/gui, Win32 under wine in tests/gui_win32), through a host window of that system and its
// own means to look at the frame's window and to work the mouse in it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/kit.h"

namespace kittest {

// A host's top-level window for frames to open into, with the pointer parked outside it.
class HostWindow {
public:
    virtual ~HostWindow() = default;

    // What a host hands the editor as its parent.
    virtual void* parent() = 0;
    // The frame's child window: its place in the host's window, its size and whether it shows;
    // false when the host's window has no child.
    struct Placement {
        int x = 0, y = 0, width = 0, height = 0;
        bool shown = false;
    };
    virtual bool child(Placement& placement) = 0;
    // 0xRRGGBB of what the child window shows at (x, y).
    virtual std::uint32_t shown(int x, int y) = 0;
    // One round of the host's event loop and editor idle.
    virtual void idle(gui::CFrame& frame) = 0;
    // Rounds of it until `done` holds; false if it still does not after a generous while.
    template <class Done>
    bool idleUntil(gui::CFrame& frame, Done done) {
        for (int round = 0; round < 400; ++round) {
            idle(frame);
            if (done()) return true;
        }
        return false;
    }

    // The mouse over the child window, in its coordinates, as the window system delivers it.
    enum class Button { left, middle, right };
    virtual void movePointer(int x, int y) = 0;
    // At the pointer; `modifiers` holds kShift and kControl for the keys held with the button.
    virtual void press(Button b, std::int32_t modifiers = 0) = 0;
    virtual void release(Button b, std::int32_t modifiers = 0) = 0;
    // Two clicks of the left button in quick succession at the pointer.
    virtual void doubleClick() = 0;
    // One step of the wheel at the pointer.
    virtual void wheel() = 0;

    // Parent handles that name no window: nothing at all, and one that names no window or has
    // gone.
    virtual std::vector<void*> absentParents() = 0;
};

// The frames of the frame cases, and the one view in them, which fills part of itself in its
// colour and writes down what the mouse did.
constexpr int kFrameWidth = 100, kFrameHeight = 80;

// Fills part of itself in its colour and writes down what the mouse did.
class ProbeView : public gui::CView {
public:
    ProbeView() : CView(gui::CRect{0, 0, kFrameWidth, kFrameHeight}) {}
    void draw(gui::CDrawContext* dc) override {
        ++paints;
        dc->setFillColor(colour);
        dc->drawRect(gui::CRect{20, 10, 60, 40}, gui::kDrawFilled);
    }
    gui::CMouseEventResult onMouseDown(gui::CPoint& p, std::int32_t b) override { return record('d', p, b); }
    gui::CMouseEventResult onMouseUp(gui::CPoint& p, std::int32_t b) override { return record('u', p, b); }
    gui::CMouseEventResult onMouseMoved(gui::CPoint& p, std::int32_t b) override { return record('m', p, b); }

    struct Event {
        char kind;  // 'd'own, 'u'p, 'm'oved
        int x, y;
        std::int32_t buttons;
    };
    std::vector<Event> events;
    gui::CColor colour{255, 0, 0, 255};
    int paints = 0;

private:
    gui::CMouseEventResult record(char kind, const gui::CPoint& p, std::int32_t b) {
        events.push_back({kind, static_cast<int>(p.x), static_cast<int>(p.y), b});
        return gui::kMouseEventHandled;
    }
};

// Defined by each program that compiles the shared frame cases: a host window, or null (with
// the reason in `why`) where the program has no display to open windows on.
std::unique_ptr<HostWindow> openHostWindow(std::string& why);

}  // namespace kittest
