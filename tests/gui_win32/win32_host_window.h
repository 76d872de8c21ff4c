// A Win32 host window: a top-level window (under wine, on Xvfb), read back from the screen and
// worked with real input, as a user's pointer and keys would: SetCursorPos and SendInput, with
// each action's messages dispatched before the next. The shared frame cases
// (tests/kit/frame_window_test.cpp) run on it, and so do the Win32 frame's own.
#pragma once

#include <windows.h>

#include <vector>

#include "../kit/host_window.h"

class Win32HostWindow : public kittest::HostWindow {
public:
    Win32HostWindow();
    ~Win32HostWindow() override;

    // One window for every test: wine takes a while to let one go without a window manager.
    static HWND window();
    // The frame's child window, or null.
    static HWND childWindow();
    // Dispatches what the thread's queue holds.
    static void pump();

    void* parent() override { return window(); }
    bool child(Placement& placement) override;
    std::uint32_t shown(int x, int y) override;
    void idle(gui::CFrame& frame) override;
    void movePointer(int x, int y) override;
    void press(Button b, std::int32_t modifiers) override { click(b, modifiers, true); }
    void release(Button b, std::int32_t modifiers) override { click(b, modifiers, false); }
    void doubleClick() override;
    void wheel() override;
    std::vector<void*> absentParents() override { return {nullptr, reinterpret_cast<void*>(0x12345678)}; }

    // Posts a message to the frame's window and dispatches it: input no real device makes.
    void post(UINT message, WPARAM wParam, int x, int y);

private:
    // Keeps the pointer away, so that no move of its own mixes with a test's.
    static void park() { SetCursorPos(600, 450); }
    template <class Action>
    void act(Action action);
    void click(Button b, std::int32_t modifiers, bool down);

    HHOOK hook = nullptr;
};
