// The runtime's drawing operations and the adapter's drawing functions beneath them, checked
// against a recording draw context: pen movement, geometry handed to the backend, colours,
// fonts and the texts drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor/images.h"
#include "effect_fixture.h"
#include "recording_context.h"

namespace {

// The adapter holds the draw context only while a paint runs.
struct Painting {
    // Lends the context to the adapter for the life of this object and owns neither. The
    // destructor takes it back even when a failed ASSERT leaves the test early, so the adapter is
    // not left pointing at a recorder that is gone.
    Painting(CTovek* a, gui::CDrawContext* c) : adapter(a) { adapter->drawContext = c; }
    ~Painting() { adapter->drawContext = nullptr; }
    CTovek* adapter;
};

class DrawingOps : public ::testing::Test {
protected:
    EffectInstance e;
    RecordingContext rec;
    // Must stay declared after e, since members are initialised in order and this reference is
    // taken from it.
    TQuenraEffect& fx = *e.fx;
};

TEST(ColourBytes, ScaleTruncateAndClamp) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The channel is scaled by 255 and cut, not rounded: 0.25 gives 63.75 and so 63, 0.5 gives
    // 127.5 and so 127. The huge values and NaN matter because converting a double that does not
    // fit an int is undefined in C++, so they must be caught before the conversion.
    const struct {
        double channel;
        int byte;
    } cases[] = {{-0.3, 0}, {0, 0},     {0.25, 63},  {0.5, 127}, {0.999, 254},
                 {1, 255},  {1.2, 255}, {1e9, 255},  {nan, 0},   {-1e300, 0}};
    for (const auto& c : cases) EXPECT_EQ(quenra::colourByte(c.channel), c.byte) << c.channel;
}

TEST_F(DrawingOps, RectanglesFloorTheirEdgesAndLeaveThePenAtTheFarCorner) {
    Painting p(e.adapter, &rec);
    fx.drawRed = 1;
    fx.drawAlpha = 0.5;
    fx.gfxRect(11, 110, -1, 20);  // a negative width lies left of x
    EXPECT_EQ(fx.drawX, 10);
    EXPECT_EQ(fx.drawY, 130);
    fx.gfxRect(0.7, 0.7, 10, 10);
    auto fills = rec.of(DrawOp::Fill);
    ASSERT_EQ(fills.size(), 2u);
    // The edges 11 and 11 - 1 = 10 are put in order for the fill, which starts at 10 and is 1
    // wide. The pen takes x + w unsorted, which is also 10 here.
    EXPECT_EQ(fills[0].a, 10);
    EXPECT_EQ(fills[0].b, 110);
    EXPECT_EQ(fills[0].c, 1);
    EXPECT_EQ(fills[0].d, 20);
    EXPECT_EQ(fills[1].a, 0);
    EXPECT_EQ(fills[1].c, 10);  // 0.7 + 10 floors to 10, 0.7 to 0
    EXPECT_EQ(fills[0].colour, (gui::CColor{255, 0, 0, 127}));
    EXPECT_FALSE(fills[0].antiAliased);

    // Nothing non-finite gets into the pen.
    fx.gfxRect(std::numeric_limits<double>::infinity(), 0, 1, 1);
    EXPECT_EQ(fx.drawX, 0);
}

TEST_F(DrawingOps, LinesMoveThePenAndChooseSmoothingByTheirFlag) {
    Painting p(e.adapter, &rec);
    // 0.49 and 0.5 straddle the threshold: the flag is a number, and smoothing starts at one half.
    fx.gfxLine(10, 109, 390, 109, 0.49);
    EXPECT_EQ(fx.drawX, 390);
    EXPECT_EQ(fx.drawY, 109);
    fx.gfxLine(0, 0, 5, 5, 0.5);
    auto lines = rec.of(DrawOp::Line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(lines[0].antiAliased);
    EXPECT_TRUE(lines[1].antiAliased);

    // The backend gets whole pixels toward zero; the pen keeps the fractions.
    rec.ops.clear();
    // 10.9 and 20.7 would become 11 and 21 if rounded, so these values tell cutting from rounding.
    // The kept fractions let a chain of short lines run on without adding up the loss.
    TovekGfxMoveTo(e.adapter, 10.9, 5.2);
    TovekGfxLineTo(e.adapter, 20.7, 5.9);
    lines = rec.of(DrawOp::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].a, 10);
    EXPECT_EQ(lines[0].b, 5);
    EXPECT_EQ(lines[0].c, 20);
    EXPECT_EQ(lines[0].d, 5);
    EXPECT_DOUBLE_EQ(rec.getPenPosition().x, 20.7);
    EXPECT_DOUBLE_EQ(rec.getPenPosition().y, 5.9);
}

TEST_F(DrawingOps, RectangleStylesAndCornerOrder) {
    Painting p(e.adapter, &rec);
    // Style 0 strokes, 1 fills and 2 does both. Other values draw nothing and still return 1: the
    // result tells that a paint was running, not that anything was drawn.
    const struct {
        int style;
        int fills, strokes;
    } cases[] = {{0, 0, 1}, {1, 1, 0}, {2, 1, 1}, {3, 0, 0}, {-1, 0, 0}};
    for (const auto& c : cases) {
        rec.ops.clear();
        EXPECT_EQ(TovekGfxDrawRect(e.adapter, 20, 20, 10, 10, c.style), 1) << c.style;
        EXPECT_EQ(rec.of(DrawOp::Fill).size(), std::size_t(c.fills)) << c.style;
        EXPECT_EQ(rec.of(DrawOp::Stroke).size(), std::size_t(c.strokes)) << c.style;
        for (const DrawOp& op : rec.ops) {
            EXPECT_EQ(op.a, 10);  // corners ordered
            EXPECT_EQ(op.b, 10);
            // The outline lies one pixel inside: along x 10 and x 19.
            EXPECT_EQ(op.c, op.kind == DrawOp::Stroke ? 9 : 10);
        }
    }
}

// No Painting is made here, so the adapter has no context and its functions return 0. The runtime
// keeps its own pen and text height, which go on changing, so layout worked out from them does not
// depend on a paint.
TEST_F(DrawingOps, OutsideAPaintNothingDrawsButThePenStillMoves) {
    EXPECT_EQ(TovekGfxSetDrawMode(e.adapter, 3), 0);
    EXPECT_EQ(TovekGfxSetFillColor(e.adapter, 1, 2, 3, 4), 0);
    EXPECT_EQ(TovekGfxSetFrameColor(e.adapter, 1, 2, 3, 4), 0);
    EXPECT_EQ(TovekGfxSetFontColor(e.adapter, 1, 2, 3, 4), 0);
    EXPECT_EQ(TovekGfxMoveTo(e.adapter, 1, 1), 0);
    EXPECT_EQ(TovekGfxLineTo(e.adapter, 1, 1), 0);
    EXPECT_EQ(TovekGfxDrawRect(e.adapter, 0, 0, 1, 1, 1), 0);
    EXPECT_EQ(TovekGfxSetFont(e.adapter, "Courier New", 11, 0), 0);
    EXPECT_EQ(TovekGfxTextWidth(e.adapter, "abc"), 0.0);
    EXPECT_EQ(TovekGfxDrawText(e.adapter, "abc", 0, 0, 10, 10, 0, 0), 0);
    EXPECT_TRUE(e.adapter->fontCache.empty());  // the registry is not touched outside a paint
    EXPECT_EQ(TovekGfxDrawRect(nullptr, 0, 0, 1, 1, 1), 0);
    EXPECT_EQ(TovekGfxTextWidth(nullptr, "abc"), 0.0);

    fx.gfxRect(5, 6, 10, 20);
    EXPECT_EQ(fx.drawX, 15);
    EXPECT_EQ(fx.drawY, 26);
    fx.gfxSetFont(0, 10000, 13, 0);
    EXPECT_DOUBLE_EQ(fx.textHeight, 12.999999999999998);
    EXPECT_TRUE(rec.ops.empty());
}

TEST_F(DrawingOps, FontSizesTextHeightsAndStyles) {
    Painting p(e.adapter, &rec);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Positive sizes are scaled by 0.85, and the text height is the scaled size divided by 0.85
    // again: 13 gives 11.05, asked for as 11, and a height just under 13. Size 0 selects 16 and a
    // negative size its magnitude, both unscaled, so -13 gives 13 / 0.85 = 15.29. The context is
    // never asked for less than 1 in these cases.
    const struct {
        double size;
        double fontSize;  // what the context is asked for, after the integer conversion
        double textHeight;
    } cases[] = {{13, 11, 12.999999999999998},
                 {0, 16, 18.823529411764707},
                 {-13, 13, 15.294117647058824},
                 {0.5, 1, 0.5},
                 {nan, 1, 0}};
    for (const auto& c : cases) {
        fx.gfxSetFont(0, 10000, c.size, 0);
        EXPECT_EQ(fx.textHeight, c.textHeight) << c.size;
        ASSERT_NE(rec.getFont(), nullptr);
        EXPECT_EQ(rec.getFont()->getSize(), c.fontSize) << c.size;
        EXPECT_EQ(rec.getFont()->getName(), "Courier New");
    }
    EXPECT_DOUBLE_EQ(fx.fontSlots[0].size, 1);  // the slot keeps the size before conversion
    fx.gfxSetFont(0, 10000, 13, 0);
    EXPECT_DOUBLE_EQ(fx.fontSlots[0].size, 11.049999999999999);

    // Style letters are packed one per byte, lowest first, and each adds its bit: b is 1, i is 2,
    // u is 4. In the fifth case x adds nothing and does not end the scan, so u and b give 4 + 1 =
    // 5.
    const struct {
        double letters;
        int style;
    } styles[] = {{'b', 1}, {'i', 2}, {'u', 4}, {'b' | ('i' << 8), 3},
                  {'u' | ('x' << 8) | ('b' << 16), 5}, {'x', 0}, {0, 0}};
    for (const auto& s : styles) {
        fx.gfxSetFont(3, 10000, 13, s.letters);
        EXPECT_EQ(fx.fontSlots[3].style, s.style) << s.letters;
        EXPECT_EQ(rec.getFont()->getStyle(), s.style);
    }
}

TEST_F(DrawingOps, FontRegistryKeepsOneDescriptionPerNameWhateverTheCase) {
    Painting p(e.adapter, &rec);
    EXPECT_EQ(TovekGfxSetFont(e.adapter, "Courier New", 11, 0), 1);
    EXPECT_EQ(TovekGfxSetFont(e.adapter, "COURIER new", 12, 2), 1);
    EXPECT_EQ(TovekGfxSetFont(e.adapter, "Arial", 0, -1), 1);
    // Three calls leave two entries, as the second name differs from the first only in case. The
    // first spelling is kept, and the entry stays at size 0 although 11 and 12 were asked for, so
    // sized fonts must be separate objects.
    ASSERT_EQ(e.adapter->fontCache.size(), 2u);
    EXPECT_EQ(e.adapter->fontCache[0]->getName(), "Courier New");
    EXPECT_EQ(e.adapter->fontCache[0]->getSize(), 0);
    // Size below 1 and style -1 select the registry entry itself, at size 0: text in it
    // neither measures nor draws.
    EXPECT_EQ(rec.getFont(), e.adapter->fontCache[1]);
    EXPECT_EQ(TovekGfxTextWidth(e.adapter, "abc"), 0.0);
    // A null text gives -1 during a paint, which callers can tell from the 0 of a text without
    // width.
    EXPECT_EQ(TovekGfxTextWidth(e.adapter, nullptr), -1.0);
}

TEST_F(DrawingOps, TextAlignmentInItsBox) {
    Painting p(e.adapter, &rec);
    TovekGfxSetFont(e.adapter, "Courier New", 10, 0);
    // The four letters are 28 wide in a box of 100: centred text starts at 50 - 14 = 36,
    // right-aligned text at 100 - 28 = 72. Value 7 centres just as 1 does.
    const struct {
        int align;
        double x;
    } cases[] = {{0, 0}, {1, 50 - 14}, {2, 100 - 28}, {7, 50 - 14}};
    for (const auto& c : cases) {
        rec.ops.clear();
        EXPECT_EQ(TovekGfxDrawText(e.adapter, "abcd", 0, 0, 100, 20, 0, c.align), 1);
        auto texts = rec.of(DrawOp::Text);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_DOUBLE_EQ(texts[0].a, c.x) << c.align;
        // Reference line 20 - (10 - 5 + 1) = 14; the layout box's top is one line above it.
        EXPECT_DOUBLE_EQ(texts[0].b, 14 + 1 - 12.5);
    }
    rec.ops.clear();
    EXPECT_EQ(TovekGfxDrawText(e.adapter, nullptr, 0, 0, 100, 20, 0, 0), 1);
    EXPECT_TRUE(rec.ops.empty());
}

TEST_F(DrawingOps, StringsFollowThePenAcrossCallsAndLines) {
    Painting p(e.adapter, &rec);
    // The font comes first because the step to the next line is the text height that this call
    // sets.
    fx.gfxSetFont(0, 10000, 13, 0);
    fx.declareString(1, "ab");
    fx.declareString(2, "cd");
    fx.declareString(3, "one\ntwo");
    fx.declareString(4, "end\n");
    fx.drawX = 100;
    fx.drawY = 50;
    fx.gfxDrawString(1);
    fx.gfxDrawString(2);
    EXPECT_EQ(rec.lineAt(50), "abcd");
    // The second call starts where the first left the pen, so the two strings of two letters
    // advance it by four letters in all.
    EXPECT_EQ(fx.drawX, 100 + 4 * RecordingContext::kAdvance);
    EXPECT_EQ(fx.drawY, 50);

    rec.ops.clear();
    fx.drawX = 10;
    fx.drawY = 20;
    fx.gfxDrawString(3);
    auto texts = rec.of(DrawOp::Text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].c, 10);
    EXPECT_EQ(texts[1].c, 10);  // every line starts at the same x
    EXPECT_DOUBLE_EQ(texts[1].d - texts[0].d, fx.textHeight);
    // The pen ends behind the last line, so x counts only the three letters of \"two\", and y has
    // gone down by one line for the single line feed.
    EXPECT_EQ(fx.drawX, 10 + 3 * RecordingContext::kAdvance);
    EXPECT_EQ(fx.drawY, 20 + fx.textHeight);

    // A trailing line feed ends on an empty line: one line lower, x unchanged.
    fx.drawX = 10;
    fx.drawY = 20;
    fx.gfxDrawString(4);
    EXPECT_EQ(fx.drawX, 10);
    EXPECT_EQ(fx.drawY, 20 + fx.textHeight);

    // A slot never declared is made empty and moves nothing.
    fx.gfxDrawString(777);
    EXPECT_EQ(fx.drawX, 10);
    EXPECT_TRUE(fx.stringSlots.count(777));
}

TEST_F(DrawingOps, NumbersAreWrittenWithFixedDecimals) {
    Painting p(e.adapter, &rec);
    fx.gfxSetFont(0, 10000, 13, 0);
    // Digits is the number of decimals: 1000 / 350 = 2.857 is rounded to 2.86, and 0 leaves out
    // the point. A negative count gives six decimals, as a negative precision does in printf.
    const struct {
        double value, digits;
        const char* text;
    } cases[] = {{1000.0 / 350, 2, "2.86"}, {20241113, 0, "20241113"}, {1, 2, "1.00"},
                 {144, 1, "144.0"},        {0.5, -1, "0.500000"}};
    for (const auto& c : cases) {
        rec.ops.clear();
        // Each number moves the pen, so without this reset the x expected below would include the
        // widths of the earlier cases.
        fx.drawX = 0;
        fx.drawY = 0;
        fx.gfxDrawNumber(c.value, c.digits);
        EXPECT_EQ(rec.lineAt(0), c.text);
        EXPECT_EQ(fx.drawX, RecordingContext::kAdvance * std::string(c.text).size());
    }
}

}  // namespace
