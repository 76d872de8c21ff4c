// The frame as an X11 child window of the host's window, painted with cairo.
//
// Each frame has a Display connection of its own, so nothing is shared with the host's
// toolkit or with other editors, and every event on it is ours. There is no thread: the
// host's editor idle reads the events and paints.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/gui/cairo/cairo_context.h"
#include "platform/gui/kit.h"
#include "platform/gui/x11/x11_bell.h"
#include "platform/gui/x11/x11_frame.h"

namespace gui {

namespace {

constexpr int kLargestSide = 8192;
constexpr unsigned long kDoubleClickMilliseconds = 250;
constexpr int kDoubleClickSlop = 4;  // pixels the pointer may wander between the two clicks

// Xlib reports a failed request (a parent that never existed or has gone away) through the
// process-wide error handler, whose default ends the process; the host's own handler may be
// no kinder. While a trap is alive, errors on its display are counted and dropped; errors on
// any other connection go to the handler that was there before. Every call on our connection
// is made inside a trap, and errors are only delivered while the connection is read, so no
// error of ours can reach anyone else's handler.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* d) : display(d), outer(current) {
        current = this;
        previous = XSetErrorHandler(&ErrorTrap::handle);
    }
    ~ErrorTrap() {
        XSetErrorHandler(previous);
        current = outer;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    bool failed() const { return errors > 0; }

private:
    static int handle(Display* d, XErrorEvent* event) {
        ErrorTrap* outermost = nullptr;
        for (ErrorTrap* t = current; t; t = t->outer) {
            if (t->display == d) {
                ++t->errors;
                return 0;
            }
            outermost = t;
        }
        XErrorHandler before = outermost ? outermost->previous : nullptr;
        return before ? before(d, event) : 0;
    }

    static thread_local ErrorTrap* current;
    Display* display;
    ErrorTrap* outer;
    XErrorHandler previous = nullptr;
    int errors = 0;
};

thread_local ErrorTrap* ErrorTrap::current = nullptr;

int sideOf(double v) {
    if (!(v >= 1)) return 1;  // X has no windows of size 0
    return static_cast<int>(std::min<double>(std::ceil(v), kLargestSide));
}

std::int32_t buttonBit(unsigned button) {
    switch (button) {
        case Button1: return kLButton;
        case Button2: return kMButton;
        case Button3: return kRButton;
        case 8: return kButton4;  // the "back" and "forward" side buttons
        case 9: return kButton5;
        default: return 0;  // 4 to 7 are the wheel, which the editor does not take
    }
}

std::int32_t modifierBits(unsigned state) {
    std::int32_t bits = 0;
    if (state & ShiftMask) bits |= kShift;
    if (state & ControlMask) bits |= kControl;
    if (state & Mod1Mask) bits |= kAlt;
    return bits;
}

std::int32_t heldButtons(unsigned state) {
    std::int32_t bits = 0;
    if (state & Button1Mask) bits |= kLButton;
    if (state & Button2Mask) bits |= kMButton;
    if (state & Button3Mask) bits |= kRButton;
    return bits;
}

class X11Backend final : public CFrameBackend {
public:
    X11Backend(CFrame& owner, void* parent)
        : frame(owner),
          width(sideOf(owner.getViewSize().width())),
          height(sideOf(owner.getViewSize().height())) {
        const auto parentWindow = static_cast<Window>(reinterpret_cast<std::uintptr_t>(parent));
        if (!parentWindow) return;
        display = XOpenDisplay(nullptr);
        if (!display) return;
        ErrorTrap trap(display);
        if (!createWindow(parentWindow) || (XSync(display, False), trap.failed())) {
            destroyWindow();
            return;
        }
    }

    ~X11Backend() override {
        if (!display) return;
        ErrorTrap trap(display);
        destroyWindow();
        XCloseDisplay(display);  // also within the trap: it syncs, and errors may arrive
    }

    X11Backend(const X11Backend&) = delete;
    X11Backend& operator=(const X11Backend&) = delete;

    bool valid() const override { return window != 0; }

    int connection() const { return window ? ConnectionNumber(display) : -1; }

    void invalidate(const CRect& r) override { dirty = dirty.united(r); }

    void idle() override {
        if (!display) return;
        ErrorTrap trap(display);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            dispatch(event);
        }
        if (window && !dirty.empty()) paintDirty();
        XFlush(display);
    }

private:
    bool createWindow(Window parentWindow) {
        // The child shares its parent's visual, so any depth the host uses works; cairo's xlib
        // surface does the conversion from our ARGB32 image.
        XWindowAttributes parentAttributes;
        if (!XGetWindowAttributes(display, parentWindow, &parentAttributes)) return false;
        if (parentAttributes.c_class != InputOutput) return false;
        visual = parentAttributes.visual;

        XSetWindowAttributes attributes{};
        attributes.background_pixmap = None;  // the server never clears it: no flicker
        attributes.border_pixel = 0;
        attributes.bit_gravity = NorthWestGravity;
        attributes.colormap = parentAttributes.colormap;
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask |
                                PointerMotionMask | EnterWindowMask | LeaveWindowMask |
                                StructureNotifyMask;
        window = XCreateWindow(display, parentWindow, 0, 0, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 0, parentAttributes.depth,
                               InputOutput, visual,
                               CWBackPixmap | CWBorderPixel | CWBitGravity | CWColormap |
                                   CWEventMask,
                               &attributes);
        if (!window) return false;
        XMapWindow(display, window);

        buffer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        target = cairo_xlib_surface_create(display, window, visual, width, height);
        XFlush(display);
        return cairo_surface_status(buffer) == CAIRO_STATUS_SUCCESS &&
               cairo_surface_status(target) == CAIRO_STATUS_SUCCESS;
    }

    // Safe on a window the server has already destroyed (the host closing its own window
    // first): the errors that causes land in the caller's trap.
    void destroyWindow() {
        if (target) {
            cairo_surface_finish(target);
            cairo_surface_destroy(target);
            target = nullptr;
        }
        if (window) {
            XDestroyWindow(display, window);
            window = 0;
        }
        if (buffer) {
            cairo_surface_destroy(buffer);
            buffer = nullptr;
        }
        XSync(display, False);
    }

    void windowGone() {
        // The server destroyed it with the host's window; only our resources are left.
        if (target) {
            cairo_surface_finish(target);
            cairo_surface_destroy(target);
            target = nullptr;
        }
        window = 0;
    }

    void dispatch(XEvent& event) {
        switch (event.type) {
            case Expose: {
                const XExposeEvent& e = event.xexpose;
                dirty = dirty.united(CRect{static_cast<double>(e.x), static_cast<double>(e.y),
                                           static_cast<double>(e.x + e.width),
                                           static_cast<double>(e.y + e.height)});
                break;
            }
            case ButtonPress: buttonPress(event.xbutton); break;
            case ButtonRelease: {
                const XButtonEvent& e = event.xbutton;
                std::int32_t bit = buttonBit(e.button);
                if (bit)
                    frame.mouseUp(CPoint{static_cast<double>(e.x), static_cast<double>(e.y)},
                                  bit | modifierBits(e.state));
                break;
            }
            case MotionNotify: {
                const XMotionEvent& e = event.xmotion;
                if (skipNextMotion) {
                    skipNextMotion = false;
                    break;
                }
                frame.mouseMoved(CPoint{static_cast<double>(e.x), static_cast<double>(e.y)},
                                 heldButtons(e.state) | modifierBits(e.state));
                break;
            }
            case EnterNotify: {
                // The move that brings the pointer in is not a move over the view. While a
                // button is held the view is being dragged, and every move counts.
                const XCrossingEvent& e = event.xcrossing;
                const unsigned held = Button1Mask | Button2Mask | Button3Mask;
                if (e.mode == NotifyNormal && !(e.state & held)) skipNextMotion = true;
                break;
            }
            case DestroyNotify:
                if (event.xdestroywindow.window == window) windowGone();
                break;
            default: break;
        }
    }

    void buttonPress(const XButtonEvent& e) {
        std::int32_t bit = buttonBit(e.button);
        if (!bit) return;
        // Every button held, as a Windows press reports them; the event's state is from just
        // before this press, so without the one pressed now.
        std::int32_t bits = bit | heldButtons(e.state) | modifierBits(e.state);
        // Server timestamps are milliseconds that wrap; unsigned subtraction copes.
        const unsigned long elapsed = static_cast<unsigned long>(e.time - lastPressTime);
        if (havePress && e.button == lastPressButton && elapsed <= kDoubleClickMilliseconds &&
            std::abs(e.x - lastPressX) <= kDoubleClickSlop &&
            std::abs(e.y - lastPressY) <= kDoubleClickSlop) {
            bits |= kDoubleClick;
            havePress = false;  // a third click starts over
        } else {
            havePress = true;
            lastPressButton = e.button;
            lastPressTime = e.time;
            lastPressX = e.x;
            lastPressY = e.y;
        }
        frame.mouseDown(CPoint{static_cast<double>(e.x), static_cast<double>(e.y)}, bits);
    }

    // Paints the dirty area into the back buffer, then puts that area on the window in one
    // copy, so the window never shows a half-drawn frame.
    void paintDirty() {
        CRect area{std::floor(dirty.left), std::floor(dirty.top), std::ceil(dirty.right),
                   std::ceil(dirty.bottom)};
        area = area.intersected(CRect{0, 0, static_cast<double>(width), static_cast<double>(height)});
        dirty = CRect{};  // what the views invalidate while painting waits for the next idle
        if (area.empty() || !buffer || !target) return;

        cairo_t* cr = cairo_create(buffer);
        {
            CairoDrawContext context(cr);
            frame.paint(context, area);
        }
        cairo_destroy(cr);
        cairo_surface_flush(buffer);

        cairo_t* out = cairo_create(target);
        cairo_set_operator(out, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(out, buffer, 0, 0);
        cairo_rectangle(out, area.left, area.top, area.width(), area.height());
        cairo_fill(out);
        cairo_destroy(out);
        cairo_surface_flush(target);
    }

    CFrame& frame;
    int width, height;
    Display* display = nullptr;
    Visual* visual = nullptr;
    Window window = 0;
    cairo_surface_t* buffer = nullptr;  // ARGB32 image the paints go into
    cairo_surface_t* target = nullptr;  // the window, for the copy
    CRect dirty;
    bool skipNextMotion = false;
    bool havePress = false;
    unsigned lastPressButton = 0;
    Time lastPressTime = 0;
    int lastPressX = 0, lastPressY = 0;
};

}  // namespace

std::unique_ptr<CFrameBackend> createFrameBackend(CFrame& frame, void* parent) {
    return std::make_unique<X11Backend>(frame, parent);
}

int x11FrameConnection(const CFrame* frame) {
    const auto* backend = frame ? dynamic_cast<const X11Backend*>(frame->getBackend()) : nullptr;
    return backend ? backend->connection() : -1;
}

void x11Bell() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    XBell(display, 0);
    XFlush(display);
    XCloseDisplay(display);
}

}  // namespace gui
