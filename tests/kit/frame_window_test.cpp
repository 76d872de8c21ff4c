// The frame's window on a real window system: a child of the host's window at its origin, the
// views' painting on it, the mouse passed on with the kit's button bits, and parents that are not
// there. Run on X11 (under Xvfb) and on Win32 (under wine with a display); skipped without one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_window.h"
#include "surface.h"

namespace kittest {
namespace {

using gui::CPoint;
using gui::CRect;

class FrameWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        host = openHostWindow(why);
        if (!host) GTEST_SKIP() << why;
    }
    void TearDown() override {
        if (frame) frame->forget();
    }

    void open() {
        frame = new gui::CFrame(CRect{0, 0, kFrameWidth, kFrameHeight}, host->parent(), nullptr);
        view = new ProbeView;
        frame->addView(view);
    }

    // Runs the host's idle until `done` holds, or gives up after a generous while.
    template <class Done>
    bool idleUntil(Done done) {
        return host->idleUntil(*frame, done);
    }

    std::unique_ptr<HostWindow> host;
    gui::CFrame* frame = nullptr;
    ProbeView* view = nullptr;
};

TEST_F(FrameWindow, IsAShownChildAtTheOriginWithTheFramesSize) {
    open();
    ASSERT_TRUE(frame->isOpen());
    HostWindow::Placement at;
    ASSERT_TRUE(host->child(at));
    EXPECT_EQ(at.x, 0);
    EXPECT_EQ(at.y, 0);
    EXPECT_EQ(at.width, kFrameWidth);
    EXPECT_EQ(at.height, kFrameHeight);
    EXPECT_TRUE(at.shown);
}

// What the views paint shows on a black ground, and an invalidated view is painted again.
TEST_F(FrameWindow, ShowsWhatTheViewsPaintAndRepaintsWhatIsInvalidated) {
    open();
    ASSERT_TRUE(frame->isOpen());
    ASSERT_TRUE(idleUntil([&] { return host->shown(30, 20) == rgbOf(255, 0, 0); }));
    EXPECT_EQ(host->shown(20, 10), rgbOf(255, 0, 0));
    EXPECT_EQ(host->shown(5, 5), 0u);
    EXPECT_EQ(host->shown(60, 40), 0u);
    EXPECT_EQ(host->shown(kFrameWidth - 1, kFrameHeight - 1), 0u);

    view->colour = gui::CColor{0, 255, 0, 255};
    view->invalid();
    ASSERT_TRUE(idleUntil([&] { return host->shown(59, 39) == rgbOf(0, 255, 0); }));
    EXPECT_EQ(host->shown(20, 10), rgbOf(0, 255, 0));
}

// Presses carry their button, the modifier keys and a second click's double-click bit; the move
// that brings the pointer in is not passed on, later ones are; the wheel is not passed on; a
// drag out of the window keeps reporting where the pointer is and ends the capture with its
// release. (What the buttons of a release say differs between systems, and nothing reads it.)
TEST_F(FrameWindow, PassesTheMouseOnWithTheKitsButtonBits) {
    open();
    ASSERT_TRUE(frame->isOpen());
    ASSERT_TRUE(idleUntil([&] { return view->paints > 0; }));
    using Button = HostWindow::Button;
    using gui::kControl;
    using gui::kDoubleClick;
    using gui::kLButton;
    using gui::kMButton;
    using gui::kRButton;
    using gui::kShift;

    host->movePointer(30, 20);  // enters the view: not passed on
    ASSERT_TRUE(idleUntil([&] { return view->paints > 0; }));
    host->movePointer(32, 22);
    host->press(Button::left);
    host->release(Button::left);
    host->movePointer(50, 30);  // far enough for the next click not to count as the second
    host->doubleClick();
    host->press(Button::right, kShift);
    host->release(Button::right, kShift);
    host->press(Button::middle, kControl);
    host->release(Button::middle, kControl);
    host->wheel();
    host->press(Button::left);  // a drag out of the window
    host->movePointer(90, 70);
    host->movePointer(150, 120);
    host->release(Button::left);
    host->movePointer(40, 30);  // back in: not passed on
    host->movePointer(41, 30);

    const std::vector<ProbeView::Event> expected = {
        {'m', 32, 22, 0},
        {'d', 32, 22, kLButton},
        {'u', 32, 22, 0},
        {'m', 50, 30, 0},
        {'d', 50, 30, kLButton},
        {'u', 50, 30, 0},
        {'d', 50, 30, kLButton | kDoubleClick},
        {'u', 50, 30, 0},
        {'d', 50, 30, kRButton | kShift},
        {'u', 50, 30, 0},
        {'d', 50, 30, kMButton | kControl},
        {'u', 50, 30, 0},
        {'d', 50, 30, kLButton},
        {'m', 90, 70, kLButton},
        {'m', 150, 120, kLButton},
        {'u', 150, 120, 0},
        {'m', 41, 30, 0},
    };
    EXPECT_TRUE(idleUntil([&] { return !view->events.empty() && view->events.back().x == 41; }));
    host->idle(*frame);
    // Windows follows the end of each capture with a move to where the pointer is; a move that
    // goes nowhere says nothing, so those are left out.
    std::vector<ProbeView::Event> heard;
    std::string described;
    for (const ProbeView::Event& e : view->events) {
        described += std::string(1, e.kind) + " " + std::to_string(e.x) + "," + std::to_string(e.y) + " " +
                     std::to_string(e.buttons) + "; ";
        if (e.kind == 'm' && !heard.empty() && heard.back().x == e.x && heard.back().y == e.y) continue;
        heard.push_back(e);
    }
    ASSERT_EQ(heard.size(), expected.size()) << described;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ProbeView::Event& got = heard[i];
        const ProbeView::Event& want = expected[i];
        SCOPED_TRACE("event " + std::to_string(i));
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        if (want.kind != 'u') {
            EXPECT_EQ(got.buttons, want.buttons);
        }
    }
    EXPECT_FALSE(frame->capturing());
}

TEST_F(FrameWindow, ParentsThatAreNotThereGiveAClosedFrame) {
    for (void* bad : host->absentParents()) {
        auto* f = new gui::CFrame(CRect{0, 0, kFrameWidth, kFrameHeight}, bad, nullptr);
        EXPECT_FALSE(f->isOpen()) << bad;
        f->addView(new ProbeView);
        f->invalidRect({0, 0, 10, 10});
        f->idle();
        f->forget();
    }
    HostWindow::Placement at;
    EXPECT_FALSE(host->child(at)) << "nothing opened in the host's window";
}

}  // namespace
}  // namespace kittest
