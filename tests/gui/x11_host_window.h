// An X11 host window: a top-level window on the display DISPLAY names, read back with
// XGetImage and worked with XTest, as a user's pointer and keys would. The shared frame cases
// (tests/kit/frame_window_test.cpp) run on it, and so do the X11 frame's own.
#pragma once

// GoogleTest first: Xlib's macros (None, Bool, Status) would rewrite its declarations.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

#include "../kit/host_window.h"

class X11HostWindow : public kittest::HostWindow {
public:
    explicit X11HostWindow(Display* d);
    ~X11HostWindow() override;

    void* parent() override;
    bool child(Placement& placement) override;
    std::uint32_t shown(int x, int y) override;
    void idle(gui::CFrame& frame) override;
    void movePointer(int x, int y) override;
    void press(Button b, std::int32_t modifiers) override { click(b, modifiers, true); }
    void release(Button b, std::int32_t modifiers) override { click(b, modifiers, false); }
    void doubleClick() override;
    void wheel() override;
    std::vector<void*> absentParents() override;

    // The host closing its own window, the frame's child with it.
    void destroyHostWindow();

private:
    Window childWindow();
    void warp(Window w, int x, int y);
    void click(Button b, std::int32_t modifiers, bool down);

    Display* display;
    Window root, host = 0;
};
