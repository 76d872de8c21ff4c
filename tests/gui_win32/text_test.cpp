// What only GDI+ shows of text: the height of its lines, the layout box on the kit's reference
// line, and the module's own face standing in for "Courier New". "Courier New" comes from the
// system where it has one (the wine scripts register a substitute) and from the module's own face
// elsewhere; the scripts run these tests both ways. Text as every backend draws it:
// tests/kit/text_test.cpp.
#include <algorithm>
#include <string>

#include "surface.h"

namespace velmora_test {
namespace {

using gui::CFontDesc;
using gui::CRect;

constexpr double kSize = 16;

class GdiplusText : public SurfaceTest {
protected:
    // Selects a fresh description of the face; the context keeps it for the paint.
    void select(const char* name, double size, int style) {
        auto* desc = new CFontDesc(name);
        draw().setFont(desc, size, style);
        desc->forget();
    }
    CFontDesc& current() { return *draw().getFont(); }
    double lineHeight() { return surface->probe().lineHeight(current()); }

    void selectCourier(int style = 0) {
        select("Courier New", kSize, style);
        ASSERT_GT(lineHeight(), 0) << "\"Courier New\" resolves on every system";
    }
};

// Lines are a little taller than the em size; a face the system lacks and sizes below one
// pixel have no line at all.
TEST_P(GdiplusText, LinesAreAboutTheEmSizeTallAndNoneWhereNoFaceDraws) {
    ASSERT_NO_FATAL_FAILURE(selectCourier());
    EXPECT_GE(lineHeight(), kSize);
    EXPECT_LE(lineHeight(), kSize * 1.5);
    select("No Such Face Velmora", kSize, 0);
    EXPECT_EQ(lineHeight(), 0);
    // The description's own size (0) stays when a size below 1 is asked for.
    select("Courier New", 0.5, 0);
    EXPECT_EQ(lineHeight(), 0);
}

TEST_P(GdiplusText, TheLayoutBoxSitsOnTheKitsReferenceLine) {
    ASSERT_NO_FATAL_FAILURE(selectCourier());
    CRect box{0, 0, 64, 30};
    draw().drawString("H", box, gui::kLeftText);
    Surface::Box ink = surface->ink();
    ASSERT_FALSE(ink.empty());
    // Layout box top = reference line + 1 - line height; "H" stands on the baseline, which is
    // about three quarters of the line height below that top for this face.
    double reference = box.bottom - (box.height() * 0.5 - kSize * 0.5 + 1);
    double top = reference + 1 - lineHeight();
    double baseline = top + lineHeight() * 0.75;
    EXPECT_NEAR(ink.bottom, baseline, 2.5);
    EXPECT_GT(ink.top, top);
    EXPECT_LE(ink.left, 6) << "left aligned text starts at the rectangle's left edge";
}

INSTANTIATE_TEST_SUITE_P(Surfaces, GdiplusText,
                         ::testing::Values(SurfaceKind::bitmap, SurfaceKind::memoryDC));

// The module's face stands in for "Courier New" exactly where the system has no such family,
// in every style, and for no other name.
TEST(BundledFont, StandsInForCourierNewAloneWhereTheSystemLacksIt) {
    gui::gdiplus::Session session;
    ASSERT_TRUE(session.ok());
    const bool standIn = !systemHasFamily(L"Courier New");
    struct Case {
        const char* name;
        double size;
        int style;
        bool resolves;
    };
    for (Case c : {Case{"Courier New", kSize, 0, true}, Case{"COURIER new", kSize, 0, true},
                   Case{"Courier New", kSize, 1, true}, Case{"Courier New", kSize, 3, true},
                   Case{"Courier New", kSize, 4, true}, Case{"Courier New", 0, 0, false},
                   Case{"Courier", kSize, 0, systemHasFamily(L"Courier")},
                   Case{"No Such Face Velmora", kSize, 0, false}}) {
        CFontDesc desc(c.name, c.size, c.style);
        const std::string family = gui::gdiplusFontFamily(desc);
        EXPECT_EQ(!family.empty(), c.resolves) << c.name << " style " << c.style;
        const bool courier = gui::bundledFontStandsInFor(c.name) && c.resolves;
        EXPECT_EQ(gui::gdiplusFontIsBundled(desc), courier && standIn) << c.name;
        if (courier && standIn) {
            EXPECT_EQ(family, gui::kBundledFontFamily);
        }
    }
}

// Bold and italic fall back to the one regular face; it measures as Courier New does.
TEST(BundledFont, EveryStyleDrawsTheRegularFixedPitchFace) {
    gui::gdiplus::Session session;
    ASSERT_TRUE(session.ok());
    if (systemHasFamily(L"Courier New")) GTEST_SKIP() << "the system's Courier New is in use here";
    auto render = [](int style) {
        Surface s(SurfaceKind::bitmap);
        auto* desc = new CFontDesc("Courier New");
        s.context().setFont(desc, kSize, style);
        desc->forget();
        const double advance =
            (s.context().getStringWidth("MMMMMMMMMM") - s.context().getStringWidth("M")) / 9;
        EXPECT_NEAR(advance, kSize * 0.6, 1.0);
        s.context().drawString("Ag_", {0, 0, 64, 30}, gui::kLeftText);
        return s.snapshot();
    };
    const auto regular = render(0);
    EXPECT_GT(std::count_if(regular.begin(), regular.end(), [](std::uint32_t p) { return p != 0; }),
              20);
    EXPECT_EQ(render(1), regular) << "bold";
    EXPECT_EQ(render(2), regular) << "italic";
    EXPECT_EQ(render(3), regular) << "bold italic";
}

}  // namespace
}  // namespace velmora_test
