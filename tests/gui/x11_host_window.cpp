/*
 * Plays the host application for a frame on a real X server. It owns a display connection and a
 * parent window, sends pointer, button and key events through XTest, and reads back what the
 * frame's window shows. openHostWindow checks the display and the extension before it builds the
 * host. The frame's window is looked up afresh as a child of the host window, and input calls end
 * in XSync, so the server has handled them before the frame next idles.
 */
#include "x11_host_window.h"

#include <unistd.h>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

void* asParent(Window w) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(w)); }

}  // namespace

// Takes over the connection, which the destructor closes.
X11HostWindow::X11HostWindow(Display* d) : display(d), root(DefaultRootWindow(d)) {
    host = XCreateSimpleWindow(display, root, 0, 0, 200, 150, 0, 0, 0);
    XMapWindow(display, host);
    warp(root, 190, 140);
}

X11HostWindow::~X11HostWindow() {
    // host is 0 once destroyHostWindow has run, so the window is not destroyed a second time.
    if (host) XDestroyWindow(display, host);
    XCloseDisplay(display);
}

void* X11HostWindow::parent() { return asParent(host); }

bool X11HostWindow::child(Placement& placement) {
    const Window w = childWindow();
    XWindowAttributes a;
    // With no host or no child, placement is left as it was.
    if (!w || !XGetWindowAttributes(display, w, &a)) return false;
    placement = {a.x, a.y, a.width, a.height, a.map_state == IsViewable};
    return true;
}

std::uint32_t X11HostWindow::shown(int x, int y) {
    const Window w = childWindow();
    XImage* image = w ? XGetImage(display, w, x, y, 1, 1, AllPlanes, ZPixmap) : nullptr;
    // A real pixel is masked to 24 bits, so this value cannot be mistaken for a colour.
    if (!image) return ~0u;
    const auto p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return p;
}

void X11HostWindow::idle(gui::CFrame& frame) {
    // The server first carries out what this connection has asked for, so the resulting events can
    // reach the frame. The sleep of 5 ms paces callers that poll in a loop.
    XSync(display, False);
    frame.idle();
    usleep(5000);
}

void X11HostWindow::movePointer(int x, int y) { warp(childWindow(), x, y); }

void X11HostWindow::doubleClick() {
    for (int i = 0; i < 2; ++i) {
        press(Button::left, 0);
        release(Button::left, 0);
    }
}

void X11HostWindow::wheel() {
    XTestFakeButtonEvent(display, 4, True, 0);
    XTestFakeButtonEvent(display, 4, False, 0);
    XSync(display, False);
}

std::vector<void*> X11HostWindow::absentParents() {
    // The second parent is an id that did name a window. The sync makes sure the server has
    // destroyed it before a caller uses the id.
    const Window gone = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, gone);
    XSync(display, False);
    return {asParent(0), asParent(gone)};
}

void X11HostWindow::destroyHostWindow() {
    XDestroyWindow(display, host);
    // Zero tells childWindow and the destructor that the window is gone.
    host = 0;
    XSync(display, False);
}

Window X11HostWindow::childWindow() {
    Window rootReturn, parentReturn, *children = nullptr, found = 0;
    unsigned count = 0;
    if (host && XQueryTree(display, host, &rootReturn, &parentReturn, &children, &count) && count) found = children[0];
    // Xlib allocates the list, so it is freed here after the first child's id has been copied out.
    if (children) XFree(children);
    return found;
}

// The pointer to (x, y) of window w, in root coordinates as XTest wants them.
void X11HostWindow::warp(Window w, int x, int y) {
    int rootX = x, rootY = y;
    Window unused;
    // Without a window the coordinates pass through as root coordinates.
    if (w) XTranslateCoordinates(display, w, root, x, y, &rootX, &rootY, &unused);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, 0);
    XSync(display, False);
}

// The modifier keys go down before the button and up after it, so the button's event has them.
void X11HostWindow::click(Button b, std::int32_t modifiers, bool down) {
    // X numbers the buttons left 1, middle 2, right 3.
    const unsigned button = b == Button::left ? 1 : b == Button::middle ? 2 : 3;
    const KeySym keys[] = {XK_Shift_L, XK_Control_L};
    const std::int32_t bits[] = {gui::kShift, gui::kControl};
    for (int i = 0; i < 2; ++i)
        if (modifiers & bits[i]) XTestFakeKeyEvent(display, XKeysymToKeycode(display, keys[i]), True, 0);
    XTestFakeButtonEvent(display, button, down ? True : False, 0);
    for (int i = 0; i < 2; ++i)
        if (modifiers & bits[i]) XTestFakeKeyEvent(display, XKeysymToKeycode(display, keys[i]), False, 0);
    XSync(display, False);
}

std::unique_ptr<kittest::HostWindow> kittest::openHostWindow(std::string& why) {
    if (!std::getenv("DISPLAY")) {
        why = "no X display";
        return nullptr;
    }
    Display* display = XOpenDisplay(nullptr);
    int event, error, major, minor;
    // The null test must come first, as the query needs an open display. On failure no host object
    // exists to close the connection, so it is closed here.
    if (!display || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        why = display ? "the X server has no XTest" : "the X display does not open";
        if (display) XCloseDisplay(display);
        return nullptr;
    }
    return std::make_unique<X11HostWindow>(display);
}
