// The editor panel, painted whole on every frame: logo, speed photo, buttons, bars, meter and
// the live flutter curve, with the mouse tests at their places in the frame. The tests write
// slider values directly (the audio hooks read them on their next block or sample) through
// editSlider, so that the host hears of every change once the paint is over.
#include <algorithm>
#include <cmath>

#include "runtime/host_services.h"
#include "effect/speeds.h"
#include "quenra_effect.h"

using quenra::finiteGuard;
using quenra::nearlyEqual;

namespace {

constexpr double kTwoPi = 6.283185307179586;

bool inside(double x, double y, double x1, double y1, double x2, double y2) {
    return x1 <= x && x < x2 && y1 <= y && y < y2;
}

}  // namespace

void TQuenraEffect::colour(double r, double g, double b, double a) {
    drawRed = finiteGuard(r);
    drawGreen = finiteGuard(g);
    drawBlue = finiteGuard(b);
    drawAlpha = finiteGuard(a);
}

void TQuenraEffect::text(double x, double y, double slot) {
    drawX = finiteGuard(x);
    drawY = finiteGuard(y);
    gfxDrawString(slot);
}

// A button's face: its 40-pixel square at (x, top) and its caption just above.
void TQuenraEffect::buttonFace(double x, double top, double slot) {
    gfxRect(x, top, 40, 40);
    text(x, top - 2, slot);
}

// A speed button: a left click selects its speed, and it is lit in the same frame.
void TQuenraEffect::speedButton(const MouseSnapshot& m, double top, double speed, double slot) {
    colour(0, 0.5, 0.5, 0.5);
    buttonFace(110, top, slot);
    if (inside(m.x, m.y, 110, top, 150, top + 40) && nearlyEqual(m.buttons, 1))
        editSlider(kSliderSpeed, speed);
    if (nearlyEqual(sliderValues[kSliderSpeed], speed)) {
        colour(0.3, 0.6, 0.6, 0.8);
        buttonFace(110, top, slot + 1);
    }
}

// A switch is drawn before its test, so a click shows in the next frame. The latch, shared by
// both switches, makes a held click flip once.
void TQuenraEffect::switchButton(const MouseSnapshot& m, double top, int slider, double slot) {
    const quenra::RelaxedDouble& s = sliderValues[slider];
    colour(0.5, 0.5, 0, 0.5);
    buttonFace(160, top, slot);
    if (nearlyEqual(s, 1)) {
        colour(0.6, 0.6, 0.3, 0.8);
        buttonFace(160, top, slot + 1);
    }
    if (inside(m.x, m.y, 160, top, 200, top + 40) && nearlyEqual(m.buttons, 1)) {
        if (nearlyEqual(s, 0) && nearlyEqual(v.toggleLatch, 0)) {
            editSlider(slider, 1);
            v.toggleLatch = 1;
        } else if (nearlyEqual(s, 1) && nearlyEqual(v.toggleLatch, 0)) {
            editSlider(slider, 0);
            v.toggleLatch = 1;
        }
    }
    if (nearlyEqual(m.buttons, 0)) v.toggleLatch = 0;
}

void TQuenraEffect::drawButtons(const MouseSnapshot& m) {
    speedButton(m, 10, 1, 10002);
    speedButton(m, 60, 0, 10004);
    switchButton(m, 10, kSliderLink, 10006);
    switchButton(m, 60, kSliderGate, 10008);
}

// A bar's box: the top edge lies one pixel above it.
void TQuenraEffect::barBox(double top, double bottom) {
    gfxLine(10, top - 1, 390, top - 1, 1);
    gfxLine(10, bottom, 10, top, 1);
    gfxLine(10, bottom, 390, bottom, 1);
    gfxLine(390, bottom, 390, top, 1);
}

// Left button drags (on the drag's own scale, not the fill's), right button resets.
void TQuenraEffect::barTest(const MouseSnapshot& m, double top, int slider, double perPixel,
                            double maximum, double reset) {
    if (!inside(m.x, m.y, 10, top, 390, top + 20)) return;
    if (nearlyEqual(m.buttons, 1))
        editSlider(slider, std::max(0.0, std::min(maximum, (m.x - 20) * perPixel)));
    if (nearlyEqual(m.buttons, 2)) editSlider(slider, reset);
}

void TQuenraEffect::drawBars(const MouseSnapshot& m) {
    // The fills show the values before the mouse test, the read-outs the values after.
    const quenra::RelaxedDouble& volume = sliderValues[kSliderVolume];
    colour(0, 0.5, 1, 1);
    barBox(110, 130);
    colour(0, 0.5, 1, 0.5);
    gfxRect(11, 110, 38 * volume - 1, 20);
    barTest(m, 110, kSliderVolume, 0.028, 10, 1);
    colour(0, 0.5, 1, 1);
    text(20, 112, volume < 0 ? 10010 : 10011);
    gfxDrawNumber(std::fabs(volume), 1);
    gfxDrawString(10012);

    drawMeter();

    const quenra::RelaxedDouble& depth = sliderValues[kSliderDepth];
    colour(0, 0.5, 1, 1);
    barBox(270, 290);
    colour(0, 0.5, 1, 0.5);
    gfxRect(11, 270, 0.38 * depth - 1, 20);
    barTest(m, 270, kSliderDepth, 2.8, 1000, 350);
    colour(0, 0.5, 1, 1);
    text(20, 272, depth < 0 ? 10016 : 10017);
    gfxDrawNumber(std::fabs(depth / 350), 2);
    gfxDrawString(10018);
}

void TQuenraEffect::drawMeter() {
    colour(0.5, 0.5, 0.5, 1);
    barBox(140, 160);

    colour(0.5, 0.5, 0.5, 0.5);
    for (double d : {-96.0, -48.0, -24.0, -12.0, 0.0}) {
        const double x = 390 + (380.0 / 143) * d;
        gfxLine(x, 160, x, 155, 1);
    }

    // Red while the gate is closed, darkening to green as it opens.
    const double g = v.noiseGate;
    colour(1 - g, 0.3 * g, 0, 0.95);
    gfxRect(11, 140, (380.0 / 144) * (143.9 * g), 10);

    const double level = v.inputLevelDb;
    colour(0.5, 0.5, 0.5, 0.5);
    gfxRect(11, 151, 379 + (380.0 / 144) * std::min(0.0, level), 9);
    colour(1, 0, 0, 0.4);
    gfxRect(11, 151, 127, 9);
    colour(0, 1, 0, 0.2);
    gfxRect(136, 151, 254, 9);

    colour(1, 1, 1, 0.5);
    text(20, 142, level < 0 ? 10013 : 10014);
    gfxDrawNumber(std::fabs(level), 1);
    gfxDrawString(10015);
}

void TQuenraEffect::drawFlutterCurve() {
    const double width = v.layoutWidth, height = v.layoutHeight;
    double scratch = 0;
    // The ring's bounds and cells change only under the instance lock, which a paint shares.
    const Ring& live = v.flutterHistoryLeft;
    const Ring history{v.flutterHistoryShown, live.first, live.last, live.cells, {}};
    auto curve = [&](double delay) { return ringReadCubic(delay, scratch, history); };

    // The guide and the first point use the baseline the previous frame left.
    double base = v.waveBaseline;
    colour(0, 1, 0.25, 0.35);
    gfxLine(10, base - 218, width - 10, base - 218, 1);
    drawX = 0;
    drawY = finiteGuard(0.5 * base + 0.4 * base * curve(0));
    v.waveBaseline = finiteGuard(height + 135);
    base = v.waveBaseline;

    const double step = finiteGuard(500000 / width);
    colour(0, 1, 1, v.noiseGate);
    const double depth = sliderValues[kSliderDepth];
    const std::int32_t columns = std::min(quenra::toInt32(width), 1000000);
    double t = 0;
    for (std::int32_t k = 0; k < columns; ++k) {
        const double y = 0.5 * base + 0.001 * depth * base * curve(t + 1);
        gfxLine(drawX, drawY, k, y, 1);
        t = t + step;
    }
}

void TQuenraEffect::OnDraw() {
    std::int32_t w = 0, h = 0;
    if (TovekGetEditorSize(adapter, &w, &h)) {
        v.editorWidth = w;
        v.editorHeight = h;
    }
    const MouseSnapshot m{finiteGuard(mouseButtons), finiteGuard(mouseX), finiteGuard(mouseY)};

    gfxSetFont(0, 10000, 13, 0);

    // The logo's veil pulses once per 2 pi / 0.07 frames.
    double alpha = 0.3 * std::cos(v.pulsePhase) + 0.5;
    if (!std::isfinite(alpha)) alpha = 0.5;
    double phase = v.pulsePhase + 0.07;
    if (!std::isfinite(phase))
        phase = 0;
    else if (phase >= kTwoPi)
        phase -= kTwoPi;
    v.pulsePhase = finiteGuard(phase);

    drawX = 0;
    drawY = 0;
    gfxBlit(0);
    colour(0, 0, 0, alpha);
    gfxRect(0, 0, 120, 110);
    drawX = 0;
    drawY = 0;
    gfxBlit(1);
    drawX = 0;
    drawY = 0;
    gfxBlit(2);
    colour(0, 0.5, 0.95, 0.5);
    text(15, 85, 10001);
    gfxDrawNumber(v.versionNumber, 0);

    if (nearlyEqual(sliderValues[kSliderSpeed], 0)) {
        drawX = 258;
        drawY = 5;
        gfxBlit(4);
    } else {
        drawX = 289;
        drawY = 5;
        gfxBlit(5);
    }

    drawButtons(m);
    drawBars(m);
    drawFlutterCurve();

    // Right button on the logo panel: every control back to its default, held or not.
    if (inside(m.x, m.y, 20, 20, 80, 80) && nearlyEqual(m.buttons, 2)) {
        editSlider(kSliderSpeed, speeds::k33.sliderValue);
        editSlider(kSliderLink, 1);
        v.flutterPointMs = speeds::kFlutterPointMs;
        editSlider(kSliderDepth, 350);
        v.popLevel = speeds::k33.popLevel;
        v.popRate = speeds::k33.popRate;
        v.popDecayScale = speeds::k33.popDecayScale;
        editSlider(kSliderVolume, 1);
        editSlider(kSliderGate, 1);
        colour(1.5, 1.5, 0, 0.5);
        text(31, 40, 10019);
    }

    const double width = v.layoutWidth, height = v.layoutHeight;
    colour(1, 0, 0, 1);
    drawX = 0;
    drawY = 0;
    gfxLine(0, 0, width - 1, 0, 1);
    gfxLine(width - 1, 0, width - 1, height - 1, 1);
    gfxLine(width - 1, height - 1, 0, height - 1, 1);
    gfxLine(0, height - 1, 0, 0, 1);
}
