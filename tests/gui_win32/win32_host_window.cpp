/*
 * Works the frame's child window inside one host window with cursor moves, sent input and posted
 * messages. Pointer moves, clicks and wheel turns go through act(), which dispatches messages
 * until a counter shows that a mouse message was taken. A hook on the thread's queue keeps that
 * counter, and it is installed only while a Win32HostWindow exists. The host window is static and
 * outlives these objects.
 */
#include "win32_host_window.h"

#include "../kit/surface.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Mouse messages this thread has taken from its queue.
int mouseMessagesTaken = 0;
LRESULT CALLBACK countMouseMessages(int code, WPARAM wParam, LPARAM lParam) {
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    // Only removals count, since a message that is merely peeked at stays queued and would be
    // counted again. The range includes the wheel messages, so act() can wait for those too.
    if (code == HC_ACTION && wParam == PM_REMOVE && msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST)
        ++mouseMessagesTaken;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void key(WORD vk, bool down) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &in, sizeof in);
}

}  // namespace

Win32HostWindow::Win32HostWindow() {
    hook = SetWindowsHookExW(WH_GETMESSAGE, countMouseMessages, nullptr, GetCurrentThreadId());
    // Parking may itself queue a mouse move; the pump takes it now, so it cannot end the wait of a
    // test's first action.
    park();
    pump();
}

Win32HostWindow::~Win32HostWindow() {
    pump();
    park();
    if (hook) UnhookWindowsHookEx(hook);
}

// The window is made on the first call. If that fails, the null handle is kept and later calls do
// not try again.
HWND Win32HostWindow::window() {
    static HWND host = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = L"VelmoraTestHost";
        RegisterClassW(&wc);
        return CreateWindowExW(0, L"VelmoraTestHost", L"host", WS_POPUP | WS_VISIBLE, 0, 0, 200, 150, nullptr,
                               nullptr, wc.hInstance, nullptr);
    }();
    return host;
}

// With several children this gives the first in Z order.
HWND Win32HostWindow::childWindow() { return FindWindowExW(window(), nullptr, nullptr, nullptr); }

void Win32HostWindow::pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool Win32HostWindow::child(Placement& placement) {
    const HWND c = childWindow();
    if (!c) return false;
    RECT r{};
    GetWindowRect(c, &r);
    // The rectangle is converted as two points, from screen coordinates to the host's client area.
    MapWindowPoints(HWND_DESKTOP, window(), reinterpret_cast<POINT*>(&r), 2);
    placement = {static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left),
                 static_cast<int>(r.bottom - r.top), IsWindowVisible(c) != FALSE};
    return true;
}

std::uint32_t Win32HostWindow::shown(int x, int y) {
    const HWND c = childWindow();
    // This value has its top byte set, so it differs from any 24-bit colour.
    if (!c) return ~0u;
    HDC dc = GetDC(c);
    const COLORREF p = GetPixel(dc, x, y);
    ReleaseDC(c, dc);
    return kittest::rgbOf(GetRValue(p), GetGValue(p), GetBValue(p));
}

void Win32HostWindow::idle(gui::CFrame& frame) {
    pump();
    frame.idle();
    Sleep(5);
}

// Runs `action` and dispatches messages until the mouse message it causes has been taken, or a
// generous while has passed.
template <class Action>
void Win32HostWindow::act(Action action) {
    const int before = mouseMessagesTaken;
    action();
    // The rounds sleep 5 ms each, so an action that brings no mouse message holds the test for at
    // least 1.5 seconds and then returns without an error.
    for (int round = 0; round < 300 && mouseMessagesTaken == before; ++round) {
        pump();
        if (mouseMessagesTaken == before) Sleep(5);
    }
    pump();
}

void Win32HostWindow::movePointer(int x, int y) {
    POINT p{x, y};
    ClientToScreen(childWindow(), &p);
    act([&] { SetCursorPos(p.x, p.y); });
}

void Win32HostWindow::doubleClick() {
    for (int i = 0; i < 2; ++i) {
        // The system itself turns the second press into a double click, provided it follows
        // closely enough and the window's class has CS_DBLCLKS.
        press(Button::left, 0);
        release(Button::left, 0);
    }
}

// To the frame's window itself: the system sends the wheel to the window with the focus.
void Win32HostWindow::wheel() {
    // Wheel messages carry screen coordinates, unlike button and move messages, so the cursor
    // position is passed on unconverted.
    POINT p{};
    GetCursorPos(&p);
    act([&] { PostMessageW(childWindow(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(p.x, p.y)); });
}

void Win32HostWindow::post(UINT message, WPARAM wParam, int x, int y) {
    // Coordinates are packed as signed 16-bit halves: x = -5, y = 40 gives 0x0028FFFB. The message
    // should be a mouse message, as act() waits for one.
    act([&] {
        PostMessageW(childWindow(), message, wParam,
                     MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(x)), static_cast<WORD>(static_cast<SHORT>(y))));
    });
}

// The modifier keys go down before the button and up after it, so the button's message has them.
void Win32HostWindow::click(Button b, std::int32_t modifiers, bool down) {
    const WORD keys[] = {VK_SHIFT, VK_CONTROL};
    const std::int32_t bits[] = {gui::kShift, gui::kControl};
    for (int i = 0; i < 2; ++i)
        if (modifiers & bits[i]) key(keys[i], true);
    INPUT in{};
    in.type = INPUT_MOUSE;
    if (b == Button::left) in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    if (b == Button::middle) in.mi.dwFlags = down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
    if (b == Button::right) in.mi.dwFlags = down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
    // The wait ends once the button's message has been taken, and only then are the modifiers let
    // go.
    act([&] { SendInput(1, &in, sizeof in); });
    for (int i = 0; i < 2; ++i)
        if (modifiers & bits[i]) key(keys[i], false);
    pump();
}

std::unique_ptr<kittest::HostWindow> kittest::openHostWindow(std::string& why) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        why = "no display (run scripts/wine-gui-tests.sh)";
        return nullptr;
    }
    // This call creates the window if it does not exist yet, so a failure is reported here and not
    // in the middle of a test.
    if (!Win32HostWindow::window()) {
        why = "the host's window does not open";
        return nullptr;
    }
    return std::make_unique<Win32HostWindow>();
}
