// The frame's window on Windows: a child of the host's window, painted through GDI+ into a
// memory bitmap and blitted, its mouse messages turned into the frame's calls.
#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "gdiplus_context.h"
#include "platform/gui/kit.h"

namespace gui {
namespace {

// The module this code is linked into (the plug-in DLL, or a test program), found from an
// address inside it: it needs no load notification and is right in either.
HINSTANCE thisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&thisModule), &module);
    return module;
}

LRESULT CALLBACK frameProc(HWND, UINT, WPARAM, LPARAM);

// One window class per loaded copy of the module: two copies of the plug-in (or two hosts'
// wrappers) each register their own name, so neither runs the other's window procedure.
std::mutex classLock;
int classUsers = 0;
wchar_t className[64] = {};

bool acquireClass(HINSTANCE module) {
    std::lock_guard<std::mutex> hold(classLock);
    if (classUsers == 0) {
        std::swprintf(className, sizeof className / sizeof className[0], L"VelmoraFrame%p",
                      static_cast<void*>(module));
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = frameProc;
        wc.hInstance = module;
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.lpszClassName = className;
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    }
    ++classUsers;
    return true;
}

void releaseClass(HINSTANCE module) {
    std::lock_guard<std::mutex> hold(classLock);
    if (classUsers <= 0) return;
    if (--classUsers == 0) UnregisterClassW(className, module);
}

// Kit button bits from a mouse message's key state (MK_*) and the Alt key, which the message
// does not carry.
std::int32_t buttonsOf(WPARAM wParam) {
    WORD keys = GET_KEYSTATE_WPARAM(wParam);
    std::int32_t b = 0;
    if (keys & MK_LBUTTON) b |= kLButton;
    if (keys & MK_MBUTTON) b |= kMButton;
    if (keys & MK_RBUTTON) b |= kRButton;
    if (keys & MK_SHIFT) b |= kShift;
    if (keys & MK_CONTROL) b |= kControl;
    if (keys & MK_XBUTTON1) b |= kButton4;
    if (keys & MK_XBUTTON2) b |= kButton5;
    if (GetKeyState(VK_MENU) < 0) b |= kAlt;
    return b;
}

CPoint pointOf(LPARAM lParam) {
    return {static_cast<double>(GET_X_LPARAM(lParam)), static_cast<double>(GET_Y_LPARAM(lParam))};
}

class Win32Frame : public CFrameBackend {
public:
    Win32Frame(CFrame& owner, HWND parent);
    ~Win32Frame() override;

    bool valid() const override { return window != nullptr; }
    void invalidate(const CRect& r) override;
    void idle() override {}

    LRESULT handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void paintInto(HDC target, const RECT& dirty);
    bool ensureBuffer(int width, int height);
    void freeBuffer();

    CFrame& frame;
    HINSTANCE module = nullptr;
    HWND window = nullptr;
    bool haveClass = false;
    gdiplus::Session session;
    bool tracking = false;  // a leave notification is pending: the pointer is inside

    // The double buffer: a memory DC with a DIB section of the window's size.
    HDC bufferDC = nullptr;
    HBITMAP buffer = nullptr;
    HGDIOBJ previous = nullptr;
    int bufferW = 0, bufferH = 0;
};

Win32Frame::Win32Frame(CFrame& owner, HWND parent) : frame(owner) {
    if (!parent || !IsWindow(parent)) return;
    module = thisModule();
    if (!acquireClass(module)) return;
    haveClass = true;
    const CRect& size = frame.getViewSize();
    auto extent = [](double v) {
        if (!(v > 0)) return 0;
        return static_cast<int>(std::min(v, 32767.0));
    };
    window =
        CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                        extent(size.width()), extent(size.height()), parent, nullptr, module, this);
}

Win32Frame::~Win32Frame() {
    if (window) {
        // Messages sent while the window goes (capture changes, destroy) must not reach a
        // frame that is being torn down.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        if (GetCapture() == window) ReleaseCapture();
        DestroyWindow(window);
        window = nullptr;
    }
    freeBuffer();
    if (haveClass) releaseClass(module);
}

void Win32Frame::invalidate(const CRect& r) {
    if (!window || r.empty()) return;
    auto edge = [](double v, bool up) {
        if (!(v == v)) return 0L;
        v = std::min(32767.0, std::max(-32768.0, up ? std::ceil(v) : std::floor(v)));
        return static_cast<LONG>(v);
    };
    RECT rc{edge(r.left, false), edge(r.top, false), edge(r.right, true), edge(r.bottom, true)};
    InvalidateRect(window, &rc, TRUE);
}

bool Win32Frame::ensureBuffer(int width, int height) {
    if (bufferDC && width <= bufferW && height <= bufferH) return true;
    freeBuffer();
    HDC screen = GetDC(window);
    bufferDC = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    buffer =
        bufferDC ? CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    ReleaseDC(window, screen);
    if (!buffer) {
        freeBuffer();
        return false;
    }
    previous = SelectObject(bufferDC, buffer);
    bufferW = width;
    bufferH = height;
    return true;
}

void Win32Frame::freeBuffer() {
    if (bufferDC && previous) SelectObject(bufferDC, previous);
    if (buffer) DeleteObject(buffer);
    if (bufferDC) DeleteDC(bufferDC);
    bufferDC = nullptr;
    buffer = nullptr;
    previous = nullptr;
    bufferW = bufferH = 0;
}

// Draws the dirty part into the buffer, then copies just that part out: the window never shows
// a half-drawn state.
void Win32Frame::paintInto(HDC target, const RECT& dirty) {
    if (dirty.right <= dirty.left || dirty.bottom <= dirty.top || !session.ok()) return;
    RECT client{};
    GetClientRect(window, &client);
    if (client.right <= 0 || client.bottom <= 0) return;
    if (!ensureBuffer(client.right, client.bottom)) return;
    void* graphics = gdiplus::graphicsForDC(bufferDC);
    if (!graphics) return;
    {
        GdiplusDrawContext context(graphics);
        frame.paint(context,
                    CRect{static_cast<double>(dirty.left), static_cast<double>(dirty.top),
                          static_cast<double>(dirty.right), static_cast<double>(dirty.bottom)});
    }
    gdiplus::deleteGraphics(graphics);
    GdiFlush();
    BitBlt(target, dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top,
           bufferDC, dirty.left, dirty.top, SRCCOPY);
}

LRESULT Win32Frame::handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            if (dc) paintInto(dc, ps.rcPaint);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_PRINTCLIENT: {
            RECT client{};
            GetClientRect(hwnd, &client);
            if (wParam) paintInto(reinterpret_cast<HDC>(wParam), client);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;  // every paint fills its whole area itself

        case WM_LBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_XBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
        case WM_XBUTTONDBLCLK: {
            std::int32_t buttons = buttonsOf(wParam);
            if (message == WM_LBUTTONDBLCLK || message == WM_MBUTTONDBLCLK ||
                message == WM_RBUTTONDBLCLK || message == WM_XBUTTONDBLCLK)
                buttons |= kDoubleClick;
            // The view may close the editor from its handler; only the handle is used after.
            if (frame.mouseDown(pointOf(lParam), buttons) == kMouseEventHandled) SetCapture(hwnd);
            return message == WM_XBUTTONDOWN || message == WM_XBUTTONDBLCLK ? TRUE : 0;
        }
        case WM_LBUTTONUP:
        case WM_MBUTTONUP:
        case WM_RBUTTONUP:
        case WM_XBUTTONUP: {
            if (GetCapture() == hwnd) ReleaseCapture();
            // A drag that ends outside has left the window; the next move in enters it anew.
            RECT client{};
            GetClientRect(hwnd, &client);
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (!PtInRect(&client, p)) tracking = false;
            frame.mouseUp(pointOf(lParam), buttonsOf(wParam));
            return message == WM_XBUTTONUP ? TRUE : 0;
        }
        case WM_MOUSEMOVE: {
            if (!tracking) {
                TRACKMOUSEEVENT track{};
                track.cbSize = sizeof track;
                track.dwFlags = TME_LEAVE;
                track.hwndTrack = hwnd;
                tracking = TrackMouseEvent(&track) != FALSE;
                // The move that brings the pointer in is not passed on; a drag that comes back
                // in keeps reporting every position.
                if (GetCapture() != hwnd) return 0;
            }
            frame.mouseMoved(pointOf(lParam), buttonsOf(wParam));
            return 0;
        }
        case WM_MOUSELEAVE:
            tracking = false;
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

LRESULT CALLBACK frameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create ? create->lpCreateParams : nullptr));
    }
    auto* self = reinterpret_cast<Win32Frame*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
    return self->handle(hwnd, message, wParam, lParam);
}

}  // namespace

std::unique_ptr<CFrameBackend> createFrameBackend(CFrame& frame, void* parent) {
    return std::make_unique<Win32Frame>(frame, static_cast<HWND>(parent));
}

}  // namespace gui
