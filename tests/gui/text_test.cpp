// What cairo alone shows of text: fonts resolved through fontconfig, the context's first font,
// text smoothed in every draw mode, the underline's line, and malformed UTF-8. Text as every backend draws it: tests/kit/text_test.cpp.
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

TEST(CairoText, UnderlineAddsALineBelowTheBaseline) {
    const CRect rect{0, 0, 120, 30};
    const Box plain = drawn("Courier New", 14, 0, "HHHH", rect, gui::kLeftText);
    gui::OffscreenCanvas canvas(120, 40);
    guitest::selectFont(canvas.context(), "Courier New", 14, gui::kUnderlineFace);
    canvas.context().drawString("HHHH", rect, gui::kLeftText);
    const Box underlined = inkBox(canvas);
    EXPECT_GT(underlined.bottom, plain.bottom);
    const Box line = inkBox(canvas, 0, plain.bottom, 120, 40);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.bottom - line.top, 1);
    EXPECT_GE(line.right - line.left, (plain.right - plain.left) * 9 / 10);
}

// Cairo smooths text whatever the draw mode (its colour: tests/kit/text_test.cpp).
TEST(CairoText, IsSmoothedWhateverTheDrawMode) {
    gui::OffscreenCanvas canvas(120, 30);
    auto& dc = canvas.context();
    dc.setDrawMode(0);
    dc.setFontColor(gui::CColor{255, 0, 0, 255});
    guitest::selectFont(dc, "Arial", 14);
    dc.drawString("Smooth", CRect{0, 0, 120, 30}, gui::kLeftText);
    int smoothed = 0, reddest = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x) {
            const std::uint32_t p = canvas.pixel(x, y);
            EXPECT_EQ(guitest::green(p) | guitest::blue(p), 0);
            smoothed += guitest::red(p) > 0 && guitest::red(p) < 255;
            reddest = std::max(reddest, guitest::red(p));
        }
    EXPECT_GT(smoothed, 0);
    EXPECT_EQ(reddest, 255);
}

// The context's own font to begin with, Arial, draws (the system's metric alias of it).
TEST(CairoText, TheContextStartsWithAFontThatDraws) {
    gui::OffscreenCanvas canvas(120, 40);
    canvas.context().drawString("Velmora", CRect{0, 0, 120, 20}, gui::kLeftText);
    EXPECT_GT(guitest::inkCount(canvas), 20);
    EXPECT_GT(canvas.context().getStringWidth("Velmora"), 20);
}

// Each malformed UTF-8 sequence stands for one replacement character, and does not stop the
// text after it from drawing. (Wine's conversion counts them otherwise.)
TEST(CairoText, MalformedUtf8BecomesReplacementCharacters) {
    gui::OffscreenCanvas canvas(200, 30);
    auto& dc = canvas.context();
    guitest::selectFont(dc, "Courier New", 12);
    const double perGlyph = dc.getStringWidth("A");
    EXPECT_DOUBLE_EQ(dc.getStringWidth("A\xFF" "B"), dc.getStringWidth("A\xEF\xBF\xBD" "B"));
    EXPECT_DOUBLE_EQ(dc.getStringWidth("\xE2\x82"), perGlyph);            // truncated sequence
    EXPECT_DOUBLE_EQ(dc.getStringWidth("\xC0\xAF"), perGlyph);            // overlong "/"
    EXPECT_DOUBLE_EQ(dc.getStringWidth("\xED\xA0\x80" "x"), 2 * perGlyph);  // a lone surrogate
    dc.drawString("\xFF\xFE bad", CRect{0, 0, 200, 30}, gui::kLeftText);
    dc.drawString("good", CRect{100, 0, 200, 30}, gui::kLeftText);
    EXPECT_FALSE(inkBox(canvas, 100, 0, 200, 30).empty());
}

}  // namespace
