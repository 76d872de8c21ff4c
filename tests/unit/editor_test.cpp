// The editor as a host drives it, painted offscreen: lifecycle, the frame timer, the panel's
// pixels at known places, the texts it writes and what the mouse does to the settings.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <limits>

#include "editor/tovek_editor.h"
#include "effect_fixture.h"
#include "platform/gui/offscreen/offscreen_frame.h"
#include "recording_context.h"
#include "runtime/host_services.h"

using namespace vst2;

namespace {

struct Rgb {
    int r, g, b;
};

// Source byte colour over an opaque destination, as the backends blend.
Rgb over(Rgb dst, int r, int g, int b, int a) {
    auto mix = [a](int s, int d) { return static_cast<int>(std::lround((s * a + d * (255 - a)) / 255.0)); };
    return {mix(r, dst.r), mix(g, dst.g), mix(b, dst.b)};
}

Rgb imagePixel(int image, int x, int y) {
    gui::CBitmap bitmap(image);
    std::uint32_t p = bitmap.pixels()[y * static_cast<int>(bitmap.getWidth()) + x];
    return {int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)};
}

int imageAlpha(int image, int x, int y) {
    gui::CBitmap bitmap(image);
    return int(bitmap.pixels()[y * static_cast<int>(bitmap.getWidth()) + x] >> 24);
}

void expectNear(Rgb got, Rgb want, int tolerance, const char* what) {
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

constexpr Rgb kBlack{0, 0, 0};

class Editor : public ::testing::Test {
protected:
    void SetUp() override {
        e.silence(64);  // the layout size comes from the audio path
        ASSERT_EQ(e.dispatch(effEditOpen), 1);
    }

    CTovekEditor* editor() { return static_cast<CTovekEditor*>(e.adapter->getEditor()); }
    gui::CFrame& frame() { return *editor()->getFrame(); }

    // One whole frame into the offscreen window, as the frame timer asks for it.
    void paint() {
        editor()->getView()->invalid();
        gui::offscreenPaintNow(frame());
    }
    void save(const char* path) { cairo_surface_write_to_png(gui::offscreenSurface(frame()), path); }
    Rgb px(int x, int y) {
        cairo_surface_t* s = gui::offscreenSurface(frame());
        cairo_surface_flush(s);
        const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
        std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
        return {int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)};
    }
    // One frame into a recorder, for texts and exact geometry.
    std::unique_ptr<RecordingContext> record() {
        auto rec = std::make_unique<RecordingContext>();
        editor()->getView()->draw(rec.get());
        return rec;
    }
    int paintsSoFar() { return static_cast<int>(std::lround(e.fx->v.pulsePhase / 0.07)); }

    EffectInstance e;
};

TEST_F(Editor, OpenCloseCyclesAsHostsDoThem) {
    ERect* rect = nullptr;
    ASSERT_EQ(e.dispatch(effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->bottom, 300);
    EXPECT_EQ(rect->right, 400);
    paint();
    const double textHeight = e.fx->textHeight, pen = e.fx->drawX;
    EXPECT_EQ(e.fx->v.editorWidth, 400);
    EXPECT_EQ(e.fx->v.editorHeight, 300);

    e.dispatch(effEditClose);
    EXPECT_EQ(editor()->getFrame(), nullptr);
    EXPECT_EQ(editor()->getView(), nullptr);
    EXPECT_EQ(TovekRedrawEditor(e.adapter), 0);
    e.dispatch(effEditClose);  // twice
    const std::int32_t tick = e.fx->lastFrameTick;
    e.clock.ms += 5000;
    e.dispatch(effEditIdle);  // idle while closed: no frame timer
    EXPECT_EQ(e.fx->lastFrameTick, tick);

    ASSERT_EQ(e.dispatch(effEditOpen), 1);
    ASSERT_EQ(e.dispatch(effEditOpen), 1);  // open while open replaces the window
    EXPECT_EQ(editor()->getView()->right, 400);
    EXPECT_EQ(editor()->getView()->bottom, 300);
    EXPECT_EQ(e.fx->textHeight, textHeight);  // drawing state survives the editor
    EXPECT_EQ(e.fx->drawX, pen);
    EXPECT_EQ(e.fx->frameRate, 30);
    paint();
    expectNear(px(0, 150), {255, 0, 0}, 0, "frame after reopening");
}

TEST(EditorLifetime, TheHostMayDestroyTheInstanceWithItsEditorOpen) {
    auto* e = new EffectInstance();
    e->silence(16);
    ASSERT_EQ(e->dispatch(effEditOpen), 1);
    e->dispatch(effEditIdle);
    delete e;  // effClose with the window still up
    SUCCEED();
}

TEST_F(Editor, FrameTimerRepaintsAtMostThirtyTimesASecond) {
    e.clock.ms = 0;
    e.dispatch(effEditIdle);  // the window's first paint
    const int first = paintsSoFar();
    const struct {
        std::int32_t ms;
        double frameRate;
        bool repaint;
    } steps[] = {{20, 30, false}, {34, 30, true},   {54, 30, false}, {67, 30, false},
                 {68, 30, true},  {1000, 0, false}, {2000, -5, false},
                 {3000, std::numeric_limits<double>::quiet_NaN(), false}, {3010, 60, true},
                 {3020, 60, false}, {3027, 60, true}};
    int expected = first;
    for (const auto& s : steps) {
        e.clock.ms = s.ms;
        e.fx->frameRate = s.frameRate;
        e.dispatch(effEditIdle);
        if (s.repaint) ++expected;
        EXPECT_EQ(paintsSoFar(), expected) << "at " << s.ms << " ms";
    }
    // A mouse event brings a stopped timer back to 30 frames a second.
    e.fx->frameRate = 0;
    frame().mouseMoved({5, 5}, 0);
    EXPECT_EQ(e.fx->frameRate, 30);
    e.clock.ms = 5000;
    e.dispatch(effEditIdle);
    EXPECT_EQ(paintsSoFar(), expected + 1);
}

TEST_F(Editor, ButtonsLightForTheirSetting) {
    const Rgb plain = over(kBlack, 0, 127, 127, 127);
    const Rgb lit = over(plain, 76, 153, 153, 204);
    const Rgb switchPlain = over(kBlack, 127, 127, 0, 127);
    const Rgb switchLit = over(switchPlain, 153, 153, 76, 204);
    for (double speed : {0.0, 1.0}) {
        e.setSlider(TQuenraEffect::kSliderSpeed, speed);
        e.setSlider(TQuenraEffect::kSliderLink, 0);
        e.setSlider(TQuenraEffect::kSliderGate, 1);
        paint();
        expectNear(px(145, 45), speed == 1 ? lit : plain, 2, "45 button");
        expectNear(px(145, 95), speed == 0 ? lit : plain, 2, "33 button");
        expectNear(px(195, 45), switchPlain, 2, "LINK off");
        expectNear(px(195, 95), switchLit, 2, "GATE on");
        // The photo shows the speed: the turntable at (258, 5) for 33, the horn at (289, 5).
        if (speed == 0) {
            expectNear(px(300, 50), imagePixel(4, 42, 45), 0, "turntable photo");
            expectNear(px(265, 50), imagePixel(4, 7, 45), 0, "turntable photo");
        } else {
            expectNear(px(300, 50), imagePixel(5, 11, 45), 0, "horn photo");
            expectNear(px(265, 50), kBlack, 0, "left of the horn photo");
        }
    }
}

TEST_F(Editor, BarFillsEndWhereTheirValuesSay) {
    const Rgb fill = over(kBlack, 0, 127, 255, 127);
    const struct {
        int slider;
        double value;
        int row, lastFilled;
    } cases[] = {{TQuenraEffect::kSliderVolume, 1, 128, 47},
                 {TQuenraEffect::kSliderVolume, 10, 128, 389},
                 {TQuenraEffect::kSliderDepth, 1000, 288, 389},
                 {TQuenraEffect::kSliderDepth, 350, 288, 142}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "slider " << c.slider << " = " << c.value);
        e.setSlider(c.slider, c.value);
        paint();
        expectNear(px(c.lastFilled, c.row), fill, 2, "last filled column");
        expectNear(px(11, c.row), fill, 2, "first filled column");
        if (c.lastFilled < 389) expectNear(px(c.lastFilled + 1, c.row), kBlack, 0, "past the fill");
        e.setSlider(c.slider, c.slider == TQuenraEffect::kSliderVolume ? 1 : 350);
    }
    // Level 0: only the one-pixel column at x 10, which the box's edge covers already.
    e.setSlider(TQuenraEffect::kSliderVolume, 0);
    paint();
    expectNear(px(11, 128), kBlack, 0, "empty noise bar");
    expectNear(px(10, 128), {0, 127, 255}, 2, "box edge");
}

TEST_F(Editor, MeterShowsGateAndInputLevel) {
    const Rgb greenZone = over(kBlack, 0, 255, 0, 51);
    const Rgb levelThenGreen = over(over(kBlack, 127, 127, 127, 127), 0, 255, 0, 51);
    const Rgb gateOpen = over(kBlack, 0, 76, 0, 242);
    const struct {
        double level, gate;
        Rgb bar, strip;
    } cases[] = {{-144, 0, greenZone, kBlack}, {0, 1, levelThenGreen, gateOpen}};
    for (const auto& c : cases) {
        e.fx->v.inputLevelDb = c.level;
        e.fx->v.noiseGate = c.gate;
        paint();
        expectNear(px(300, 158), c.bar, 2, "level bar");
        expectNear(px(300, 145), c.strip, 2, "gate strip");
        expectNear(px(389, 145), c.strip, 2, "gate strip end");
    }
    // A half-open gate is part red, part green, and the strip ends part way.
    e.fx->v.noiseGate = 0.5;
    paint();
    expectNear(px(150, 145), over(kBlack, 127, 38, 0, 242), 2, "half-open gate");
    expectNear(px(300, 145), kBlack, 0, "past the half strip");
}

TEST_F(Editor, RedFrameAndPulsingVeil) {
    // A logo pixel no overlay covers shows the veil's alpha of each frame.
    const int x = 50, y = 50;
    ASSERT_EQ(imageAlpha(1, x, y), 0);
    ASSERT_EQ(imageAlpha(2, x, y), 0);
    const Rgb logo = imagePixel(0, x, y);
    for (int frameNo = 0; frameNo <= 45; ++frameNo) {
        paint();
        if (frameNo > 2 && frameNo != 22 && frameNo != 45) continue;
        const double alpha = 0.3 * std::cos(0.07 * frameNo) + 0.5;
        expectNear(px(x, y), over(logo, 0, 0, 0, quenra::colourByte(alpha)), 1, "veil");
    }
    for (auto [fx, fy] : {std::pair{0, 150}, {399, 150}, {200, 0}, {200, 299}})
        expectNear(px(fx, fy), {255, 0, 0}, 0, "red frame");
    EXPECT_NEAR(e.fx->v.pulsePhase, 46 * 0.07, 1e-9);
}

TEST_F(Editor, ReadOutsAndCaptions) {
    auto rec = record();
    EXPECT_EQ(rec->lineAt(112), "volume:  1.0 * realistic");
    EXPECT_EQ(rec->lineAt(142), "gate and input-volume -144.0 dB FS");
    EXPECT_EQ(rec->lineAt(272), "wow & flutter depth:  1.00 * realistic");
    EXPECT_EQ(rec->lineAt(85), "v20241113");
    EXPECT_EQ(rec->lineAt(8), "45LINKLINK");  // 45 plain; LINK plain and lit (linked)
    EXPECT_EQ(rec->lineAt(58), "3333GATEGATE");

    e.fx->v.inputLevelDb = 0;
    e.setSlider(TQuenraEffect::kSliderDepth, 1000);
    e.setSlider(TQuenraEffect::kSliderVolume, -2);
    rec = record();
    EXPECT_EQ(rec->lineAt(142), "gate and input-volume +0.0 dB FS");
    EXPECT_EQ(rec->lineAt(272), "wow & flutter depth:  2.86 * realistic");
    EXPECT_EQ(rec->lineAt(112), "volume: -2.0 * realistic");

    // Every text is in the panel's font, Courier New at 11 pixels.
    for (const DrawOp& op : rec->of(DrawOp::Text)) EXPECT_EQ(op.fontSize, 11);
}

TEST_F(Editor, FlutterCurveIsAPolylineAcrossThePanel) {
    record();  // the first frame sets the baseline
    e.fx->v.noiseGate = 1;
    auto rec = record();
    std::vector<DrawOp> curve;
    for (const DrawOp& op : rec->of(DrawOp::Line))
        if (op.colour == gui::CColor{0, 255, 255, 255}) curve.push_back(op);
    ASSERT_EQ(curve.size(), 400u);
    EXPECT_EQ(curve.front().a, 0);
    EXPECT_EQ(curve.front().b, 217);  // starts on the centre line, 217.5
    for (std::size_t k = 1; k < curve.size(); ++k) {
        EXPECT_EQ(curve[k].a, curve[k - 1].c);  // each piece starts where the last ended
        EXPECT_EQ(curve[k].c, double(k));
        EXPECT_NEAR(curve[k].d, 217, 153);
    }
    // The guide line lies at y 217 from x 10 to 390.
    bool guide = false;
    for (const DrawOp& op : rec->of(DrawOp::Line))
        guide |= op.b == 217 && op.d == 217 && op.a == 10 && op.c == 390;
    EXPECT_TRUE(guide);
}

// --------------------------------------------------------------------------- interaction

struct MouseStep {
    enum Kind { Down, Up, Move } kind;
    double x, y;
    std::int32_t buttons;
};

class EditorMouse : public Editor {
protected:
    // Each event reaches the view through the frame, then one frame is drawn.
    void run(const std::vector<MouseStep>& steps) {
        for (const MouseStep& s : steps) {
            if (s.kind == MouseStep::Down) frame().mouseDown({s.x, s.y}, s.buttons);
            if (s.kind == MouseStep::Up) frame().mouseUp({s.x, s.y}, s.buttons);
            if (s.kind == MouseStep::Move) frame().mouseMoved({s.x, s.y}, s.buttons);
            last = record();
        }
    }
    double slider(int n) { return e.fx->sliderValues[n]; }
    std::unique_ptr<RecordingContext> last;
};

constexpr std::int32_t L = gui::kLButton, R = gui::kRButton;

TEST_F(EditorMouse, ClicksDragsAndResets) {
    using K = MouseStep;
    const struct {
        const char* what;
        int slider;
        double before;
        std::vector<MouseStep> steps;
        double after;
    } cases[] = {
        {"45 selects 45 rpm", 1, 0, {{K::Down, 130, 30, L}, {K::Up, 130, 30, 0}}, 1},
        {"33 selects 33 rpm", 1, 1, {{K::Down, 130, 80, L}, {K::Up, 130, 80, 0}}, 0},
        {"right edge of 45 is outside", 1, 0, {{K::Down, 150, 30, L}}, 0},
        {"held LINK flips once", 2, 1, {{K::Down, 180, 30, L}, {K::Move, 181, 31, L}, {K::Move, 182, 32, L}}, 0},
        {"LINK click, release, click", 2, 1,
         {{K::Down, 180, 30, L}, {K::Up, 180, 30, 0}, {K::Down, 180, 30, L}, {K::Up, 180, 30, 0}}, 1},
        {"LINK at 0.5 does nothing", 2, 0.5, {{K::Down, 180, 30, L}, {K::Up, 180, 30, 0}}, 0.5},
        {"GATE toggles", 15, 1, {{K::Down, 180, 80, L}, {K::Up, 180, 80, 0}}, 0},
        {"sliding from LINK to GATE", 15, 1, {{K::Down, 180, 30, L}, {K::Move, 180, 80, L}, {K::Up, 180, 80, 0}}, 1},
        {"noise bar at x 20", 14, 1, {{K::Down, 20, 120, L}}, 0},
        {"noise bar at x 200", 14, 1, {{K::Down, 200, 120, L}}, 5.04},
        {"noise bar at x 389", 14, 1, {{K::Down, 389, 120, L}}, 10},
        {"noise bar drag follows", 14, 1, {{K::Down, 20, 120, L}, {K::Move, 200, 125, L}}, 5.04},
        {"drag out of the bar stops", 14, 1, {{K::Down, 200, 120, L}, {K::Move, 300, 140, L}}, 5.04},
        {"noise bar right click", 14, 7, {{K::Down, 300, 120, R}}, 1},
        {"flutter bar at x 20", 4, 350, {{K::Down, 20, 280, L}}, 0},
        {"flutter bar at x 145", 4, 0, {{K::Down, 145, 280, L}}, 350},
        {"flutter bar at x 200", 4, 0, {{K::Down, 200, 280, L}}, 504},
        {"flutter bar at x 389", 4, 0, {{K::Down, 389, 280, L}}, 1000},
        {"flutter bar right click", 4, 10, {{K::Down, 100, 280, R}}, 350},
        {"shift-click does nothing", 1, 0, {{K::Down, 130, 30, L | gui::kShift}}, 0},
        {"shift-click on a bar", 14, 1, {{K::Down, 200, 120, L | gui::kShift}}, 1},
        {"middle button does nothing", 14, 1, {{K::Down, 200, 120, gui::kMButton}}, 1},
        {"left click on the logo", 4, 10, {{K::Down, 50, 50, L}}, 10},
    };
    for (const auto& c : cases) {
        e.setSlider(c.slider, c.before);
        run(c.steps);
        EXPECT_NEAR(slider(c.slider), c.after, 1e-9) << c.what;
        run({{K::Up, -50, -50, 0}});
        e.setSlider(c.slider, c.before == 0.5 ? 1 : slider(c.slider));
    }
}

TEST_F(EditorMouse, ThirtyThreeLightsInTheSameFrameThePhotoInTheNext) {
    e.setSlider(1, 1);
    run({{MouseStep::Down, 130, 80, L}});
    EXPECT_EQ(slider(1), 0);
    bool lit33 = false, horn = false, turntable = false;
    for (const DrawOp& op : last->ops) {
        lit33 |= op.kind == DrawOp::Fill && op.a == 110 && op.b == 60 &&
                 op.colour == gui::CColor{76, 153, 153, 204};
        horn |= op.kind == DrawOp::Image && op.a == 289;
    }
    EXPECT_TRUE(lit33);
    EXPECT_TRUE(horn);  // the photo was drawn before the test ran
    run({{MouseStep::Up, 130, 80, 0}});
    for (const DrawOp& op : last->ops) turntable |= op.kind == DrawOp::Image && op.a == 258;
    EXPECT_TRUE(turntable);
}

TEST_F(EditorMouse, RightButtonOnTheLogoRestoresEveryDefault) {
    for (int n : {1, 2, 4, 14, 15}) e.setSlider(n, 0.25);
    e.fx->v.flutterPointMs = 1;
    e.fx->v.popLevel = 1;
    e.fx->v.popRate = 1;
    e.fx->v.popDecayScale = 3;
    run({{MouseStep::Down, 50, 50, R}});
    EXPECT_EQ(slider(1), 0);
    EXPECT_EQ(slider(2), 1);
    EXPECT_EQ(slider(4), 350);
    EXPECT_EQ(slider(14), 1);
    EXPECT_EQ(slider(15), 1);
    EXPECT_EQ(e.fx->v.flutterPointMs, 480);
    EXPECT_EQ(e.fx->v.popLevel, 0.07);
    EXPECT_EQ(e.fx->v.popRate, 0.5);
    EXPECT_EQ(e.fx->v.popDecayScale, 1);
    EXPECT_EQ(last->lineAt(40), "RESET");
    // Held, it keeps resetting in every frame.
    e.setSlider(4, 5);
    run({{MouseStep::Move, 51, 51, 0}});
    EXPECT_EQ(slider(4), 350);
    EXPECT_EQ(last->lineAt(40), "RESET");
    run({{MouseStep::Up, 51, 51, 0}});
    EXPECT_EQ(last->lineAt(40), "");
}

TEST_F(EditorMouse, TheHostReadsWhatTheMouseSet) {
    run({{MouseStep::Down, 200, 120, L}, {MouseStep::Up, 200, 120, 0}});
    EXPECT_NEAR(e.effect->getParameter(e.effect, 3), 0.504, 1e-6);
    run({{MouseStep::Down, 130, 30, L}, {MouseStep::Up, 130, 30, 0}});
    EXPECT_EQ(e.effect->getParameter(e.effect, 0), 1.0f);
}

// A press and release between two paints (a quick tap; on Windows the paint message comes after
// both) still reach the panel: each is seen by a paint of its own, in order.
TEST_F(EditorMouse, ClicksQuickerThanAFrameStillCount) {
    e.setSlider(1, 0);
    frame().mouseDown({130, 30}, L);
    frame().mouseUp({130, 30}, 0);
    EXPECT_EQ(e.fx->mouseButtons, 0);  // between paints the entries hold the latest event
    EXPECT_EQ(e.fx->waitingMouseEvents(), 2);
    record();
    EXPECT_EQ(slider(1), 1) << "the press's paint";
    e.setSlider(1, 0);
    record();
    record();
    EXPECT_EQ(slider(1), 0) << "\"45\" acts once, not again on later paints";

    // Two quick clicks on "LINK" before any paint toggle it twice over the next four paints.
    e.setSlider(2, 1);
    for (int click = 0; click < 2; ++click) {
        frame().mouseDown({180, 30}, L);
        frame().mouseUp({180, 30}, 0);
    }
    std::vector<double> link;
    for (int paint = 0; paint < 5; ++paint) {
        record();
        link.push_back(slider(2));
    }
    EXPECT_EQ(link, (std::vector<double>{0, 0, 1, 1, 1}));
}

TEST_F(EditorMouse, APressKeepsItsPositionAndAtMostTwoClicksWait) {
    // Seen where it happened, though the pointer moved off the bar before the paint.
    frame().mouseDown({200, 120}, L);
    frame().mouseMoved({300, 200}, L);
    record();
    EXPECT_NEAR(slider(14), 5.04, 1e-9);
    e.setSlider(14, 1);
    record();  // from now on the live position, outside the bar
    EXPECT_EQ(slider(14), 1);
    run({{MouseStep::Up, 300, 200, 0}});

    // Three clicks before any paint: the oldest (x 100) is dropped.
    for (double x : {100.0, 200.0, 300.0}) {
        frame().mouseDown({x, 120}, L);
        frame().mouseUp({x, 120}, 0);
    }
    EXPECT_EQ(e.fx->waitingMouseEvents(), 4);
    std::vector<double> volume;
    for (int paint = 0; paint < 5; ++paint) {
        record();
        volume.push_back(std::round(slider(14) * 100) / 100);
    }
    EXPECT_EQ(volume, (std::vector<double>{5.04, 5.04, 7.84, 7.84, 7.84}));
}

// The frame timer once compared a millisecond count with lastFrameTick 0 as a signed
// difference: from 2^31 ms (24.9 days) on, the editor painted once and never again, and
// ignored every click.
TEST_F(EditorMouse, ClicksWorkWhereverTheMillisecondCountStands) {
    for (double days : {26.0, 30.0, 45.0}) {
        SCOPED_TRACE(testing::Message() << days << " days");
        e.fx->lastFrameTick = 0;  // as ResetState leaves it
        e.clock.ms = static_cast<std::uint32_t>(static_cast<std::uint64_t>(days * 86400000));
        e.setSlider(1, 0);
        frame().mouseDown({130, 30}, L);
        e.dispatch(effEditIdle);
        EXPECT_EQ(e.fx->lastFrameTick, static_cast<std::int32_t>(e.clock.ms)) << "no redraw";
        frame().mouseUp({130, 30}, 0);
        e.clock.ms += 40;
        e.dispatch(effEditIdle);
        EXPECT_EQ(e.fx->lastFrameTick, static_cast<std::int32_t>(e.clock.ms)) << "no redraw";
        EXPECT_EQ(slider(1), 1);
    }
}

TEST_F(EditorMouse, EntriesRecordButtonsAndPositions) {
    const struct {
        std::int32_t kit;
        double bits;
    } cases[] = {{L | gui::kShift, 9},
                 {gui::kMButton, 64},
                 {R | gui::kControl | gui::kAlt, 22},
                 {L | gui::kDoubleClick, 1},
                 {gui::kButton4 | gui::kShift, 8},
                 {gui::kButton5, 0}};
    for (const auto& c : cases) {
        frame().mouseDown({12, 34}, c.kit);
        EXPECT_EQ(e.fx->mouseButtons, c.bits) << c.kit;
        frame().mouseUp({12, 34}, 0);
        EXPECT_EQ(e.fx->mouseButtons, 0);
    }
    // A drag keeps reporting positions beyond the view until the release.
    frame().mouseDown({100, 100}, L);
    frame().mouseMoved({-20, 350}, L);
    EXPECT_EQ(e.fx->mouseX, -20);
    EXPECT_EQ(e.fx->mouseY, 350);
    EXPECT_EQ(e.fx->mouseButtons, 1);
    frame().mouseUp({450, -3}, 0);
    EXPECT_EQ(e.fx->mouseX, 450);
    EXPECT_EQ(e.fx->mouseButtons, 0);
    e.fx->frameRate = 60;
    frame().mouseMoved({1, 1}, 0);
    EXPECT_EQ(e.fx->frameRate, 60);
}

}  // namespace
