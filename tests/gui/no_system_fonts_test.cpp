// Text where the system has no fonts at all: run with FONTCONFIG_FILE naming no-fonts.conf (the
// ctest entry does). "Courier New" then comes from the module's own face, in every style, and
// every other name still resolves to nothing.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <string>

#include "canvas_fixture.h"
#include "platform/gui/cairo/cairo_context.h"

namespace {

using gui::CRect;

// Guards the tests below: their "resolves to nothing" cases would be meaningless on a machine with
// installed fonts. A fatal failure in SetUp keeps the test body from running.
class NoSystemFonts : public ::testing::Test {
protected:
    void SetUp() override {
        // With null, fontconfig hands back its current configuration with one more reference on
        // it, which FcConfigDestroy gives up again below.
        FcConfig* config = FcConfigReference(nullptr);
        ASSERT_NE(config, nullptr);
        // The set belongs to the configuration, so it is not freed here, and its count is read
        // before the reference is dropped.
        FcFontSet* fonts = FcConfigGetFonts(config, FcSetSystem);
        const int count = fonts ? fonts->nfont : 0;
        FcConfigDestroy(config);
        ASSERT_EQ(count, 0) << "fontconfig lists fonts here; run with FONTCONFIG_FILE=no-fonts.conf";
    }
};

TEST_F(NoSystemFonts, OnlyCourierNewFallsBackToTheModulesFace) {
    struct Case {
        const char* name;
        double size;
        int style;
        bool bundled;  // else resolves to nothing
    };
    // The name must match as a whole, though not by case: "Courier" and "Courier New Bold" are
    // refused. Sizes of 0 and 1e9 are refused even for the right name.
    for (Case c : {Case{"Courier New", 12, 0, true}, Case{"COURIER new", 12, 0, true},
                   Case{"Courier New", 12, gui::kBoldFace, true},
                   Case{"Courier New", 12, gui::kItalicFace, true},
                   Case{"Courier New", 12, gui::kUnderlineFace, true},
                   Case{"Courier New", 0, 0, false}, Case{"Courier New", 1e9, 0, false},
                   Case{"Liberation Mono", 12, 0, false}, Case{"Courier", 12, 0, false},
                   Case{"Courier New Bold", 12, 0, false}, Case{"Arial", 12, 0, false},
                   Case{"monospace", 12, 0, false}, Case{"", 12, 0, false}}) {
        gui::CFontDesc desc(c.name, c.size, c.style);
        EXPECT_EQ(gui::cairoFontIsBundled(desc), c.bundled) << c.name << " " << c.size;
        // The bundled face calls itself "Liberation Mono", yet asking for that name finds nothing:
        // the fallback hangs on the requested name, not on the face.
        EXPECT_EQ(gui::cairoFontFamily(desc), c.bundled ? "Liberation Mono" : "") << c.name;
    }
}

TEST_F(NoSystemFonts, CourierNewDrawsAndMeasuresAsAFixedPitchFace) {
    gui::OffscreenCanvas canvas(160, 40);
    auto& dc = canvas.context();
    guitest::selectFont(dc, "Courier New", 12);
    const double narrow = dc.getStringWidth("iiii"), wide = dc.getStringWidth("MMMM");
    // At size 12 an advance is 7.2 pixels, so "MMMM" comes to about 28.8. The tolerance of one
    // pixel per glyph leaves room for advances rounded to whole pixels.
    EXPECT_NEAR(wide / 4, 12 * 0.6, 1.0);  // Courier New's advance, 0.6 em
    EXPECT_DOUBLE_EQ(narrow, wide);
    dc.drawString("volume:  1.0", CRect{0, 0, 160, 20}, gui::kLeftText);
    EXPECT_GT(guitest::inkCount(canvas), 60);

    // Other names draw nothing still.
    gui::OffscreenCanvas other(160, 40);
    guitest::selectFont(other.context(), "Arial", 12);
    EXPECT_EQ(other.context().getStringWidth("volume"), 0);
    other.context().drawString("volume:  1.0", CRect{0, 0, 160, 20}, gui::kLeftText);
    EXPECT_EQ(guitest::inkCount(other), 0);
}

TEST_F(NoSystemFonts, BoldAndItalicDrawTheRegularFaceAndUnderlineAddsItsLine) {
    auto render = [](int style) { return guitest::textLine("Courier New", 14, style, "HHHH"); };
    const auto regular = render(0);
    // Pixel equality shows that no artificial weight or slant is put on the one regular face.
    for (int style : {1, 2, 3})  // bold, italic, both
        EXPECT_TRUE(guitest::samePixels(*render(style), *regular)) << "style " << style;
    const auto underlined = render(gui::kUnderlineFace);
    const guitest::Box plain = guitest::inkBox(*regular);
    ASSERT_FALSE(plain.empty());
    // "H" has no descender, so whatever ink lies from plain.bottom downwards must be the
    // underline.
    const guitest::Box line = guitest::inkBox(*underlined, 0, plain.bottom, 120, 30);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.bottom - line.top, 1);
}

}  // namespace
