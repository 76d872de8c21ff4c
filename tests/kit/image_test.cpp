// Pictures as every backend gives them: the module's PNG resources, PNG bytes and files decoded
// to premultiplied ARGB, and unscaled blocks of a bitmap drawn onto the surface.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/resources.h"
#include "surface.h"

namespace kittest {
namespace {

using gui::CBitmap;
using gui::CPoint;
using gui::CRect;

int alphaOf(std::uint32_t argb) { return static_cast<int>(argb >> 24); }

// A 2 x 2 RGBA PNG: opaque red, green at alpha 128, blue at alpha 0, white at alpha 64.
const unsigned char kTinyPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d,
    0x24, 0x00, 0x00, 0x00, 0x15, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xcf, 0xc0, 0xf0,
    0x1f, 0x08, 0x1b, 0x18, 0xc0, 0xf4, 0xff, 0xff, 0x0e, 0x00, 0x3f, 0x18, 0x07, 0xba, 0x92, 0xa4,
    0x5f, 0x25, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// A bitmap the test owns a reference to.
struct Held {
    CBitmap* b;
    explicit Held(CBitmap* bitmap) : b(bitmap) {}
    ~Held() {
        if (b) b->forget();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

// A folder of the test's own in the system's temporary folder, gone with the test.
class Scratch {
public:
    Scratch()
        : dir(std::filesystem::temp_directory_path() /
              ("velmora-kit-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::create_directories(dir);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string file(const char* name, const void* bytes, std::size_t size) const {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary).write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
        return path;
    }

    const std::filesystem::path dir;
};

TEST(Decoding, PngBytesBecomePremultipliedArgb) {
    int w = 0, h = 0;
    std::vector<std::uint32_t> pixels;
    ASSERT_TRUE(gui::decodeImage(kTinyPng, sizeof kTinyPng, &w, &h, &pixels));
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 2);
    ASSERT_EQ(pixels.size(), 4u);
    struct Expected {
        int a, r, g, b;
    } expected[] = {{255, 255, 0, 0}, {128, 0, 128, 0}, {0, 0, 0, 0}, {64, 64, 64, 64}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("pixel " + std::to_string(i));
        EXPECT_EQ(alphaOf(pixels[i]), expected[i].a);
        EXPECT_TRUE(closeTo(pixels[i] & 0xFFFFFFu, expected[i].r, expected[i].g, expected[i].b, 1)) << std::hex << pixels[i];
    }
}

// What is not a whole PNG, and missing outputs, give nothing and write nothing.
TEST(Decoding, WhatIsNotACompletePngGivesNothing) {
    const void* resource = nullptr;
    std::size_t size = 0;
    ASSERT_TRUE(os::moduleResource(3, &resource, &size));
    const unsigned char garbage[] = "definitely not a PNG file";
    struct Case {
        const char* name;
        const void* bytes;
        std::size_t size;
        bool width, pixels;
    };
    for (Case c : {Case{"garbage", garbage, sizeof garbage, true, true},
                   Case{"a resource cut in half", resource, size / 2, true, true},
                   Case{"the tiny PNG cut short", kTinyPng, 40, true, true}, Case{"no bytes", nullptr, size, true, true},
                   Case{"no size", resource, 0, true, true}, Case{"no width to write", resource, size, false, true},
                   Case{"no pixels to write", resource, size, true, false}}) {
        SCOPED_TRACE(c.name);
        int w = -1, h = -1;
        std::vector<std::uint32_t> pixels;
        EXPECT_FALSE(gui::decodeImage(c.bytes, c.size, c.width ? &w : nullptr, &h, c.pixels ? &pixels : nullptr));
        EXPECT_EQ(w, -1);
        EXPECT_EQ(h, -1);
        EXPECT_TRUE(pixels.empty());
    }
    int w = 0, h = 0;
    std::vector<std::uint32_t> pixels;
    EXPECT_TRUE(gui::decodeImage(resource, size, &w, &h, &pixels));
    EXPECT_EQ(pixels.size(), 50u * 50u);
}

TEST(Decoding, FilesDecodeLikeTheirBytes) {
    Scratch scratch;
    const std::string path = scratch.file("tiny.png", kTinyPng, sizeof kTinyPng);
    int w = 0, h = 0, fw = 0, fh = 0;
    std::vector<std::uint32_t> fromBytes, fromFile;
    ASSERT_TRUE(gui::decodeImage(kTinyPng, sizeof kTinyPng, &w, &h, &fromBytes));
    ASSERT_TRUE(gui::decodeImageFile(path, &fw, &fh, &fromFile)) << path;
    EXPECT_EQ(fw, w);
    EXPECT_EQ(fh, h);
    EXPECT_EQ(fromFile, fromBytes);
    Held loaded(CBitmap::fromFile(path));
    ASSERT_NE(loaded.b, nullptr);
    EXPECT_EQ(loaded.b->getWidth(), 2);
    EXPECT_EQ(loaded.b->getHeight(), 2);
}

// Missing files and folders, folders, files that are no picture, and names with a zero byte.
TEST(Decoding, FilesThatCannotBeReadGiveNothing) {
    Scratch scratch;
    const char text[] = "plain text, not an image";
    const std::string paths[] = {std::string(), (scratch.dir / "absent.png").string(),
                                 (scratch.dir / "no" / "such" / "file.png").string(), scratch.dir.string(),
                                 scratch.file("notes.png", text, sizeof text), std::string("a\0b.png", 7)};
    for (const std::string& p : paths) {
        int w = 0, h = 0;
        std::vector<std::uint32_t> pixels;
        EXPECT_FALSE(gui::decodeImageFile(p, &w, &h, &pixels)) << p;
        EXPECT_TRUE(pixels.empty()) << p;
        EXPECT_EQ(CBitmap::fromFile(p), nullptr) << p;
    }
}

// The six editor pictures, compiled into every program that draws the editor.
TEST(Resources, EachPictureIsThereAtItsSizePremultiplied) {
    struct Picture {
        int id, width, height;
        bool opaque;
    };
    for (Picture p : {Picture{0, 99, 99, true}, {1, 99, 99, false}, {2, 99, 99, false}, {3, 50, 50, false},
                      {4, 133, 100, true}, {5, 102, 100, true}}) {
        SCOPED_TRACE("resource " + std::to_string(p.id));
        const void* data = nullptr;
        std::size_t size = 0;
        ASSERT_TRUE(os::moduleResource(p.id, &data, &size));
        ASSERT_GT(size, 8u);
        EXPECT_EQ(std::string(static_cast<const char*>(data) + 1, 3), "PNG");

        CBitmap bitmap(p.id);
        ASSERT_EQ(bitmap.getWidth(), p.width);
        ASSERT_EQ(bitmap.getHeight(), p.height);
        bool allOpaque = true;
        for (int i = 0; i < p.width * p.height; ++i) {
            const std::uint32_t px = bitmap.pixels()[i];
            const int a = alphaOf(px);
            allOpaque = allOpaque && a == 255;
            ASSERT_TRUE(redOf(px) <= a && greenOf(px) <= a && blueOf(px) <= a) << "pixel " << i;
        }
        EXPECT_EQ(allOpaque, p.opaque);
    }
}

TEST(Resources, UnknownIdsFindNothing) {
    const void* data = &data;
    std::size_t size = 99;
    for (int id : {-1, 6, 100, 65536}) EXPECT_FALSE(os::moduleResource(id, &data, &size)) << id;
    EXPECT_EQ(data, static_cast<const void*>(&data));
    EXPECT_EQ(size, 99u);
    CBitmap missing(6);
    EXPECT_EQ(missing.getWidth(), 0);
    EXPECT_EQ(missing.getHeight(), 0);
}

class ImageDrawing : public SurfaceTest {};

// An opaque picture whose every pixel tells where it is: red = 4 x, green = 4 y.
constexpr int kPictureW = 40, kPictureH = 30;
std::vector<std::uint32_t> positionPixels() {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < kPictureH; ++y)
        for (int x = 0; x < kPictureW; ++x)
            pixels.push_back(0xFF000080u | static_cast<std::uint32_t>(4 * x) << 16 | static_cast<std::uint32_t>(4 * y) << 8);
    return pixels;
}

// A block of dest's size from `offset` of the picture lands at dest's top-left corner, unscaled:
// inside the part of the block that lies on the picture each pixel shows the picture pixel it
// came from, and everything else stays black. Fractions truncate.
TEST_P(ImageDrawing, CopiesAnUnscaledBlockFromTheSourceOffset) {
    const auto pixels = positionPixels();
    Held picture(new CBitmap(kPictureW, kPictureH, pixels.data()));
    struct Case {
        const char* name;
        CRect dest;
        CPoint offset;
        int left, top, right, bottom, offsetX, offsetY;  // as truncated
    };
    const Case cases[] = {
        {"inside", {10, 5, 30, 25}, {12, 3}, 10, 5, 30, 25, 12, 3},
        {"fractions truncate", {10.7, 20.2, 30.9, 40.99}, {3.6, 4.5}, 10, 20, 30, 40, 3, 4},
        {"past the picture's far corner", {0, 0, 50, 40}, {30, 20}, 0, 0, 50, 40, 30, 20},
        {"from before the picture's origin", {30, 20, 60, 45}, {-5, -8}, 30, 20, 60, 45, -5, -8},
        {"wholly beside the picture", {0, 0, 40, 40}, {200, 0}, 0, 0, 40, 40, 200, 0},
        {"wholly above the picture", {0, 0, 10, 10}, {0, -10}, 0, 0, 10, 10, 0, -10},
        {"empty", {0, 0, 0, 10}, {0, 0}, 0, 0, 0, 10, 0, 0},
        {"far-off offsets", {0, 0, 10, 10}, {1e300, -1e300}, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = another();
        s->context().drawBitmap(*picture.b, c.dest, c.offset);
        EXPECT_EQ(wrongPixels(*s, [&](int x, int y) {
                      const int sx = x - c.left + c.offsetX, sy = y - c.top + c.offsetY;
                      const bool inBlock = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                      const bool onPicture = sx >= 0 && sx < kPictureW && sy >= 0 && sy < kPictureH;
                      return inBlock && onPicture ? pixels[static_cast<std::size_t>(sy * kPictureW + sx)] & 0xFFFFFFu : 0u;
                  }),
                  "");
    }
}

// Premultiplied pixels blend over what is there by their own alpha, the first drawing and the
// next, from the backend's copy of the picture, alike.
TEST_P(ImageDrawing, BlendsByThePicturesAlpha) {
    draw().setFillColor(gui::kWhiteCColor);
    draw().drawRect({0, 0, 10, 48}, gui::kDrawFilled);
    draw().setFillColor({0, 0, 255, 255});
    draw().drawRect({10, 0, 64, 48}, gui::kDrawFilled);
    // Half-transparent red, fully transparent, opaque green.
    const std::uint32_t pixels[3] = {0x80800000u, 0x00000000u, 0xFF00FF00u};
    Held picture(new CBitmap(3, 1, pixels));
    for (int y : {2, 4}) {
        draw().drawBitmap(*picture.b, {2, static_cast<double>(y), 5, static_cast<double>(y + 1)}, {});
        draw().drawBitmap(*picture.b, {20, static_cast<double>(y), 23, static_cast<double>(y + 1)}, {});
        SCOPED_TRACE(y == 2 ? "first drawing" : "drawn again");
        EXPECT_TRUE(closeTo(surface->rgb(2, y), 255, 127, 127)) << std::hex << surface->rgb(2, y);
        EXPECT_EQ(surface->rgb(3, y), 0xFFFFFFu);
        EXPECT_EQ(surface->rgb(4, y), rgbOf(0, 255, 0));
        EXPECT_TRUE(closeTo(surface->rgb(20, y), 128, 0, 127)) << std::hex << surface->rgb(20, y);
        EXPECT_EQ(surface->rgb(21, y), rgbOf(0, 0, 255));
    }
}

TEST_P(ImageDrawing, AnEmptyBitmapDrawsNothing) {
    CBitmap missing(6);  // no such resource
    CBitmap none(0, 0, nullptr);
    draw().drawBitmap(missing, {0, 0, 10, 10}, {0, 0});
    draw().drawBitmap(none, {0, 0, 10, 10}, {0, 0});
    EXPECT_TRUE(surface->ink().empty());
}

KIT_CASES_ON_EVERY_BACKEND(ImageDrawing);

}  // namespace
}  // namespace kittest
