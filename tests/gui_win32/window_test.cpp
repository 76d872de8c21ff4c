// The frame's window: a child of the host's window that paints its views and passes the mouse
// on. Without a display only the refusals are checked; with one (wine under Xvfb) a real
// top-level window stands in for the host's.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gui/win32/gdiplus_context.h"
#include "surface.h"

namespace velmora_test {
namespace {

using gui::CFrame;
using gui::CPoint;
using gui::CRect;

// Runs without a display. A null parent and a handle value that names no window must both be
// refused. The refused frame still has to accept repaint requests, idle calls and its own release,
// and the GDI+ user count must end where it began, so a failed open leaves no user behind.
TEST(FrameWindow, NoParentWindowMeansNoWindow) {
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

LPARAM at(int x, int y) {
    // Going through SHORT and WORD keeps negative coordinates intact in 16 bits. For at(-5, 40)
    // the low word is 0xFFFB and the high word 0x0028, and a receiver that reads the low word as
    // signed gets -5 back.
    return MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(x)),
                      static_cast<WORD>(static_cast<SHORT>(y)));
}

// The host's side: a top-level window, shared by the tests (wine takes a while to let one go
// without a window manager), and per test a frame inside it with one view.
class WindowTest : public ::testing::Test {
protected:
    static constexpr int kFrameW = 120, kFrameH = 90;

    static void SetUpTestSuite() {
        const char* display = std::getenv("DISPLAY");
        // Leaves the host null, which the teardown accepts; each test then skips itself in its own
        // set-up.
        if (!display || !*display) return;
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = L"VelmoraTestHost";
        RegisterClassW(&wc);
        // A popup has no caption or border, so its client area starts at the window's corner. At
        // 200 by 150 it is larger than the 120 by 90 frame.
        host = CreateWindowExW(0, L"VelmoraTestHost", L"host", WS_POPUP | WS_VISIBLE, 0, 0, 200,
                               150, nullptr, nullptr, wc.hInstance, nullptr);
    }
    static void TearDownTestSuite() {
        if (host) DestroyWindow(host);
        host = nullptr;
    }

    // The order matters: the pointer is moved off and the queue emptied before the frame exists,
    // so leftover messages cannot reach it. Waiting for the first paint lets every test start from
    // a window that already shows its colour.
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no display (run scripts/wine-gui-tests.sh)";
        ASSERT_NE(host, nullptr);
        // Keep the pointer away so that no real mouse message mixes with the posted ones.
        SetCursorPos(600, 450);
        pump();
        frame = openFrame({40, 160, 40, 255}, &view);
        ASSERT_NE(frame, nullptr);
        // With no class or title given this returns the topmost child, which is the frame's window
        // only because the previous test's frame is gone and the host has no other children.
        child = FindWindowExW(host, nullptr, nullptr, nullptr);
        ASSERT_NE(child, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return view->paints > 0; }));
    }
    void TearDown() override {
        // Googletest calls this after a skipped or failed set-up as well, when there may be no
        // frame.
        if (frame) frame->forget();
        pump();
    }

    // Writes the view pointer only on success. The caller must let go of the frame with forget()
    // and must not use the view after that; the tests never release the view themselves.
    CFrame* openFrame(gui::CColor colour, RecordingView** made) {
        auto* f = new CFrame({0, 0, kFrameW, kFrameH}, host, nullptr);
        if (!f->isOpen()) {
            f->forget();
            return nullptr;
        }
        *made = new RecordingView({0, 0, kFrameW, kFrameH}, colour);
        f->addView(*made);
        return f;
    }

    void pump() {
        MSG msg;
        // A null window takes the messages of all this thread's windows, and the call returns at
        // once when none are left. WM_PAINT stays pending until its window validates the area, so
        // a window that never did so would keep this loop running.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Runs the message loop until the condition holds or a generous number of rounds passed.
    template <typename Condition>
    bool pumpUntil(Condition done) {
        // 300 rounds of 10 ms give a condition about three seconds before the wait fails. The
        // condition is evaluated several times per round and once more at the end, so it must have
        // no side effects.
        for (int round = 0; round < 300 && !done(); ++round) {
            pump();
            if (!done()) Sleep(10);
        }
        return done();
    }

    // The window's pixel as 0xRRGGBB, read from what it shows.
    std::uint32_t shown(HWND window, int x, int y) {
        HDC dc = GetDC(window);
        // A COLORREF holds red in its lowest byte, hence the unpacking. A failed read gives
        // CLR_INVALID, which unpacks to white like the host's background, so neither can pass for
        // one of the colours the tests expect.
        COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(window, dc);
        return rgbOf(GetRValue(c), GetGValue(c), GetBValue(c));
    }
    // The window's pixel as it prints itself into a memory bitmap.
    std::uint32_t printed(HWND window, int x, int y) {
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        // Made from the screen's context, because a new memory context starts with a monochrome
        // bitmap and would yield a monochrome one.
        HBITMAP bitmap = CreateCompatibleBitmap(screen, kFrameW, kFrameH);
        HGDIOBJ old = SelectObject(memory, bitmap);
        PrintWindow(window, memory, PW_CLIENTONLY);
        COLORREF c = GetPixel(memory, x, y);
        // A bitmap cannot be deleted while it is selected, so the old one goes back first.
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return rgbOf(GetRValue(c), GetGValue(c), GetBValue(c));
    }

    static HWND host;
    HWND child = nullptr;
    CFrame* frame = nullptr;
    RecordingView* view = nullptr;
};

HWND WindowTest::host = nullptr;

TEST_F(WindowTest, IsAChildAtTheOriginWithTheFramesSize) {
    EXPECT_EQ(GetParent(child), host);
    LONG style = GetWindowLongW(child, GWL_STYLE);
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_TRUE(style & WS_VISIBLE);
    EXPECT_TRUE(style & WS_CLIPSIBLINGS);
    RECT r{};
    GetWindowRect(child, &r);
    // Treats the rectangle as two corner points and turns screen coordinates into the host's, so
    // the result does not depend on where the host stands. Right and bottom are exclusive, so they
    // equal the frame's size.
    MapWindowPoints(HWND_DESKTOP, host, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, kFrameW);
    EXPECT_EQ(r.bottom, kFrameH);
    // Windows sends double-click messages only to classes with this style. The button test posts
    // such messages directly and would not notice if it were missing.
    EXPECT_TRUE(GetClassLongW(child, GCL_STYLE) & CS_DBLCLKS);
}

TEST_F(WindowTest, ShowsWhatTheViewsPaintAndRepaintsWhatIsInvalidated) {
    const std::uint32_t green = rgbOf(40, 160, 40);
    EXPECT_EQ(shown(child, 5, 5), green);
    EXPECT_EQ(shown(child, kFrameW - 1, kFrameH - 1), green);
    EXPECT_EQ(printed(child, 60, 45), green);

    view->colour = {200, 30, 60, 255};
    // Taken before the repaint is requested, so that an earlier paint cannot satisfy the wait.
    int before = view->paints;
    view->invalid();
    ASSERT_TRUE(pumpUntil([&] { return view->paints > before; }));
    EXPECT_EQ(shown(child, 60, 45), rgbOf(200, 30, 60));
    EXPECT_EQ(printed(child, 1, 1), rgbOf(200, 30, 60));
}

TEST_F(WindowTest, ButtonsReachTheViewWithTheKitsBits) {
    // The low word of the keys holds what is down at that moment, so the released button is
    // missing from the up message while shift or control stays. For the extra buttons the high
    // word names the button: the fourth goes down with 0x00010020 and up with 0x00010000.
    struct Press {
        const char* name;
        UINT down, up;
        WPARAM downKeys, upKeys;
        std::int32_t expected;
    } presses[] = {
        {"left", WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, 0, gui::kLButton},
        {"left with shift", WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON | MK_SHIFT, MK_SHIFT,
         gui::kLButton | gui::kShift},
        {"double left", WM_LBUTTONDBLCLK, WM_LBUTTONUP, MK_LBUTTON, 0,
         gui::kLButton | gui::kDoubleClick},
        {"middle", WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON, 0, gui::kMButton},
        {"right with control", WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON | MK_CONTROL, MK_CONTROL,
         gui::kRButton | gui::kControl},
        {"double right", WM_RBUTTONDBLCLK, WM_RBUTTONUP, MK_RBUTTON, 0,
         gui::kRButton | gui::kDoubleClick},
        {"fourth", WM_XBUTTONDOWN, WM_XBUTTONUP, MAKEWPARAM(MK_XBUTTON1, XBUTTON1),
         MAKEWPARAM(0, XBUTTON1), gui::kButton4},
        {"fifth, double", WM_XBUTTONDBLCLK, WM_XBUTTONUP, MAKEWPARAM(MK_XBUTTON2, XBUTTON2),
         MAKEWPARAM(0, XBUTTON2), gui::kButton5 | gui::kDoubleClick},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.name);
        view->events.clear();
        PostMessageW(child, p.down, p.downKeys, at(30, 40));
        PostMessageW(child, p.up, p.upKeys, at(31, 41));
        // Waits for at least two events, then demands exactly two, so a message reported twice
        // fails too.
        ASSERT_TRUE(pumpUntil([&] { return view->events.size() >= 2; }));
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
}

TEST_F(WindowTest, ADragCapturesTheMouseAndReportsPositionsOutsideTheWindow) {
    // The press is handled on its own first, so that the capture can be checked while the button
    // is still held. Posted messages reach the window with or without capture, which is why the
    // positions alone would not prove it.
    PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at(30, 40));
    ASSERT_TRUE(pumpUntil([&] { return view->events.size() >= 1; }));
    EXPECT_EQ(GetCapture(), child);
    PostMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, at(-5, 40));
    PostMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, at(130, -7));
    PostMessageW(child, WM_LBUTTONUP, 0, at(130, -7));
    ASSERT_TRUE(pumpUntil([&] { return view->events.size() >= 4; }));
    ASSERT_EQ(view->events.size(), 4u);
    EXPECT_EQ(view->events[1].kind, 'm');
    EXPECT_EQ(view->events[1].where.x, -5);
    EXPECT_EQ(view->events[1].buttons, gui::kLButton);
    EXPECT_EQ(view->events[2].kind, 'm');
    EXPECT_EQ(view->events[2].where.x, 130);
    EXPECT_EQ(view->events[2].where.y, -7);
    EXPECT_EQ(view->events[3].kind, 'u');
    EXPECT_EQ(view->events[3].where.y, -7);
    EXPECT_EQ(GetCapture(), nullptr);
}

// Mouse moves the frame's window takes from its queue, whether or not it passes them on.
int movesTaken = 0;
LRESULT CALLBACK countMoves(int code, WPARAM wParam, LPARAM lParam) {
    auto* msg = reinterpret_cast<MSG*>(lParam);
    // The hook also runs for messages that are only peeked at; counting removals alone keeps one
    // move from counting twice.
    if (code == HC_ACTION && wParam == PM_REMOVE && msg->message == WM_MOUSEMOVE) ++movesTaken;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(WindowTest, TheMoveThatEntersIsNotPassedOnButLaterOnesAre) {
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, countMoves, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    movesTaken = 0;
    POINT origin{0, 0};
    ClientToScreen(child, &origin);
    SetCursorPos(origin.x + 20, origin.y + 20);
    // The expected result is an empty event list, which would also be seen if no move had come at
    // all. The hook's count proves that one did.
    bool entered = pumpUntil([] { return movesTaken > 0; });
    pump();
    EXPECT_TRUE(entered) << "the pointer's move into the window never arrived";
    EXPECT_TRUE(view->events.empty()) << "the entering move went through";

    SetCursorPos(origin.x + 50, origin.y + 25);
    bool moved = pumpUntil([&] { return !view->events.empty(); });
    // Removed before the assertion, which would leave the test early and keep the hook installed.
    UnhookWindowsHookEx(hook);
    ASSERT_TRUE(moved);
    EXPECT_EQ(view->events.back().kind, 'm');
    EXPECT_EQ(view->events.back().where.x, 50);
    EXPECT_EQ(view->events.back().where.y, 25);
    EXPECT_EQ(view->events.back().buttons, 0);
    SetCursorPos(600, 450);
}

TEST_F(WindowTest, TheWheelIsNotPassedOn) {
    PostMessageW(child, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), at(10, 10));
    PostMessageW(child, WM_MOUSEHWHEEL, MAKEWPARAM(0, WHEEL_DELTA), at(10, 10));
    // Posted messages are already in the queue, so one pump is enough to show that nothing comes
    // through.
    pump();
    EXPECT_TRUE(view->events.empty());
}

// Two editors can be open at once; closing one leaves the other working, and the window class
// comes back after the last one went.
TEST_F(WindowTest, FramesComeAndGoIndependently) {
    RecordingView* secondView = nullptr;
    CFrame* second = openFrame({0, 0, 250, 255}, &secondView);
    ASSERT_NE(second, nullptr);
    frame->forget();
    // Cleared so that the teardown does not release the closed frame a second time.
    frame = nullptr;
    view = nullptr;
    int before = secondView->paints;
    secondView->invalid();
    EXPECT_TRUE(pumpUntil([&] { return secondView->paints > before; }));
    second->forget();
    pump();
    EXPECT_EQ(FindWindowExW(host, nullptr, nullptr, nullptr), nullptr) << "the windows are gone";

    // Stored in the fixture's members, so the teardown closes this one.
    frame = openFrame({1, 2, 3, 255}, &view);
    ASSERT_NE(frame, nullptr) << "a frame opens again after the last one closed";
    ASSERT_TRUE(pumpUntil([&] { return view->paints > 0; }));
}

}  // namespace
}  // namespace velmora_test
