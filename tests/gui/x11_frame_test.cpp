// The X11 backend against a real X server (Xvfb under ctest): the child window, painting
// into it, and mouse events made with XTest. Skipped when there is no DISPLAY.
// GoogleTest first: Xlib's macros (None, Bool, Status) would rewrite its declarations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gui/kit.h"
#include "platform/gui/x11/x11_bell.h"

namespace {

using gui::CPoint;
using gui::CRect;

constexpr int kFrameWidth = 100, kFrameHeight = 80;

// CFrame takes its parent as a pointer, but an X window is a number. The value only travels in the
// pointer and must not be dereferenced; going through uintptr_t keeps the conversion explicit.
void* asParent(Window w) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(w)); }

// Fills part of itself in its colour and records the mouse.
class ProbeView : public gui::CView {
public:
    // Covers the whole frame from (0, 0), so the positions it records are also positions in the
    // child window.
    ProbeView() : CView(CRect{0, 0, kFrameWidth, kFrameHeight}) {}
    void draw(gui::CDrawContext* dc) override {
        dc->setFillColor(colour);
        // Paints columns 20 to 59 and rows 10 to 39 and leaves the rest, so tests can see both its
        // colour and the frame's background.
        dc->drawRect(CRect{20, 10, 60, 40}, gui::kDrawFilled);
    }
    gui::CMouseEventResult onMouseDown(CPoint& p, std::int32_t b) override {
        return record('d', p, b);
    }
    gui::CMouseEventResult onMouseUp(CPoint& p, std::int32_t b) override {
        return record('u', p, b);
    }
    gui::CMouseEventResult onMouseMoved(CPoint& p, std::int32_t b) override {
        return record('m', p, b);
    }

    struct Event {
        char kind;
        int x, y;
        std::int32_t buttons;
    };
    // In order of arrival, which the mouse test compares entry by entry.
    std::vector<Event> events;
    // Tests change this and then call invalid(); the new value shows at the next draw.
    gui::CColor colour{255, 0, 0, 255};

private:
    gui::CMouseEventResult record(char kind, const CPoint& p, std::int32_t b) {
        events.push_back({kind, static_cast<int>(p.x), static_cast<int>(p.y), b});
        return gui::kMouseEventHandled;
    }
};

// Holds the test's own X connection and a parent window that plays the host. The frame is handed
// only the window's number, so the fixture uses XSync to be sure the server has carried out its
// requests before the frame looks. Tests that need the fixture's frame call open() themselves.
class X11Frame : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown still runs after a skip or a failed assertion here, which is why it tests each
        // member before using it.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        int event, error, major, minor;
        ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));
        root = DefaultRootWindow(display);
        // Larger than the 100 by 80 frame, so there is room to move the pointer out of the frame
        // and stay over the parent.
        parent = XCreateSimpleWindow(display, root, 0, 0, 200, 150, 0, 0, 0);
        XMapWindow(display, parent);
        // Parks the pointer outside the frame's area, so that a test's first move into it is a
        // real entry.
        movePointer(root, 190, 140);
    }

    void TearDown() override {
        // The frame goes while its parent window still exists, the normal order for a host. The
        // view was handed to the frame and is not released here.
        if (frame) frame->forget();
        if (!display) return;
        if (parent) XDestroyWindow(display, parent);
        XCloseDisplay(display);
    }

    // Leaves the frame in `frame` for TearDown to release. A test that releases it earlier has to
    // set the member back to null.
    void open() {
        frame = new gui::CFrame(CRect{0, 0, kFrameWidth, kFrameHeight}, asParent(parent), nullptr);
        view = new ProbeView;
        frame->addView(view);
    }

    Window child() {
        // Stays 0 when the query fails or the parent has no children, so callers can test the
        // result. Xlib allocates the list, and the caller has to free it.
        Window rootReturn, parentReturn, *children = nullptr, found = 0;
        unsigned count = 0;
        if (XQueryTree(display, parent, &rootReturn, &parentReturn, &children, &count) && count)
            found = children[0];
        if (children) XFree(children);
        return found;
    }

    // Pointer to (x, y) of window w, in root coordinates as XTest wants them.
    void movePointer(Window w, int x, int y) {
        int rootX = x, rootY = y;
        Window unused;
        XTranslateCoordinates(display, w, root, x, y, &rootX, &rootY, &unused);
        XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, 0);
        // Waits until the server has processed the motion, so that events come about in the order
        // of the calls.
        XSync(display, False);
    }

    void click(unsigned button, bool press) {
        XTestFakeButtonEvent(display, button, press ? True : False, 0);
        XSync(display, False);
    }

    // Idles the frame, as a host's editor idle would, until `done` holds (or gives up).
    template <class Done>
    bool idleUntil(Done done) {
        // Sleeps 5 ms a round, so it gives up after about 2 seconds. The condition is tested after
        // each idle, and a result that is already there costs no sleep.
        for (int round = 0; round < 400; ++round) {
            XSync(display, False);
            frame->idle();
            if (done()) return true;
            usleep(5000);
        }
        return false;
    }

    unsigned long windowPixel(Window w, int x, int y) {
        XImage* image = XGetImage(display, w, x, y, 1, 1, AllPlanes, ZPixmap);
        // ~0ul has bits above the lowest 24, so it can't equal a masked pixel: a failed read
        // doesn't pass for a colour.
        if (!image) return ~0ul;
        unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }

    // Zero and null mean "not made" or "already gone", and TearDown relies on that.
    Display* display = nullptr;
    Window root = 0, parent = 0;
    gui::CFrame* frame = nullptr;
    ProbeView* view = nullptr;
};

TEST_F(X11Frame, PaintsAChildWindowOfTheParent) {
    open();
    ASSERT_TRUE(frame->isOpen());
    const Window w = child();
    ASSERT_NE(w, 0u);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, w, &attributes));
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, kFrameWidth);
    EXPECT_EQ(attributes.height, kFrameHeight);
    EXPECT_EQ(attributes.map_state, IsViewable);

    // The colour appears only after the frame has been idled, so it is waited for rather than read
    // at once.
    ASSERT_TRUE(idleUntil([&] { return windowPixel(w, 30, 20) == 0xFF0000; }));
    EXPECT_EQ(windowPixel(w, 5, 5), 0x000000u);  // the frame's black background
    // Just past the exclusive corner of the filled area. (59, 39), its last pixel, is tested after
    // the repaint.
    EXPECT_EQ(windowPixel(w, 60, 40), 0x000000u);

    view->colour = gui::CColor{0, 255, 0, 255};
    // Changing the colour does not repaint by itself; this asks for it, and the idling below
    // carries it out.
    view->invalid();
    ASSERT_TRUE(idleUntil([&] { return windowPixel(w, 59, 39) == 0x00FF00; }));
    EXPECT_EQ(windowPixel(w, 20, 10), 0x00FF00u);
}

TEST_F(X11Frame, PassesTheMouseOnWithTheKitsButtonBits) {
    open();
    ASSERT_TRUE(frame->isOpen());
    const Window w = child();
    // Waits for the first paint so that the window is up before any input is sent to it.
    ASSERT_TRUE(idleUntil([&] { return windowPixel(w, 30, 20) == 0xFF0000; }));
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    ASSERT_NE(shift, 0);

    movePointer(w, 30, 20);  // enters the view: not passed on
    movePointer(w, 32, 22);
    click(1, true);
    click(1, false);
    click(1, true);  // at once, in the same place: a double click
    click(1, false);
    movePointer(w, 50, 30);
    // Held just around the right click, so the shift bit is expected on those two events and no
    // others.
    XTestFakeKeyEvent(display, shift, True, 0);
    click(3, true);
    click(3, false);
    XTestFakeKeyEvent(display, shift, False, 0);
    // X reports the wheel as buttons 4 and 5. There is no entry for it in the expected list, so it
    // must not reach the view as a press.
    click(4, true);  // the wheel
    click(4, false);
    click(1, true);  // a drag out of the window
    // Outside the 100 by 80 window, yet the move and the release after it still have to arrive,
    // with positions past the edge, because the button is down.
    movePointer(w, 150, 120);
    click(1, false);
    movePointer(w, 40, 30);  // back in: not passed on
    movePointer(w, 41, 30);
    click(1, true);  // a press carries every button held, as on Windows
    click(3, true);
    click(2, true);
    click(3, false);
    click(2, false);
    click(1, false);

    using gui::kDoubleClick;
    using gui::kLButton;
    using gui::kMButton;
    using gui::kRButton;
    using gui::kShift;
    // A press carries the buttons held so far, a release just the one let go. Pressing 1, 3, 2
    // gives L, then L and R, then L, R and M; releasing 3, 2, 1 gives R, M, L.
    const std::vector<ProbeView::Event> expected = {
        {'m', 32, 22, 0},
        {'d', 32, 22, kLButton},
        {'u', 32, 22, kLButton},
        {'d', 32, 22, kLButton | kDoubleClick},
        {'u', 32, 22, kLButton},
        {'m', 50, 30, 0},
        {'d', 50, 30, kRButton | kShift},
        {'u', 50, 30, kRButton | kShift},
        {'d', 50, 30, kLButton},
        {'m', 150, 120, kLButton},
        {'u', 150, 120, kLButton},
        {'m', 41, 30, 0},
        {'d', 41, 30, kLButton},
        {'d', 41, 30, kLButton | kRButton},
        {'d', 41, 30, kLButton | kRButton | kMButton},
        {'u', 41, 30, kRButton},
        {'u', 41, 30, kMButton},
        {'u', 41, 30, kLButton},
    };
    EXPECT_TRUE(idleUntil([&] { return view->events.size() >= expected.size(); }));
    // One more round after the count is reached, so that a surplus event would turn up and fail
    // the exact comparison of sizes.
    frame->idle();
    // Must be fatal: the loop below indexes both lists by the expected length.
    ASSERT_EQ(view->events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& got = view->events[i];
        const auto& want = expected[i];
        EXPECT_EQ(got.kind, want.kind) << i;
        EXPECT_EQ(got.x, want.x) << i;
        EXPECT_EQ(got.y, want.y) << i;
        EXPECT_EQ(got.buttons, want.buttons) << i;
    }
    // With the last button up, nothing may go on holding the mouse.
    EXPECT_FALSE(frame->capturing());
}

TEST_F(X11Frame, ParentsThatAreNotThereGiveAClosedFrame) {
    // A number that was once a valid window but no longer is. The XSync makes sure the server has
    // dropped it before a frame tries to use it.
    const Window gone = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, gone);
    XSync(display, False);
    for (Window bad : {Window{0}, gone}) {
        auto* f = new gui::CFrame(CRect{0, 0, kFrameWidth, kFrameHeight}, asParent(bad), nullptr);
        EXPECT_FALSE(f->isOpen()) << bad;
        // A closed frame still has to take a view, idle and be released like an open one, since
        // the caller may do all this without asking isOpen().
        f->addView(new ProbeView);
        f->idle();
        f->forget();
    }
}

TEST_F(X11Frame, SurvivesTheHostDestroyingItsWindowFirst) {
    open();
    ASSERT_TRUE(frame->isOpen());
    const Window w = child();
    ASSERT_TRUE(idleUntil([&] { return windowPixel(w, 30, 20) == 0xFF0000; }));
    XDestroyWindow(display, parent);
    // Keeps TearDown from destroying the window a second time. The frame's child window went along
    // with its parent.
    parent = 0;
    XSync(display, False);
    // Gives the frame a reason to paint into a window that no longer exists.
    view->invalid();
    // The frame finds out while idling, so it may take a few rounds before it reports itself
    // closed.
    EXPECT_TRUE(idleUntil([&] { return !frame->isOpen(); }));
    frame->forget();
    // Already released, so TearDown must not do it again.
    frame = nullptr;
}

// Xlib's default error handler ends the process, so getting through these calls is itself the
// result: an error from the dead window has to be caught.
TEST_F(X11Frame, ClosingRightAfterTheHostsWindowWentIsSafe) {
    open();
    ASSERT_TRUE(frame->isOpen());
    XDestroyWindow(display, parent);
    parent = 0;
    XSync(display, False);
    frame->forget();  // no idle in between: the window is destroyed twice
    frame = nullptr;
    // Makes further use of X after the failed destruction, which must still work.
    gui::x11Bell();
}

// Without any display: no window, no bell, no crash.
TEST(X11NoDisplay, FramesStayClosedAndTheBellIsSilent) {
    const char* was = std::getenv("DISPLAY");
    // Copied because unsetenv may invalidate the string getenv returned. Afterwards `was` serves
    // only to tell whether the variable had been set.
    const std::string saved = was ? was : "";
    unsetenv("DISPLAY");
    gui::x11Bell();
    // The parent is not 0, so it is the lack of a display that keeps this frame closed.
    auto* f = new gui::CFrame(CRect{0, 0, kFrameWidth, kFrameHeight}, asParent(1234), nullptr);
    EXPECT_FALSE(f->isOpen());
    f->idle();
    f->forget();
    // Restores the variable for tests that run later in the same process.
    if (was) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
