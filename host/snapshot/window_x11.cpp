// The host window on X11: a top-level Xlib window on $DISPLAY whose id the plug-in gets as its
// parent. Clicks go through the XTest extension, as if a user moved the mouse and pressed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "window.h"

namespace velmora_snapshot {

namespace {

constexpr int kMapTimeoutMs = 5000;

std::string pointText(ClientPoint p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

const char* buttonName(Button b) { return b == Button::Left ? "left" : "right"; }

unsigned int xButton(Button b) { return b == Button::Left ? Button1 : Button3; }

unsigned int xButtonMask(Button b) { return b == Button::Left ? Button1Mask : Button3Mask; }

// Errors of one request, caught instead of ending the process (Xlib's default handler
// exits). The handler is the process's only one, shared with the plug-in's own connection, so
// ours is installed just around the request and the previous one put back.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display) {
        XSync(display_, False);
        caught() = 0;
        previous_ = XSetErrorHandler(&ErrorTrap::handler);
    }
    ~ErrorTrap() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    int code() {
        XSync(display_, False);
        return caught();
    }

private:
    static int& caught() {
        static int code = 0;
        return code;
    }
    static int handler(Display*, XErrorEvent* e) {
        caught() = e->error_code;
        return 0;
    }

    Display* display_;
    XErrorHandler previous_;
};

// Position of the lowest set bit of a channel mask and the channel's width in bits.
struct Channel {
    int shift = 0, bits = 0;
    explicit Channel(unsigned long mask) {
        if (!mask) return;
        while (!(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        while (mask & 1) {
            mask >>= 1;
            ++bits;
        }
    }
    std::uint32_t byte(unsigned long pixel) const {
        if (bits == 0) return 0;
        const unsigned long max = (1ul << bits) - 1;
        return static_cast<std::uint32_t>(((pixel >> shift) & max) * 255 / max);
    }
};

class X11Window : public HostWindow {
public:
    X11Window(int width, int height, const std::string& title)
        : width_(width), height_(height) {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name)
            throw Failure("no X display: DISPLAY is not set (run it under an X server, for "
                          "example with xvfb-run)");
        display_ = XOpenDisplay(nullptr);
        if (!display_) throw Failure(std::string("cannot open the X display '") + name + "'");
        const int screen = DefaultScreen(display_);
        root_ = RootWindow(display_, screen);
        if (DisplayWidth(display_, screen) < width || DisplayHeight(display_, screen) < height) {
            const std::string size = std::to_string(DisplayWidth(display_, screen)) + "x" +
                                     std::to_string(DisplayHeight(display_, screen));
            XCloseDisplay(display_);
            throw Failure("the screen (" + size + ") is smaller than the editor (" +
                          std::to_string(width) + "x" + std::to_string(height) + ")");
        }

        XSetWindowAttributes attributes{};
        attributes.background_pixel = BlackPixel(display_, screen);
        attributes.event_mask = ExposureMask | StructureNotifyMask;
        window_ = XCreateWindow(display_, root_, 0, 0, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWBackPixel | CWEventMask, &attributes);
        XStoreName(display_, window_, title.c_str());
        // A fixed size at the top-left corner: the editor cannot be resized, and all of the
        // window must be on the screen for its pixels to be read back.
        XSizeHints* hints = XAllocSizeHints();
        if (hints) {
            hints->flags = PPosition | USPosition | PMinSize | PMaxSize;
            hints->x = hints->y = 0;
            hints->min_width = hints->max_width = width;
            hints->min_height = hints->max_height = height;
            XSetWMNormalHints(display_, window_, hints);
            XFree(hints);
        }
        deleteMessage_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display_, window_, &deleteMessage_, 1);
        XMapRaised(display_, window_);
        XFlush(display_);
        if (!waitForMap()) {
            XDestroyWindow(display_, window_);
            XCloseDisplay(display_);
            throw Failure("the X server did not show the window within " +
                          std::to_string(kMapTimeoutMs / 1000) + " s");
        }
        int event = 0, error = 0, major = 0, minor = 0;
        xtest_ = XTestQueryExtension(display_, &event, &error, &major, &minor);
    }

    ~X11Window() override {
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }

    void* nativeHandle() const override {
        return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window_));
    }

    void pump() override {
        // A bounded number per call: a flood of events must not stop the frames.
        for (int n = 0; n < 10000 && XPending(display_) > 0; ++n) {
            XEvent e;
            XNextEvent(display_, &e);
            handle(e);
        }
    }

    bool closed() const override { return closed_; }

    std::string press(Button button, ClientPoint at) override {
        return sendButton(button, at, true);
    }

    std::string release(Button button, ClientPoint at) override {
        return sendButton(button, at, false);
    }

    // Both events reach the editor's connection together: its idle reads them in one go and
    // paints after.
    std::string tap(Button button, ClientPoint at) override {
        std::string line = sendButton(button, at, true);
        sendButton(button, at, false);
        const std::size_t click = line.find(" click at ");
        return click == std::string::npos ? line : line.replace(click, 6, " tap");
    }

    Image capture() override {
        XRaiseWindow(display_, window_);
        XImage* shot = nullptr;
        int error = 0;
        {
            ErrorTrap trap(display_);
            shot = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(width_),
                             static_cast<unsigned>(height_), AllPlanes, ZPixmap);
            error = trap.code();
        }
        if (!shot || error) {
            if (shot) XDestroyImage(shot);
            throw Failure("cannot read the window's pixels back from the X server (X error " +
                          std::to_string(error) + "; is the window off the screen?)");
        }
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window_, &attributes);
        const Channel red(attributes.visual->red_mask), green(attributes.visual->green_mask),
            blue(attributes.visual->blue_mask);
        Image image;
        image.width = width_;
        image.height = height_;
        image.pixels.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const unsigned long p = XGetPixel(shot, x, y);
                image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                             static_cast<std::size_t>(x)] =
                    0xFF000000u | red.byte(p) << 16 | green.byte(p) << 8 | blue.byte(p);
            }
        XDestroyImage(shot);
        return image;
    }

private:
    bool waitForMap() {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kMapTimeoutMs);
        while (!mapped_) {
            pump();
            if (mapped_) break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()));
        }
        return true;
    }

    void handle(const XEvent& e) {
        if (e.type == MapNotify && e.xmap.window == window_) mapped_ = true;
        if (e.type == DestroyNotify && e.xdestroywindow.window == window_) closed_ = true;
        if (e.type == ClientMessage && e.xclient.window == window_ &&
            static_cast<Atom>(e.xclient.data.l[0]) == deleteMessage_)
            closed_ = true;
    }

    std::string sendButton(Button button, ClientPoint at, bool down) {
        int rootX = 0, rootY = 0;
        Window child = None;
        XTranslateCoordinates(display_, window_, root_, at.x, at.y, &rootX, &rootY, &child);
        if (xtest_) {
            XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
            XTestFakeButtonEvent(display_, xButton(button), down ? True : False, CurrentTime);
            XSync(display_, False);
            if (!down) return {};
            std::string line = std::string(buttonName(button)) + " click at " + pointText(at) +
                               " through XTest";
            if (!editorUnderPointer())
                line += " (note: no window of the editor is under the pointer there)";
            return line;
        }
        return sendEvent(button, at, down, rootX, rootY);
    }

    // The pointer is over a child of our window, which can only be the editor's.
    bool editorUnderPointer() {
        Window rootReturn = None, childReturn = None;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        return XQueryPointer(display_, window_, &rootReturn, &childReturn, &rx, &ry, &wx, &wy,
                             &mask) &&
               childReturn != None;
    }

    // Without XTest the event is sent straight to the window under the point; a client may
    // tell such events apart, but the editor does not.
    std::string sendEvent(Button button, ClientPoint at, bool down, int rootX, int rootY) {
        Window target = window_;
        int x = at.x, y = at.y;
        for (int depth = 0; depth < 32; ++depth) {
            Window child = None;
            int cx = 0, cy = 0;
            if (!XTranslateCoordinates(display_, window_, target, at.x, at.y, &cx, &cy, &child))
                break;
            x = cx;
            y = cy;
            if (child == None) break;
            target = child;
        }
        XEvent e{};
        e.xbutton.type = down ? ButtonPress : ButtonRelease;
        e.xbutton.display = display_;
        e.xbutton.window = target;
        e.xbutton.root = root_;
        e.xbutton.subwindow = None;
        e.xbutton.time = CurrentTime;
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.x_root = rootX;
        e.xbutton.y_root = rootY;
        e.xbutton.state = down ? 0 : xButtonMask(button);
        e.xbutton.button = xButton(button);
        e.xbutton.same_screen = True;
        XSendEvent(display_, target, True, down ? ButtonPressMask : ButtonReleaseMask, &e);
        XSync(display_, False);
        if (!down) return {};
        return std::string(buttonName(button)) + " click at " + pointText(at) +
               " sent with XSendEvent (the X server has no XTest extension)" +
               (target == window_ ? " (note: no window of the editor is there)" : "");
    }

    int width_, height_;
    Display* display_ = nullptr;
    Window root_ = None;
    Window window_ = None;
    Atom deleteMessage_ = None;
    bool mapped_ = false;
    bool closed_ = false;
    bool xtest_ = false;
};

}  // namespace

void prepareWindowSystem() {
    // Before any other Xlib call in the process: the plug-in opens its own connection, and may
    // use it from more than one thread.
    XInitThreads();
}

std::unique_ptr<HostWindow> openHostWindow(int width, int height, const std::string& title) {
    return std::make_unique<X11Window>(width, height, title);
}

}  // namespace velmora_snapshot
