// Fonts resolved through fontconfig, and text measured, placed, clipped and styled.
#include <gtest/gtest.h>

#include <string>

#include "canvas_fixture.h"
#include "platform/gui/cairo/cairo_context.h"

namespace {

using gui::CRect;
using guitest::Box;
using guitest::inkBox;

// Draws on a fresh canvas and returns the bounds of the ink, so calls cannot affect one another.
// Ink that would fall outside the canvas is not seen: the canvas has to be larger than the
// rectangle if spilling over is to show.
Box drawn(const char* font, double size, int style, const char* text, const CRect& rect,
          int align, int canvasWidth = 120, int canvasHeight = 40) {
    gui::OffscreenCanvas canvas(canvasWidth, canvasHeight);
    guitest::selectFont(canvas.context(), font, size, style);
    canvas.context().drawString(text, rect, align);
    return inkBox(canvas);
}

// With the system's fonts (fonts-liberation): its metric aliases win, and the module's own face
// stays unused. tests/gui/no_system_fonts_test.cpp has the other side.
TEST(FontResolution, MetricAliasesResolveAndMissingFacesDoNot) {
    struct Case {
        const char* name;
        const char* family;  // empty: resolves to nothing
    };
    // Fontconfig's matching offers the closest font even for an unknown name. The empty family for
    // "NoSuchFace" shows that such a substitute is turned down, while the metric aliases of
    // "Courier New" and "Arial" are accepted.
    for (Case c : {Case{"Courier New", "Liberation Mono"}, Case{"courier new", "Liberation Mono"},
                   Case{"Arial", "Liberation Sans"}, Case{"Liberation Serif", "Liberation Serif"},
                   Case{"NoSuchFace", ""}, Case{"", ""}}) {
        // Bold and italic must stay within the same family, so the expected name does not depend
        // on the style.
        for (int style : {0, 1, 2}) {
            gui::CFontDesc desc(c.name, 12, style);
            EXPECT_EQ(gui::cairoFontFamily(desc), c.family) << c.name << " style " << style;
            // Holds for names that resolve to nothing as well: with system fonts present, none of
            // these cases falls back to the bundled face.
            EXPECT_FALSE(gui::cairoFontIsBundled(desc)) << c.name << " style " << style;
        }
    }
}

TEST(FontResolution, SizesThatCannotDrawResolveToNothing) {
    // Zero, negative and absurdly large. The name itself resolves at size 12 in the test above, so
    // the size alone is the cause here.
    for (double size : {0.0, -3.0, 1e9}) {
        gui::CFontDesc desc("Courier New", size, 0);
        EXPECT_EQ(gui::cairoFontFamily(desc), "") << size;
    }
}

TEST(Text, CourierNewMeasuresAndDrawsAsAMonospacedFace) {
    gui::OffscreenCanvas canvas(120, 40);
    auto& dc = canvas.context();
    guitest::selectFont(dc, "Courier New", 12);
    const double narrow = dc.getStringWidth("iiii"), wide = dc.getStringWidth("MMMM");
    // At 0.6 em per glyph, four glyphs of size 12 take about 28.8 pixels. 20 is a floor that
    // leaves room for rounding.
    EXPECT_GT(narrow, 20);
    EXPECT_DOUBLE_EQ(narrow, wide);
    EXPECT_EQ(dc.getStringWidth(""), 0);
    dc.drawString("Velmora", CRect{0, 0, 120, 20}, gui::kLeftText);
    EXPECT_GT(guitest::inkCount(canvas), 20);
}

TEST(Text, FacesThatResolveToNothingNeitherDrawNorMeasure) {
    struct Case {
        const char* name;
        double size;
    };
    // Two separate ways to end up without a face: a name that is not found, and a good name at a
    // size that cannot draw.
    for (Case c : {Case{"NoSuchFace", 12}, Case{"Courier New", 0}}) {
        gui::OffscreenCanvas canvas(120, 40);
        auto& dc = canvas.context();
        guitest::selectFont(dc, c.name, c.size);
        // Measuring and drawing must agree: a width reported for text that is not drawn would
        // upset any layout built on it.
        EXPECT_EQ(dc.getStringWidth("Velmora"), 0) << c.name;
        dc.drawString("Velmora", CRect{0, 0, 120, 40}, gui::kLeftText);
        EXPECT_EQ(guitest::inkCount(canvas), 0) << c.name;
    }
}

TEST(Text, TheContextStartsWithAFontThatDraws) {
    gui::OffscreenCanvas canvas(120, 40);
    // No font is selected first, so this rests on the default that a new context brings with it.
    canvas.context().drawString("Velmora", CRect{0, 0, 120, 20}, gui::kLeftText);
    EXPECT_GT(guitest::inkCount(canvas), 20);
    EXPECT_GT(canvas.context().getStringWidth("Velmora"), 20);
}

TEST(Text, AlignmentPlacesTheInkInTheRectangle) {
    const CRect rect{0, 0, 100, 20};
    const Box centred = drawn("Courier New", 12, 0, "HHHH", rect, gui::kCenterText);
    // The middle of a rectangle 100 wide. The margin covers rounding and the blank space at the
    // sides of the glyphs.
    EXPECT_NEAR(centred.centreX(), 50, 1.5);
    const Box right = drawn("Courier New", 12, 0, "HHHH", rect, gui::kRightText);
    EXPECT_LE(right.right, 100);
    // The last glyph's advance includes some blank space after its ink, so the ink may stop up to
    // 3 pixels short of the edge.
    EXPECT_GE(right.right, 97);
    const Box left = drawn("Courier New", 12, 0, "HHHH", rect, gui::kLeftText);
    EXPECT_LE(left.left, 3);
    // Same text, same width wherever it goes.
    EXPECT_EQ(left.right - left.left, right.right - right.left);
    // The vertical position does not depend on the horizontal alignment: in each case the ink
    // stays within the 20 rows.
    for (const Box& b : {centred, right, left}) {
        EXPECT_GE(b.top, 0);
        EXPECT_LE(b.bottom, 20);
        EXPECT_GE(b.bottom - b.top, 7);  // cap height of a 12 px face
    }
}

TEST(Text, TextWiderThanItsRectangleIsCutAtTheEdges) {
    const char* text = "The quick brown fox jumps over the lazy dog";
    // 43 characters at about 7.2 pixels need some 310 pixels, and the rectangle has 40. The canvas
    // reaches well past it on both sides, so text that escaped the clip would widen the box.
    const Box cut = drawn("Courier New", 12, 0, text, CRect{20, 10, 60, 30}, gui::kLeftText);
    EXPECT_GE(cut.left, 20);
    EXPECT_LE(cut.right, 60);
    EXPECT_GE(cut.right, 57);  // runs on to the edge rather than stopping at a glyph
    EXPECT_GE(cut.top, 10);
    EXPECT_LE(cut.bottom, 30);

    // Centred text overflows to the left and the right alike, so the ink has to reach both edges,
    // give or take a pixel.
    const Box centredCut = drawn("Courier New", 12, 0, text, CRect{20, 10, 60, 30}, gui::kCenterText);
    EXPECT_LE(centredCut.left, 21);
    EXPECT_GE(centredCut.right, 59);
    EXPECT_LE(centredCut.right, 60);
}

TEST(Text, OnlyOneStyleIsRenderedUnderlineOverItalicOverBold) {
    auto render = [](int style) { return guitest::textLine("Arial", 14, style, "Hollow"); };
    using guitest::samePixels;
    struct Case {
        int style, rendersAs;
    };
    // The style is a set of bits: 1 bold, 2 italic, 4 underline. So 3 (bold and italic) must look
    // like italic alone, and 5, 6 and 7 like underline alone.
    for (Case c : {Case{3, 2}, Case{5, 4}, Case{6, 4}, Case{7, 4}})
        EXPECT_TRUE(samePixels(*render(c.style), *render(c.rendersAs))) << "style " << c.style;
    struct Pair {
        int a, b;
    };
    // The other half of the proof: if styles were ignored altogether, the loop above would pass
    // too. Here the single styles have to differ from plain text, and bold from italic.
    for (Pair p : {Pair{0, 1}, Pair{0, 2}, Pair{1, 2}, Pair{0, 4}})
        EXPECT_FALSE(samePixels(*render(p.a), *render(p.b))) << p.a << " vs " << p.b;
}

TEST(Text, UnderlineAddsALineBelowTheBaseline) {
    const CRect rect{0, 0, 120, 30};
    // The reference: its bottom marks where plain capitals end, and ink below that can only come
    // from the underline.
    const Box plain = drawn("Courier New", 14, 0, "HHHH", rect, gui::kLeftText);
    gui::OffscreenCanvas canvas(120, 40);
    guitest::selectFont(canvas.context(), "Courier New", 14, gui::kUnderlineFace);
    canvas.context().drawString("HHHH", rect, gui::kLeftText);
    const Box underlined = inkBox(canvas);
    EXPECT_GT(underlined.bottom, plain.bottom);
    const Box line = inkBox(canvas, 0, plain.bottom, 120, 40);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.bottom - line.top, 1);
    // The line has to run under nearly the whole text. 9/10 allows for small differences at its
    // ends.
    EXPECT_GE(line.right - line.left, (plain.right - plain.left) * 9 / 10);
}

TEST(Text, IsSmoothedAndInTheFontColourWhateverTheDrawMode) {
    gui::OffscreenCanvas canvas(120, 30);
    auto& dc = canvas.context();
    // Mode 0 leaves lines and shapes unsmoothed. Text must not follow it.
    dc.setDrawMode(0);
    dc.setFontColor(gui::CColor{255, 0, 0, 255});
    guitest::selectFont(dc, "Arial", 14);
    dc.drawString("Smooth", CRect{0, 0, 120, 30}, gui::kLeftText);
    int smoothed = 0, reddest = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x) {
            const std::uint32_t p = canvas.pixel(x, y);
            // Red text over black can differ from the background in the red channel only, whatever
            // the coverage of a pixel.
            EXPECT_EQ(guitest::green(p) | guitest::blue(p), 0);
            // Partly covered pixels, neither background nor full colour: the sign of smoothing.
            smoothed += guitest::red(p) > 0 && guitest::red(p) < 255;
            reddest = std::max(reddest, guitest::red(p));
        }
    EXPECT_GT(smoothed, 0);
    // At least one pixel is fully covered and carries the font colour undiluted.
    EXPECT_EQ(reddest, 255);
}

// Each malformed UTF-8 sequence stands for one replacement character, and does not stop the
// text after it from drawing.
TEST(Text, MalformedUtf8BecomesReplacementCharacters) {
    gui::OffscreenCanvas canvas(200, 30);
    auto& dc = canvas.context();
    guitest::selectFont(dc, "Courier New", 12);
    // In a fixed-pitch face each character has this width, so dividing a width by it counts the
    // characters that were decoded.
    const double perGlyph = dc.getStringWidth("A");
    // The literals are split because a hex escape takes in as many hex digits as follow, and "B"
    // is one: "\xFFB" would be a single escape.
    EXPECT_DOUBLE_EQ(dc.getStringWidth("A\xFF" "B"), dc.getStringWidth("A\xEF\xBF\xBD" "B"));
    // The first two bytes of a three-byte sequence count as one character together, not one per
    // byte.
    EXPECT_DOUBLE_EQ(dc.getStringWidth("\xE2\x82"), perGlyph);            // truncated sequence
    EXPECT_DOUBLE_EQ(dc.getStringWidth("\xC0\xAF"), perGlyph);            // overlong "/"
    // Three bytes that encode a surrogate give one replacement, and the "x" after them is still
    // read as itself.
    EXPECT_DOUBLE_EQ(dc.getStringWidth("\xED\xA0\x80" "x"), 2 * perGlyph);  // a lone surrogate
    // Six characters of about 7 pixels end near 43, far left of column 100, so the ink tested
    // below belongs to the second string.
    dc.drawString("\xFF\xFE bad", CRect{0, 0, 200, 30}, gui::kLeftText);
    dc.drawString("good", CRect{100, 0, 200, 30}, gui::kLeftText);
    EXPECT_FALSE(inkBox(canvas, 100, 0, 200, 30).empty());
}

}  // namespace
