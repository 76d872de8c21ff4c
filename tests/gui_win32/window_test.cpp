// What only the Win32 frame shows: its window's styles and class, a window that prints what it
// shows, the extra buttons and the double clicks of the other buttons, posted drags reported to
// the left of and above the window, and frames that come and go side by side. What every window
// system's frame does: tests/kit/frame_window_test.cpp. Without a display only the refusals are
// checked; with one (wine under Xvfb) a real top-level window stands in for the host's.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/win32/gdiplus_context.h"
#include "surface.h"
#include "win32_host_window.h"

namespace velmora_test {
namespace {

using gui::CFrame;
using gui::CPoint;
using gui::CRect;

TEST(Win32Frame, NoParentWindowMeansNoWindowAndNoGdiplus) {
    int before = gui::gdiplus::users();
    for (void* parent : {static_cast<void*>(nullptr), reinterpret_cast<void*>(0x12345678)}) {
        auto* frame = new CFrame({0, 0, 400, 300}, parent, nullptr);
        EXPECT_FALSE(frame->isOpen());
        frame->invalidRect({0, 0, 10, 10});
        frame->idle();
        frame->forget();
    }
    EXPECT_EQ(gui::gdiplus::users(), before);
}

// A view that fills itself with one colour and writes down what the mouse did.
class RecordingView : public gui::CView {
public:
    struct Event {
        char kind;  // 'd'own, 'u'p, 'm'oved
        CPoint where;
        std::int32_t buttons;
    };

    RecordingView(const CRect& r, gui::CColor c) : CView(r), colour(c) {}
    void draw(gui::CDrawContext* context) override {
        // The tests wait on this counter instead of on time. It rises before the drawing is done,
        // but drawing runs on the test's own thread, so by the time a pump returns and the count
        // is looked at, the rectangle is painted too.
        ++paints;
        context->setFillColor(colour);
        context->drawRect(getViewSize(), gui::kDrawFilled);
    }
    gui::CMouseEventResult onMouseDown(CPoint& where, std::int32_t buttons) override {
        // The position arrives by reference, so the event stores its own copy.
        events.push_back({'d', where, buttons});
        return gui::kMouseEventHandled;
    }
    gui::CMouseEventResult onMouseUp(CPoint& where, std::int32_t buttons) override {
        events.push_back({'u', where, buttons});
        return gui::kMouseEventHandled;
    }
    gui::CMouseEventResult onMouseMoved(CPoint& where, std::int32_t buttons) override {
        events.push_back({'m', where, buttons});
        return gui::kMouseEventHandled;
    }

    gui::CColor colour;
    int paints = 0;
    std::vector<Event> events;
};

// Per test a frame inside the host's window with one view.
class WindowTest : public ::testing::Test {
protected:
    static constexpr int kFrameW = 120, kFrameH = 90;

    void SetUp() override {
        std::string why;
        std::unique_ptr<kittest::HostWindow> opened = kittest::openHostWindow(why);
        if (!opened) GTEST_SKIP() << why;
        host.reset(static_cast<Win32HostWindow*>(opened.release()));
        frame = openFrame({40, 160, 40, 255}, &view);
        ASSERT_NE(frame, nullptr);
        child = Win32HostWindow::childWindow();
        ASSERT_NE(child, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return view->paints > 0; }));
    }
    void TearDown() override {
        if (frame) frame->forget();
        Win32HostWindow::pump();
    }

    CFrame* openFrame(gui::CColor colour, RecordingView** made) {
        auto* f = new CFrame({0, 0, kFrameW, kFrameH}, Win32HostWindow::window(), nullptr);
        if (!f->isOpen()) {
            f->forget();
            return nullptr;
        }
        *made = new RecordingView({0, 0, kFrameW, kFrameH}, colour);
        f->addView(*made);
        return f;
    }

    // Runs the message loop until the condition holds or a generous number of rounds passed.
    template <typename Condition>
    bool pumpUntil(Condition done) {
        for (int round = 0; round < 300 && !done(); ++round) {
            Win32HostWindow::pump();
            if (!done()) Sleep(10);
        }
        return done();
    }

    // The window's pixel as it prints itself into a memory bitmap.
    std::uint32_t printed(HWND window, int x, int y) {
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, kFrameW, kFrameH);
        HGDIOBJ old = SelectObject(memory, bitmap);
        PrintWindow(window, memory, PW_CLIENTONLY);
        COLORREF c = GetPixel(memory, x, y);
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return rgbOf(GetRValue(c), GetGValue(c), GetBValue(c));
    }

    std::unique_ptr<Win32HostWindow> host;
    HWND child = nullptr;
    CFrame* frame = nullptr;
    RecordingView* view = nullptr;
};

TEST_F(WindowTest, IsAClippedChildWhoseClassTakesDoubleClicks) {
    EXPECT_EQ(GetParent(child), Win32HostWindow::window());
    LONG style = GetWindowLongW(child, GWL_STYLE);
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_TRUE(style & WS_VISIBLE);
    EXPECT_TRUE(style & WS_CLIPSIBLINGS);
    EXPECT_TRUE(GetClassLongW(child, GCL_STYLE) & CS_DBLCLKS);
}

TEST_F(WindowTest, PrintsWhatItShows) {
    EXPECT_EQ(printed(child, 60, 45), rgbOf(40, 160, 40));
    view->colour = {200, 30, 60, 255};
    int before = view->paints;
    view->invalid();
    ASSERT_TRUE(pumpUntil([&] { return view->paints > before; }));
    EXPECT_EQ(printed(child, 1, 1), rgbOf(200, 30, 60));
}

// The presses no real device in the shared cases makes: the fourth and fifth buttons, double
// clicks of the others, and the wheels, which are not passed on.
TEST_F(WindowTest, ExtraButtonsAndDoubleClicksReachTheViewWithTheKitsBits) {
    struct Press {
        const char* name;
        UINT down, up;
        WPARAM downKeys, upKeys;
        std::int32_t expected;
    } presses[] = {
        {"double middle", WM_MBUTTONDBLCLK, WM_MBUTTONUP, MK_MBUTTON, 0, gui::kMButton | gui::kDoubleClick},
        {"double right", WM_RBUTTONDBLCLK, WM_RBUTTONUP, MK_RBUTTON, 0, gui::kRButton | gui::kDoubleClick},
        {"fourth", WM_XBUTTONDOWN, WM_XBUTTONUP, MAKEWPARAM(MK_XBUTTON1, XBUTTON1), MAKEWPARAM(0, XBUTTON1),
         gui::kButton4},
        {"fifth, double", WM_XBUTTONDBLCLK, WM_XBUTTONUP, MAKEWPARAM(MK_XBUTTON2, XBUTTON2), MAKEWPARAM(0, XBUTTON2),
         gui::kButton5 | gui::kDoubleClick},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.name);
        view->events.clear();
        host->post(p.down, p.downKeys, 30, 40);
        host->post(p.up, p.upKeys, 31, 41);
        ASSERT_EQ(view->events.size(), 2u);
        EXPECT_EQ(view->events[0].kind, 'd');
        EXPECT_EQ(view->events[0].buttons, p.expected);
        EXPECT_EQ(view->events[0].where.x, 30);
        EXPECT_EQ(view->events[0].where.y, 40);
        EXPECT_EQ(view->events[1].kind, 'u');
        EXPECT_EQ(view->events[1].where.x, 31);
        EXPECT_EQ(view->events[1].where.y, 41);
        EXPECT_EQ(GetCapture(), nullptr) << "the button-up releases the mouse";
    }
    view->events.clear();
    host->post(WM_MOUSEHWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 10, 10);
    EXPECT_TRUE(view->events.empty());
}

// A drag holds the mouse with the window's own capture, and reports positions to the left of
// and above the window too.
TEST_F(WindowTest, ADragReportsPositionsLeftOfAndAboveTheWindow) {
    host->post(WM_LBUTTONDOWN, MK_LBUTTON, 30, 40);
    EXPECT_EQ(GetCapture(), child);
    host->post(WM_MOUSEMOVE, MK_LBUTTON, -5, 40);
    host->post(WM_MOUSEMOVE, MK_LBUTTON, 130, -7);
    host->post(WM_LBUTTONUP, 0, 130, -7);
    ASSERT_EQ(view->events.size(), 4u);
    EXPECT_EQ(view->events[1].kind, 'm');
    EXPECT_EQ(view->events[1].where.x, -5);
    EXPECT_EQ(view->events[1].buttons, gui::kLButton);
    EXPECT_EQ(view->events[2].where.x, 130);
    EXPECT_EQ(view->events[2].where.y, -7);
    EXPECT_EQ(view->events[3].kind, 'u');
    EXPECT_EQ(view->events[3].where.y, -7);
    EXPECT_EQ(GetCapture(), nullptr);
}

// Two editors can be open at once; closing one leaves the other working, and the window class
// comes back after the last one went.
TEST_F(WindowTest, FramesComeAndGoIndependently) {
    RecordingView* secondView = nullptr;
    CFrame* second = openFrame({0, 0, 250, 255}, &secondView);
    ASSERT_NE(second, nullptr);
    frame->forget();
    frame = nullptr;
    view = nullptr;
    int before = secondView->paints;
    secondView->invalid();
    EXPECT_TRUE(pumpUntil([&] { return secondView->paints > before; }));
    second->forget();
    Win32HostWindow::pump();
    EXPECT_EQ(Win32HostWindow::childWindow(), nullptr) << "the windows are gone";

    frame = openFrame({1, 2, 3, 255}, &view);
    ASSERT_NE(frame, nullptr) << "a frame opens again after the last one closed";
    ASSERT_TRUE(pumpUntil([&] { return view->paints > 0; }));
}

}  // namespace
}  // namespace velmora_test
