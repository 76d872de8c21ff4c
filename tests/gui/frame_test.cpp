// Frames on the offscreen backend: what a paint covers, when it happens, and where mouse
// events go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas_fixture.h"

namespace {

using gui::CPoint;
using gui::CRect;
using guitest::surfacePixel;

// The colour fillSurface lays down before a paint, distinct from the view's white and the frame's
// black, so untouched pixels can be told apart.
constexpr std::uint32_t kBluePixel = 0xFF0000FFu;

// Draws a white square and a long white line, and counts its paints.
class MarkView : public gui::CView {
public:
    explicit MarkView(const CRect& r) : CView(r) {}
    void draw(gui::CDrawContext* dc) override {
        ++paints;
        dc->setFillColor(gui::kWhiteCColor);
        dc->drawRect(CRect{12, 12, 16, 16}, gui::kDrawFilled);
        dc->setFrameColor(gui::kWhiteCColor);
        // The line runs the full width of the 60-pixel frames, well past the small dirty areas, so
        // a paint that failed to clip would show on row 20.
        dc->moveTo(CPoint{0, 20});
        dc->lineTo(CPoint{59, 20});
    }
    int paints = 0;
};

// Holds one reference to the frame and drops it at the end of the test, even when an ASSERT
// returns early. Copying is disabled because two copies would forget the same reference.
struct Frame {
    gui::CFrame* f;
    explicit Frame(const CRect& r) : f(new gui::CFrame(r, nullptr, nullptr)) {}
    ~Frame() { f->forget(); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    cairo_surface_t* surface() const { return gui::offscreenSurface(*f); }
};

// Draws straight on the surface without telling the frame, so nothing becomes dirty and the colour
// stays until a paint covers it.
void fillSurface(cairo_surface_t* surface, double r, double g, double b) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    cairo_destroy(cr);
}

TEST(OffscreenFrame, IsOpenWithAnImageOfTheFramesSize) {
    Frame frame(CRect{0, 0, 60, 40});
    EXPECT_TRUE(frame.f->isOpen());
    // An ASSERT, because the size queries below need a surface.
    ASSERT_NE(frame.surface(), nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(frame.surface()), 60);
    EXPECT_EQ(cairo_image_surface_get_height(frame.surface()), 40);
}

TEST(OffscreenFrame, APaintFillsItsAreaBlackAndDrawsOnlyThere) {
    Frame frame(CRect{0, 0, 60, 40});
    auto* view = new MarkView(CRect{0, 0, 60, 40});
    frame.f->addView(view);
    // Uses up the paint a new frame starts with; otherwise it would still be due and could cover
    // the blue laid down next.
    frame.f->idle();
    fillSurface(frame.surface(), 0, 0, 1);

    frame.f->invalidRect(CRect{10, 10, 30, 30});
    // Paints at once, without waiting for an idle.
    gui::offscreenPaintNow(*frame.f);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const bool dirty = x >= 10 && x < 30 && y >= 10 && y < 30;
            const bool mark = (x >= 12 && x < 16 && y >= 12 && y < 16) || y == 20;
            // The dirty test comes first: (5, 20) lies on the line but stays blue, (12, 12) is
            // white and (10, 10) is black.
            const std::uint32_t expected =
                !dirty ? kBluePixel : mark ? guitest::kWhite : guitest::kBlack;
            ASSERT_EQ(surfacePixel(frame.surface(), x, y), expected) << x << "," << y;
        }
}

TEST(OffscreenFrame, InvalidationsGatherIntoOnePaintAtIdle) {
    Frame frame(CRect{0, 0, 60, 40});
    auto* view = new MarkView(CRect{0, 0, 60, 40});
    frame.f->addView(view);
    frame.f->idle();
    EXPECT_EQ(view->paints, 1);
    frame.f->idle();
    EXPECT_EQ(view->paints, 1);  // nothing dirty, nothing painted

    fillSurface(frame.surface(), 0, 0, 1);
    frame.f->invalidRect(CRect{2, 2, 4, 4});
    frame.f->invalidRect(CRect{40.5, 30, 44.2, 33.7});  // grows to whole pixels
    // Invalidating only records the area; the count moves at the next idle.
    EXPECT_EQ(view->paints, 1);
    frame.f->idle();
    EXPECT_EQ(view->paints, 2);
    // The paint covered the bounding box of both, from (2, 2) to (45, 34).
    EXPECT_EQ(surfacePixel(frame.surface(), 2, 2), guitest::kBlack);
    // (30, 10) lies in neither rectangle, only in the box around both.
    EXPECT_EQ(surfacePixel(frame.surface(), 30, 10), guitest::kBlack);
    EXPECT_EQ(surfacePixel(frame.surface(), 44, 33), guitest::kBlack);
    // Right and bottom edges are exclusive: 44.2 grows to 45 and 33.7 to 34, so column 45 and row
    // 34 keep their blue.
    EXPECT_EQ(surfacePixel(frame.surface(), 45, 33), kBluePixel);
    EXPECT_EQ(surfacePixel(frame.surface(), 44, 34), kBluePixel);
    EXPECT_EQ(surfacePixel(frame.surface(), 1, 2), kBluePixel);
}

TEST(OffscreenFrame, InvalidatingOutsideTheFramePaintsNothing) {
    Frame frame(CRect{0, 0, 60, 40});
    auto* view = new MarkView(CRect{0, 0, 60, 40});
    frame.f->addView(view);
    frame.f->idle();
    // One rectangle lies past the far corner and one before the origin. Neither meets the frame,
    // so the count stays at the one paint from the first idle.
    frame.f->invalidRect(CRect{100, 100, 200, 200});
    frame.f->invalidRect(CRect{-20, -20, -10, -10});
    frame.f->idle();
    EXPECT_EQ(view->paints, 1);
}

// Records what reaches it; handles button-downs only when told to.
class RecordingView : public gui::CView {
public:
    RecordingView(const CRect& r, bool handlesDown) : CView(r), handles(handlesDown) {}
    gui::CMouseEventResult onMouseDown(CPoint& p, std::int32_t) override {
        // Recorded before the answer is chosen, so a refused down still appears in the log. The
        // point is stored by value, since p refers to the caller's object.
        events.push_back({'d', p});
        return handles ? gui::kMouseEventHandled : gui::kMouseEventNotHandled;
    }
    gui::CMouseEventResult onMouseUp(CPoint& p, std::int32_t) override {
        events.push_back({'u', p});
        return gui::kMouseEventHandled;
    }
    gui::CMouseEventResult onMouseMoved(CPoint& p, std::int32_t) override {
        events.push_back({'m', p});
        return gui::kMouseEventHandled;
    }
    struct Event {
        char kind;
        CPoint at;
    };
    std::vector<Event> events;
    // The order of events as one string: a down, two moves and an up read "dmmu".
    std::string kinds() const {
        std::string s;
        for (const Event& e : events) s += e.kind;
        return s;
    }

private:
    bool handles;
};

TEST(FrameMouse, AHandledDownCapturesUntilTheUp) {
    Frame frame(CRect{0, 0, 60, 40});
    auto* left = new RecordingView(CRect{0, 0, 30, 40}, true);
    auto* right = new RecordingView(CRect{30, 0, 60, 40}, true);
    frame.f->addView(left);
    frame.f->addView(right);

    frame.f->mouseDown(CPoint{10, 10}, gui::kLButton);
    EXPECT_TRUE(frame.f->capturing());
    // Both moves go to the left view although neither point is inside it, because that view took
    // the down.
    frame.f->mouseMoved(CPoint{45, 10}, gui::kLButton);   // over the other view
    frame.f->mouseMoved(CPoint{-15, 70}, gui::kLButton);  // outside the frame
    frame.f->mouseUp(CPoint{50, 5}, gui::kLButton);
    EXPECT_FALSE(frame.f->capturing());
    // The capture ended with the up, so this move goes by position and is the one event the right
    // view gets.
    frame.f->mouseMoved(CPoint{45, 10}, 0);

    EXPECT_EQ(left->kinds(), "dmmu");
    // Event 2 is the move outside the frame; its position arrives as sent, not clamped to the view
    // or frame.
    EXPECT_DOUBLE_EQ(left->events[2].at.x, -15);
    EXPECT_DOUBLE_EQ(left->events[2].at.y, 70);
    EXPECT_EQ(right->kinds(), "m");
}

TEST(FrameMouse, AnUnhandledDownCapturesNothing) {
    Frame frame(CRect{0, 0, 60, 40});
    auto* left = new RecordingView(CRect{0, 0, 30, 40}, false);
    auto* right = new RecordingView(CRect{30, 0, 60, 40}, true);
    frame.f->addView(left);
    frame.f->addView(right);

    frame.f->mouseDown(CPoint{10, 10}, gui::kLButton);
    EXPECT_FALSE(frame.f->capturing());
    // The button is still held, but without a capture the view under the pointer gets the move.
    frame.f->mouseMoved(CPoint{45, 10}, gui::kLButton);
    frame.f->mouseMoved(CPoint{-15, 70}, gui::kLButton);  // over no view: nobody hears it
    // The up also goes by position, so the right view hears an up whose down went to the left one.
    frame.f->mouseUp(CPoint{50, 5}, gui::kLButton);
    EXPECT_EQ(left->kinds(), "d");
    EXPECT_EQ(right->kinds(), "mu");
}

}  // namespace
