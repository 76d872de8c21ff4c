// A PNG file the offscreen canvas writes loads back pixel for pixel. Decoding, resources and
// drawing pictures as every backend gives them: tests/kit/image_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "canvas_fixture.h"

namespace {

using gui::CPoint;
using gui::CRect;

// Holds one reference to a bitmap, or null when loading failed, and drops it on every way out of
// the test.
struct Bitmap {
    gui::CBitmap* b;
    explicit Bitmap(gui::CBitmap* bitmap) : b(bitmap) {}
    ~Bitmap() {
        if (b) b->forget();
    }
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
};

class DecodeFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so tests of this fixture do not share a directory.
        dir = std::filesystem::temp_directory_path() /
              ("velmora-gui-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    // Runs after a failed assertion too, so the written file goes either way.
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_F(DecodeFile, AFileWrittenByACanvasLoadsBackPixelForPixel) {
    gui::OffscreenCanvas canvas(30, 20);
    auto& dc = canvas.context();
    // All three channels differ, so a swapped channel order would show in the comparison.
    dc.setFillColor(gui::CColor{10, 200, 30, 255});
    dc.drawRect(CRect{3, 4, 17, 15}, gui::kDrawFilled);
    dc.setFrameColor(gui::CColor{250, 5, 100, 255});
    dc.moveTo(CPoint{0, 19});
    dc.lineTo(CPoint{29, 0});
    const std::string path = (dir / "canvas.png").string();
    ASSERT_TRUE(canvas.savePng(path));

    Bitmap loaded(gui::CBitmap::fromFile(path));
    ASSERT_NE(loaded.b, nullptr);
    // The sizes must match before the loop indexes pixels() with 30 to a row, where (3, 4) is
    // element 123.
    ASSERT_EQ(loaded.b->getWidth(), 30);
    ASSERT_EQ(loaded.b->getHeight(), 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(loaded.b->pixels()[y * 30 + x], canvas.pixel(x, y)) << x << "," << y;
}

}  // namespace
