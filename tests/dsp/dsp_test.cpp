// The runtime and the effect on their own: state chunk, frame timer and the panel, with
// stand-ins where the adapter and the editor would be (the signal path: signal_path_test.cpp).
#include <gtest/gtest.h>

#include <cstring>

#include "dsp_instance.h"

// The written values 1, 720 and 4.5 are all exact as 32-bit floats, so the exact comparisons hold
// even where a chunk field is narrower than a double.
TEST(DspState, TheChunkCarriesTheSlidersAndAForeignOneChangesNothing) {
    DspInstance saved;
    saved.resume();
    saved.fx.sliderValues[TQuenraEffect::kSliderSpeed] = 1;
    saved.fx.sliderValues[TQuenraEffect::kSliderDepth] = 720;
    saved.fx.sliderValues[TQuenraEffect::kSliderVolume] = 4.5;
    void* data = nullptr;
    const std::int32_t size = saved.fx.GetStateChunk(&data);
    ASSERT_EQ(size, 65 * 4);
    // Copied out at once: the memory behind data is the effect's to manage, and the test needs
    // bytes of its own to alter below.
    const std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + size);

    DspInstance restored;
    EXPECT_EQ(restored.fx.SetStateChunk(chunk.data(), size, false), size);
    EXPECT_EQ(restored.fx.initCount, 1);
    // Link and gate were not set above, so they show that untouched sliders come through the chunk
    // as well.
    for (int s : {TQuenraEffect::kSliderSpeed, TQuenraEffect::kSliderDepth,
                  TQuenraEffect::kSliderVolume, TQuenraEffect::kSliderLink, TQuenraEffect::kSliderGate})
        EXPECT_EQ(double(restored.fx.sliderValues[s]), double(saved.fx.sliderValues[s])) << s;

    // Zeroing the first four bytes is enough to make the chunk foreign: the call returns 0 instead
    // of the size.
    std::vector<char> foreign = chunk;
    const float zero = 0;
    std::memcpy(foreign.data(), &zero, sizeof zero);
    // 100 differs from the chunk's 720, so a load that stored sliders before refusing would show.
    restored.fx.sliderValues[TQuenraEffect::kSliderDepth] = 100;
    EXPECT_EQ(restored.fx.SetStateChunk(foreign.data(), size, false), 0);
    EXPECT_EQ(double(restored.fx.sliderValues[TQuenraEffect::kSliderDepth]), 100.0);
}

TEST(DspFrameTimer, AsksTheAdapterForARedrawAtTheFrameRate) {
    DspInstance d;
    d.fx.OnFrameTimer();
    EXPECT_EQ(d.host.redraws, 0) << "no frame rate before the first resume";
    d.resume();
    // The clock moves only when ms is set. A frame lasts 1000 / 30 = 33.3 ms: 20 falls short of
    // it, 40 is past it, and 50 comes just 10 ms after that redraw.
    for (std::uint32_t ms : {20u, 40u, 50u, 74u, 75u}) {
        d.clock.ms = ms;
        d.fx.OnFrameTimer();
    }
    EXPECT_EQ(d.host.redraws, 2) << "at 40 ms and at 75 ms, more than 1000 / 30 ms apart";
}

// The panel's layout comes with the first processed sample, as in a host.
void resumeAndProcess(DspInstance& d) {
    d.resume();
    // 64 frames of silence. Both vectors need the same length, since process() counts by the left
    // one and indexes both.
    std::vector<double> left(64), right(64);
    d.process(left, right);
}

TEST(DspPanel, DrawsThroughTheDrawingFunctionsAndOnlyWhileAPaintRuns) {
    DspInstance d;
    resumeAndProcess(d);
    d.paint();
    EXPECT_EQ(d.host.font, "Courier New");
    std::vector<std::string> images;
    for (const StandInDraw& i : d.host.drawsOf("image")) images.push_back(i.text);
    EXPECT_EQ(images, (std::vector<std::string>{"0", "1", "2", "4"})) << "33 rpm shows the turntable";
    for (const char* caption : {"45", "33", "LINK", "GATE"}) EXPECT_TRUE(d.host.drewText(caption)) << caption;
    // The red border closes on the editor's size.
    const std::vector<StandInDraw> lines = d.host.drawsOf("line");
    // Fatal, because lines.back() on an empty vector would be undefined.
    ASSERT_GE(lines.size(), 4u);
    const StandInDraw& last = lines.back();
    // a, b is where the pen stood and c, d where the line went: the last side runs up the left
    // edge from y = 299 to the origin.
    EXPECT_EQ((std::vector<double>{last.a, last.b, last.c, last.d}), (std::vector<double>{0, 299, 0, 0}));
    EXPECT_EQ((std::vector<std::int32_t>(last.colour, last.colour + 4)),
              (std::vector<std::int32_t>{255, 0, 0, 255}));

    d.fx.OnDraw();  // no paint: the drawing functions refuse, nothing is recorded
    EXPECT_EQ(d.host.drawsOf("line").size(), lines.size());
}

TEST(DspPanel, AClickOnTheSpeedButtonSetsTheSliderAndTellsTheHost) {
    DspInstance d;
    resumeAndProcess(d);
    // Press and release both arrive before a paint, yet the effect must show them to two
    // successive paints, or a fast click would be lost.
    d.fx.mousePressed(130, 30, 1);  // the 45 rpm button
    d.fx.mouseReleased(130, 30);    // released before the editor paints
    d.paint();
    EXPECT_EQ(double(d.fx.sliderValues[TQuenraEffect::kSliderSpeed]), 1.0);
    EXPECT_EQ(d.host.edits, (std::vector<std::pair<std::int32_t, double>>{{0, 1.0}}));
    EXPECT_EQ(d.host.editEnds, 0) << "the paint saw the press";
    d.paint();
    EXPECT_EQ(d.host.editEnds, 1) << "the next paint saw the release";
    EXPECT_EQ(d.host.edits.size(), 1u);
    // paint() clears the recorded draws first, so this is the last image of the second paint
    // alone.
    EXPECT_EQ(d.host.drawsOf("image").back().text, "5") << "45 rpm shows the horn";
}
