// What only GDI+ shows of drawing: a context without graphics resolves no font, and GDI+ runs
// exactly while something holds it. The geometry every backend gives: tests/kit/drawing_test.cpp.
#include <string>
#include <vector>

#include "platform/os/resources.h"
#include "surface.h"

namespace velmora_test {
namespace {

constexpr gui::CColor kRed{255, 0, 0, 255};
constexpr std::uint32_t kRedRgb = rgbOf(255, 0, 0);

// Without a graphics object a context is unusable: it measures no line and resolves no font
// (that it draws and measures nothing: tests/kit/drawing_test.cpp).
TEST(DrawContextWithoutGraphics, MeasuresNoLineAndResolvesNoFont) {
    ProbeContext context(nullptr);
    EXPECT_FALSE(context.usable());
    gui::CFontDesc font("Arial", 12);
    EXPECT_EQ(context.textWidth(font, "text"), 0);
    EXPECT_EQ(context.lineHeight(font), 0);
    context.drawString("text", {0, 0, 100, 20}, gui::kCenterText);
    EXPECT_FALSE(font.platformFont) << "nothing is resolved without GDI+ graphics";
}

// GDI+ runs exactly while something holds it: a cached font or picture outlives the paint that
// made it, so it keeps GDI+ alive until it goes.
TEST(GdiplusSession, CachedFontsAndPicturesHoldGdiplusUntilTheyGo) {
    const int before = gui::gdiplus::users();
    auto* font = new gui::CFontDesc("Arial", 14);
    std::uint32_t pixel = 0xFFFF0000u;
    auto* image = new gui::CBitmap(1, 1, &pixel);
    {
        Surface s(SurfaceKind::bitmap);
        ASSERT_TRUE(s.ready());
        EXPECT_GT(gui::gdiplus::users(), before);
        s.probe().textWidth(*font, "x");
        s.context().drawBitmap(*image, {0, 0, 1, 1}, {0, 0});
        EXPECT_EQ(s.rgb(0, 0), kRedRgb);
    }
    EXPECT_EQ(gui::gdiplus::users(), before + 2);
    font->forget();
    EXPECT_EQ(gui::gdiplus::users(), before + 1);
    image->forget();
    EXPECT_EQ(gui::gdiplus::users(), before);

    // Starting again after a full stop works.
    Surface again(SurfaceKind::memoryDC);
    ASSERT_TRUE(again.ready());
    again.context().setFillColor(kRed);
    again.context().drawRect({0, 0, 2, 2}, gui::kDrawFilled);
    EXPECT_EQ(again.rgb(1, 1), kRedRgb);
}

// Decoding starts GDI+ when nothing holds it, and gives it back afterwards, whether the bytes
// or the file decode or not.
TEST(GdiplusSession, DecodingGivesGdiplusBackWhenItStartedIt) {
    const int before = gui::gdiplus::users();
    const unsigned char garbage[] = "not a picture at all";
    int w = 0, h = 0;
    std::vector<std::uint32_t> pixels;
    EXPECT_FALSE(gui::decodeImage(garbage, sizeof garbage, &w, &h, &pixels));
    EXPECT_EQ(gui::gdiplus::users(), before);
    const void* png = nullptr;
    std::size_t size = 0;
    ASSERT_TRUE(os::moduleResource(3, &png, &size));
    EXPECT_TRUE(gui::decodeImage(png, size, &w, &h, &pixels));
    EXPECT_EQ(gui::gdiplus::users(), before);
    EXPECT_FALSE(gui::decodeImageFile("Z:\\no\\such\\velmora\\file.png", &w, &h, &pixels));
    EXPECT_EQ(gui::gdiplus::users(), before);
}

}  // namespace
}  // namespace velmora_test
