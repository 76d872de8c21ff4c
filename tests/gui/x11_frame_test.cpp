// What only the X11 frame shows, against a real X server (Xvfb under ctest): a press reports
// every button held and a release the button released, the host may destroy its window before
// the editor closes, and without a display nothing opens and the bell is silent. What every
// window system's frame does: tests/kit/frame_window_test.cpp. Skipped when there is no DISPLAY.
#include "x11_host_window.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/kit.h"
#include "platform/gui/x11/x11_bell.h"

namespace {

using gui::CRect;

using kittest::kFrameHeight;
using kittest::kFrameWidth;
using kittest::ProbeView;

class X11Frame : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        std::unique_ptr<kittest::HostWindow> opened = kittest::openHostWindow(why);
        if (!opened) GTEST_SKIP() << why;
        host.reset(static_cast<X11HostWindow*>(opened.release()));
        frame = new gui::CFrame(CRect{0, 0, kFrameWidth, kFrameHeight}, host->parent(), nullptr);
        view = new ProbeView;
        frame->addView(view);
        ASSERT_TRUE(frame->isOpen());
    }
    void TearDown() override {
        if (frame) frame->forget();
    }

    template <class Done>
    bool idleUntil(Done done) {
        return host->idleUntil(*frame, done);
    }
    bool painted() {
        return idleUntil([&] { return host->shown(30, 20) == 0xFF0000u; });
    }

    std::unique_ptr<X11HostWindow> host;
    gui::CFrame* frame = nullptr;
    ProbeView* view = nullptr;
};

// As on Windows, a press carries every button held; a release carries the one released.
TEST_F(X11Frame, APressCarriesEveryButtonHeldAndAReleaseItsOwn) {
    ASSERT_TRUE(painted());
    using Button = kittest::HostWindow::Button;
    host->movePointer(40, 30);  // enters the view: not passed on
    host->movePointer(41, 30);
    host->press(Button::left, 0);
    host->press(Button::right, 0);
    host->press(Button::middle, 0);
    host->release(Button::right, 0);
    host->release(Button::middle, 0);
    host->release(Button::left, 0);
    using gui::kLButton;
    using gui::kMButton;
    using gui::kRButton;
    const std::vector<ProbeView::Event> expected = {
        {'m', 41, 30, 0},
        {'d', 41, 30, kLButton},
        {'d', 41, 30, kLButton | kRButton},
        {'d', 41, 30, kLButton | kRButton | kMButton},
        {'u', 41, 30, kRButton},
        {'u', 41, 30, kMButton},
        {'u', 41, 30, kLButton},
    };
    EXPECT_TRUE(idleUntil([&] { return view->events.size() >= expected.size(); }));
    ASSERT_EQ(view->events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(view->events[i].kind, expected[i].kind) << i;
        EXPECT_EQ(view->events[i].x, expected[i].x) << i;
        EXPECT_EQ(view->events[i].buttons, expected[i].buttons) << i;
    }
}

TEST_F(X11Frame, SurvivesTheHostDestroyingItsWindowFirst) {
    ASSERT_TRUE(painted());
    host->destroyHostWindow();
    view->invalid();
    EXPECT_TRUE(idleUntil([&] { return !frame->isOpen(); }));
    frame->forget();
    frame = nullptr;
}

TEST_F(X11Frame, ClosingRightAfterTheHostsWindowWentIsSafe) {
    host->destroyHostWindow();
    frame->forget();  // no idle in between: the window is destroyed twice
    frame = nullptr;
    gui::x11Bell();
}

// Without any display: no window, no bell, no crash.
TEST(X11NoDisplay, FramesStayClosedAndTheBellIsSilent) {
    const char* was = std::getenv("DISPLAY");
    const std::string saved = was ? was : "";
    unsetenv("DISPLAY");
    gui::x11Bell();
    auto* f = new gui::CFrame(CRect{0, 0, kFrameWidth, kFrameHeight}, reinterpret_cast<void*>(1234), nullptr);
    EXPECT_FALSE(f->isOpen());
    f->idle();
    f->forget();
    if (was) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
