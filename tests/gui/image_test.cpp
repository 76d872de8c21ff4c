// Bitmaps: decoding PNG data and files, and drawing unscaled blocks of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "canvas_fixture.h"
#include "platform/os/resources.h"

namespace {

using gui::CPoint;
using gui::CRect;
using guitest::kBlack;

// An opaque image whose every pixel tells where it is: red = x, green = y.
std::vector<std::uint32_t> positionPixels(int width, int height) {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(0xFF000080u | static_cast<std::uint32_t>(x) << 16 |
                             static_cast<std::uint32_t>(y) << 8);
    return pixels;
}

struct Bitmap {
    gui::CBitmap* b;
    explicit Bitmap(gui::CBitmap* bitmap) : b(bitmap) {}
    ~Bitmap() {
        if (b) b->forget();
    }
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
};

// Draws a block of the position image and checks every canvas pixel: inside the part of the
// block that lies on the image it shows the image pixel it came from, elsewhere black.
void expectBlock(const CRect& dest, CPoint offset) {
    const int imageW = 80, imageH = 60;
    const auto pixels = positionPixels(imageW, imageH);
    Bitmap image(new gui::CBitmap(imageW, imageH, pixels.data()));
    gui::OffscreenCanvas canvas(100, 100);
    canvas.context().drawBitmap(*image.b, dest, offset);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const int sx = x - static_cast<int>(dest.left) + static_cast<int>(offset.x);
            const int sy = y - static_cast<int>(dest.top) + static_cast<int>(offset.y);
            const bool inBlock = x >= dest.left && x < dest.right && y >= dest.top && y < dest.bottom;
            const bool onImage = sx >= 0 && sx < imageW && sy >= 0 && sy < imageH;
            const std::uint32_t expected = inBlock && onImage ? pixels[sy * imageW + sx] : kBlack;
            ASSERT_EQ(canvas.pixel(x, y), expected) << x << "," << y;
        }
}

TEST(DrawBitmap, CopiesTheBlockAtTheSourceOffsetUnscaled) {
    expectBlock(CRect{10, 20, 60, 70}, CPoint{25, 0});
}

TEST(DrawBitmap, ClipsTheBlockToTheImage) {
    expectBlock(CRect{0, 0, 50, 50}, CPoint{70, 50});  // only a 10 x 10 corner is on the image
    expectBlock(CRect{30, 30, 60, 60}, CPoint{-5, -8});
    expectBlock(CRect{0, 0, 40, 40}, CPoint{200, 0});  // nothing
}

TEST(DrawBitmap, FractionalRectanglesAreTruncated) {
    const auto pixels = positionPixels(80, 60);
    Bitmap image(new gui::CBitmap(80, 60, pixels.data()));
    gui::OffscreenCanvas truncated(100, 100), whole(100, 100);
    truncated.context().drawBitmap(*image.b, CRect{10.7, 20.2, 30.9, 40.99}, CPoint{3.6, 4.5});
    whole.context().drawBitmap(*image.b, CRect{10, 20, 30, 40}, CPoint{3, 4});
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(truncated.pixel(x, y), whole.pixel(x, y));
}

TEST(DrawBitmap, BlendsByTheImagesOwnAlpha) {
    // Premultiplied: half-transparent red, fully transparent, opaque green.
    const std::uint32_t pixels[3] = {0x80800000u, 0x00000000u, 0xFF00FF00u};
    Bitmap image(new gui::CBitmap(3, 1, pixels));
    gui::OffscreenCanvas canvas(10, 10);
    auto& dc = canvas.context();
    dc.setFillColor(gui::kWhiteCColor);
    dc.drawRect(CRect{0, 0, 10, 10}, gui::kDrawFilled);
    dc.drawBitmap(*image.b, CRect{2, 2, 5, 3}, CPoint{});
    dc.drawBitmap(*image.b, CRect{2, 4, 5, 5}, CPoint{});  // cached image, drawn again
    for (int y : {2, 4}) {
        const std::uint32_t half = canvas.pixel(2, y);
        EXPECT_EQ(guitest::red(half), 255);
        EXPECT_NEAR(guitest::green(half), 127, 1);
        EXPECT_EQ(canvas.pixel(3, y), guitest::kWhite);
        EXPECT_EQ(canvas.pixel(4, y), 0xFF00FF00u);
    }
    EXPECT_NE(image.b->platformImage, nullptr);
}

TEST(Resources, EveryEditorImageDecodesAtItsSize) {
    struct Case {
        int id, width, height;
        bool opaque;
    };
    for (Case c : {Case{0, 99, 99, true}, Case{1, 99, 99, false}, Case{2, 99, 99, false},
                   Case{3, 50, 50, false}, Case{4, 133, 100, true}, Case{5, 102, 100, true}}) {
        Bitmap image(new gui::CBitmap(c.id));
        ASSERT_EQ(image.b->getWidth(), c.width) << c.id;
        ASSERT_EQ(image.b->getHeight(), c.height) << c.id;
        bool allOpaque = true;
        const std::size_t n = static_cast<std::size_t>(c.width) * c.height;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t p = image.b->pixels()[i];
            allOpaque = allOpaque && (p >> 24) == 255;
            // Premultiplied: no channel exceeds the alpha.
            ASSERT_LE((p >> 16) & 255, p >> 24) << c.id;
            ASSERT_LE((p >> 8) & 255, p >> 24) << c.id;
            ASSERT_LE(p & 255, p >> 24) << c.id;
        }
        EXPECT_EQ(allOpaque, c.opaque) << c.id;
    }
    Bitmap missing(new gui::CBitmap(6));
    EXPECT_EQ(missing.b->getWidth(), 0);
    EXPECT_EQ(missing.b->getHeight(), 0);
}

TEST(Decode, RejectsWhatIsNotACompletePng) {
    const void* png = nullptr;
    std::size_t size = 0;
    ASSERT_TRUE(os::moduleResource(3, &png, &size));
    int w = -1, h = -1;
    std::vector<std::uint32_t> pixels;
    EXPECT_TRUE(gui::decodeImage(png, size, &w, &h, &pixels));
    EXPECT_EQ(pixels.size(), 50u * 50u);

    w = h = -1;
    pixels.clear();
    const char garbage[] = "definitely not a PNG file";
    EXPECT_FALSE(gui::decodeImage(garbage, sizeof garbage, &w, &h, &pixels));
    EXPECT_FALSE(gui::decodeImage(png, size / 2, &w, &h, &pixels));
    EXPECT_FALSE(gui::decodeImage(nullptr, size, &w, &h, &pixels));
    EXPECT_FALSE(gui::decodeImage(png, 0, &w, &h, &pixels));
    EXPECT_FALSE(gui::decodeImage(png, size, nullptr, &h, &pixels));
    EXPECT_FALSE(gui::decodeImage(png, size, &w, &h, nullptr));
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_TRUE(pixels.empty());
}

class DecodeFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("velmora-gui-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_F(DecodeFile, AFileWrittenByACanvasLoadsBackPixelForPixel) {
    gui::OffscreenCanvas canvas(30, 20);
    auto& dc = canvas.context();
    dc.setFillColor(gui::CColor{10, 200, 30, 255});
    dc.drawRect(CRect{3, 4, 17, 15}, gui::kDrawFilled);
    dc.setFrameColor(gui::CColor{250, 5, 100, 255});
    dc.moveTo(CPoint{0, 19});
    dc.lineTo(CPoint{29, 0});
    const std::string path = (dir / "canvas.png").string();
    ASSERT_TRUE(canvas.savePng(path));

    Bitmap loaded(gui::CBitmap::fromFile(path));
    ASSERT_NE(loaded.b, nullptr);
    ASSERT_EQ(loaded.b->getWidth(), 30);
    ASSERT_EQ(loaded.b->getHeight(), 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(loaded.b->pixels()[y * 30 + x], canvas.pixel(x, y)) << x << "," << y;
}

TEST_F(DecodeFile, MissingDirectoriesAndForeignFilesGiveNoBitmap) {
    std::ofstream(dir / "notes.png") << "plain text, not an image";
    for (const std::string& path : {(dir / "absent.png").string(), dir.string(),
                                    (dir / "notes.png").string(), std::string()}) {
        EXPECT_EQ(gui::CBitmap::fromFile(path), nullptr) << path;
    }
    int w = 0, h = 0;
    std::vector<std::uint32_t> pixels;
    EXPECT_FALSE(gui::decodeImageFile(std::string("a\0b.png", 7), &w, &h, &pixels));
}

}  // namespace
