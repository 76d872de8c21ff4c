// The host window on Windows: a top-level window from CreateWindowEx whose HWND the plug-in
// gets as its parent, with the message loop of this thread (which also runs the editor's own
// child window). Clicks go through SendInput, as if a user moved the mouse and pressed.
#include <windows.h>

#include <string>

#include "window.h"

namespace velmora_snapshot {

namespace {

constexpr wchar_t kClassName[] = L"VelmoraSnapshotHost";
// No sizing border and no maximize box, so a user cannot drag the client area to another size.
// WS_CLIPCHILDREN keeps the black background from being painted over the editor's child window.
// WS_VISIBLE is left out, so the window stays hidden until its size has been corrected.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// Frames to wait for a button message from SendInput before posting one instead.
constexpr int kInputWaitFrames = 3;

std::string pointText(ClientPoint p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

const char* buttonName(Button b) { return b == Button::Left ? "left" : "right"; }

// Reads the thread's last error, so it must run before another Windows call can replace it. A code
// of 5 appends " (error 5)"; a code of 0 appends nothing.
std::string errorText(const char* what) {
    const DWORD code = GetLastError();
    return code ? std::string(what) + " (error " + std::to_string(code) + ")" : std::string(what);
}

class Win32Window;

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// A click is tracked across frames. press() sends it with SendInput and fills pending_, pump()
// sets seenDown_ when a button message turns up, and checkInput() either reports the arrival or
// posts the message itself after a few frames. posted_ remembers which path the press took, so
// that release() follows the same one.
class Win32Window : public HostWindow {
public:
    Win32Window(int width, int height, const std::string& title) : width_(width), height_(height) {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = windowProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = kClassName;
        // The class stays registered for the process, so a second window finds it there and goes
        // on.
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            throw Failure(errorText("cannot register the window class"));

        RECT outer{0, 0, width, height};
        // Grows the client rectangle by the frame around it. Left and top become negative, which
        // is why the outer size below is taken as a difference.
        AdjustWindowRectEx(&outer, kStyle, FALSE, 0);
        hwnd_ = CreateWindowExW(0, kClassName, wideText(title).c_str(), kStyle, 0, 0,
                                outer.right - outer.left, outer.bottom - outer.top, nullptr,
                                nullptr, instance, this);
        if (!hwnd_)
            throw Failure(errorText("cannot create the window: the window system refused (is there "
                                    "a display?)"));
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        fitClientArea();
        ShowWindow(hwnd_, SW_SHOWNORMAL);
        UpdateWindow(hwnd_);
        SetForegroundWindow(hwnd_);
        pump();
    }

    // The object pointer is cleared before DestroyWindow, so the messages sent during destruction
    // go to DefWindowProcW and not to an object that is going away.
    ~Win32Window() override {
        if (hwnd_) {
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            DestroyWindow(hwnd_);
        }
        pump();
    }

    void* nativeHandle() const override { return hwnd_; }

    void pump() override {
        MSG msg;
        // A bounded number per call: a window that never validates keeps WM_PAINT coming.
        for (int n = 0; n < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
            if (msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN) {
                // Noted before dispatch, and for descendants too, since the click normally lands
                // in the editor's child window and never passes through windowProc.
                if (hwnd_ && (msg.hwnd == hwnd_ || IsChild(hwnd_, msg.hwnd))) seenDown_ = true;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    bool closed() const override { return closed_; }

    std::string press(Button button, ClientPoint at) override {
        // The state is reset before anything is sent, so a button message left over from an
        // earlier click or tap that was already pumped does not count as this press arriving.
        pending_ = Pending{true, button, at, 0};
        posted_ = false;
        seenDown_ = false;
        POINT screen{at.x, at.y};
        ClientToScreen(hwnd_, &screen);
        SetCursorPos(screen.x, screen.y);
        if (!sendButton(button, true)) {
            pending_.active = false;
            return postButton(button, at, true, "SendInput was refused");
        }
        return {};  // checkInput() tells how it went
    }

    // A press still waiting is posted first, which sets posted_, so its release is posted after it
    // and the two stay in order. A press that arrived through SendInput is released through
    // SendInput.
    std::string release(Button button, ClientPoint at) override {
        std::string line;
        if (pending_.active && !seenDown_) {
            // Released before the wait was over: decide now, so the press is not lost.
            line = fallBack();
        }
        pending_.active = false;
        if (posted_) {
            postButton(button, at, false, nullptr);
            return line;
        }
        POINT screen{at.x, at.y};
        ClientToScreen(hwnd_, &screen);
        SetCursorPos(screen.x, screen.y);
        sendButton(button, false);
        return line;
    }

    // Posted, so both messages wait in the queue before the paint, which Windows hands out
    // only when nothing else waits: the order a quick tap arrives in.
    std::string tap(Button button, ClientPoint at) override {
        // The returned line is dropped because it describes a fallback; tap() builds its own
        // below.
        postButton(button, at, true, nullptr);
        postButton(button, at, false, nullptr);
        posted_ = false;  // a later click starts with SendInput again
        return std::string(buttonName(button)) + " tap at " + pointText(at) + ": posted " +
               (button == Button::Left ? "WM_LBUTTONDOWN and WM_LBUTTONUP"
                                       : "WM_RBUTTONDOWN and WM_RBUTTONUP") +
               " to the editor's window together";
    }

    // Relies on pump() having run earlier in the frame, so that a message already in the queue has
    // been seen before the wait is counted.
    std::string checkInput() override {
        if (!pending_.active) return {};
        if (seenDown_) {
            pending_.active = false;
            return std::string(buttonName(pending_.button)) + " click at " +
                   pointText(pending_.at) + " reached the editor through SendInput";
        }
        // With a wait of 3, the first two calls count to 1 and 2 and return nothing; the third
        // reaches 3 and posts the press.
        if (++pending_.frames < kInputWaitFrames) return {};
        pending_.active = false;
        return fallBack();
    }

    Image capture() override {
        RECT client{};
        GetClientRect(hwnd_, &client);
        // A larger client area is accepted, and the copy then takes its top left width_ × height_
        // pixels.
        if (client.right - client.left < width_ || client.bottom - client.top < height_)
            throw Failure("the window's client area is " +
                          std::to_string(client.right - client.left) + "x" +
                          std::to_string(client.bottom - client.top) + ", not " +
                          std::to_string(width_) + "x" + std::to_string(height_));
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width_;
        info.bmiHeader.biHeight = -height_;  // rows top to bottom
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        HDC source = GetDC(hwnd_);
        HDC memory = CreateCompatibleDC(source);
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bool copied = false;
        if (memory && dib && bits) {
            HGDIOBJ old = SelectObject(memory, dib);
            copied = BitBlt(memory, 0, 0, width_, height_, source, 0, 0, SRCCOPY | CAPTUREBLT);
            // GDI may batch drawing calls; the flush makes sure the copy is finished before the
            // bits are read directly.
            GdiFlush();
            // The bitmap has to be out of the memory DC before DeleteObject can delete it.
            SelectObject(memory, old);
        }
        Image image;
        if (copied) {
            image.width = width_;
            image.height = height_;
            const auto* p = static_cast<const std::uint32_t*>(bits);
            // Rows of 32-bit pixels need no padding, so the whole bitmap is one run of width_ ×
            // height_ values. Each reads as 0x00RRGGBB, the order Image wants: 0x00336699 becomes
            // 0xFF336699 below.
            image.pixels.assign(p, p + static_cast<std::size_t>(width_) * height_);
            // A 32-bit DIB leaves the top byte undefined; the screen has no transparency.
            for (std::uint32_t& px : image.pixels) px |= 0xFF000000u;
        }
        // The error text is taken before the cleanup, whose calls could change the last error; the
        // throw waits until the handles are released.
        const std::string why = copied ? std::string() : errorText("cannot copy the window's pixels");
        if (dib) DeleteObject(dib);
        if (memory) DeleteDC(memory);
        ReleaseDC(hwnd_, source);
        if (!copied) throw Failure(why);
        return image;
    }

    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        case WM_CLOSE: closed_ = true; return 0;  // destroyed by us, after the editor closes
        case WM_DESTROY: closed_ = true; return 0;
        default: return DefWindowProcW(hwnd_, message, wParam, lParam);
        }
    }

    HWND hwnd() const { return hwnd_; }
    void setHwnd(HWND h) { hwnd_ = h; }

private:
    // The one press whose arrival is still open; frames counts the checkInput() calls since it was
    // sent.
    struct Pending {
        bool active = false;
        Button button = Button::Left;
        ClientPoint at;
        int frames = 0;
    };

    // Some window systems (wine without a window manager) lay the frame out differently from
    // what AdjustWindowRectEx predicts: correct by what the client area really is.
    void fitClientArea() {
        // Adds the shortfall to the outer size: if 800 was wanted and the client is 790 inside an
        // outer width of 806, the new outer width is 816. This is done once; capture() checks the
        // client size again.
        RECT client{}, outer{};
        GetClientRect(hwnd_, &client);
        GetWindowRect(hwnd_, &outer);
        const int dw = width_ - (client.right - client.left);
        const int dh = height_ - (client.bottom - client.top);
        if (dw == 0 && dh == 0) return;
        SetWindowPos(hwnd_, nullptr, 0, 0, outer.right - outer.left + dw,
                     outer.bottom - outer.top + dh, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // The event carries no position, so the cursor must already be at the point. A result of 1
    // means the event was queued for input, not that the editor got it, hence the wait in
    // checkInput().
    bool sendButton(Button button, bool down) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = button == Button::Left ? (down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP)
                                                  : (down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP);
        return SendInput(1, &input, sizeof input) == 1;
    }

    std::string fallBack() {
        return postButton(pending_.button, pending_.at, true,
                          "SendInput did not reach the editor's window");
    }

    // The deepest visible window of ours under a client point, and the point in its
    // coordinates.
    HWND windowAt(ClientPoint at, POINT& local) {
        HWND target = hwnd_;
        local = POINT{at.x, at.y};
        // Goes down one level per turn, moving the point into the child's coordinates: 100,50 over
        // a child placed at 0,20 becomes 100,30. It stops when the answer is the window itself or
        // null, and after 32 levels at the latest.
        for (int depth = 0; depth < 32; ++depth) {
            HWND child = ChildWindowFromPointEx(target, local, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED);
            if (!child || child == target) break;
            MapWindowPoints(target, child, &local, 1);
            target = child;
        }
        return target;
    }

    std::string postButton(Button button, ClientPoint at, bool down, const char* why) {
        POINT local{};
        HWND target = windowAt(at, local);
        if (target == hwnd_) {
            // No child lies under the point, so the topmost direct child gets the message, with
            // the point in its coordinates even if that is outside it. Without any child the
            // message goes to the host window, and the line says so.
            if (HWND child = GetWindow(hwnd_, GW_CHILD)) {
                local = POINT{at.x, at.y};
                MapWindowPoints(hwnd_, child, &local, 1);
                target = child;
            }
        }
        const LPARAM where = MAKELPARAM(local.x, local.y);
        UINT message = 0;
        WPARAM keys = 0;
        if (button == Button::Left) {
            message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            // The key state tells which buttons are down after the event, so a release carries
            // none.
            keys = down ? MK_LBUTTON : 0;
        } else {
            message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            keys = down ? MK_RBUTTON : 0;
        }
        PostMessageW(target, message, keys, where);
        // A release leaves posted_ alone and has nothing to report; only a posted press sets it.
        if (!down) return {};
        posted_ = true;
        std::string line = std::string(buttonName(button)) + " click at " + pointText(at) + ": " +
                           (why ? why : "") + "; posted " +
                           (button == Button::Left ? "WM_LBUTTONDOWN/UP" : "WM_RBUTTONDOWN/UP") +
                           " to the editor's window instead";
        if (target == hwnd_) line += " (note: the editor has no window of its own there)";
        return line;
    }

    int width_, height_;
    HWND hwnd_ = nullptr;
    bool closed_ = false;
    bool seenDown_ = false;
    bool posted_ = false;
    Pending pending_;
};

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        // Messages come before CreateWindowEx returns; the object is known from here on.
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        // CreateWindowExW has not returned yet, so hwnd_ is still null here, while handle() passes
        // it to DefWindowProcW. Messages earlier than WM_NCCREATE find no object and take the
        // default path at the end.
        self->setHwnd(hwnd);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && self->hwnd() == hwnd) return self->handle(message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

void prepareWindowSystem() {}

std::unique_ptr<HostWindow> openHostWindow(int width, int height, const std::string& title) {
    return std::make_unique<Win32Window>(width, height, title);
}

std::wstring wideText(const std::string& text) {
    // With a length of -1 the count includes the terminating null: "abc" gives 4, the buffer holds
    // 4, and the last resize leaves 3. A failed conversion gives an empty string.
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &out[0], n);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

}  // namespace velmora_snapshot
