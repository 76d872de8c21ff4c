// Pictures: the module's PNG resources, decoding bytes and files to premultiplied ARGB, and
// unscaled block copies of a bitmap onto the surface.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/resources.h"
#include "surface.h"

namespace velmora_test {
namespace {

using gui::CBitmap;

// A 2 × 2 RGBA PNG: opaque red, green at alpha 128, blue at alpha 0, white at alpha 64.
const unsigned char kTinyPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d,
    0x24, 0x00, 0x00, 0x00, 0x15, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xcf, 0xc0, 0xf0,
    0x1f, 0x08, 0x1b, 0x18, 0xc0, 0xf4, 0xff, 0xff, 0x0e, 0x00, 0x3f, 0x18, 0x07, 0xba, 0x92, 0xa4,
    0x5f, 0x25, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The unsigned shift leaves only the top byte, so no mask is needed.
int alphaOf(std::uint32_t argb) { return static_cast<int>(argb >> 24); }
// The shift binds tighter than the mask: for 0x80800000 and shift 16, the shift leaves 0x8080 and
// the mask keeps 0x80, which is 128. Shifts 16, 8 and 0 select red, green and blue.
int channel(std::uint32_t argb, int shift) { return static_cast<int>(argb >> shift & 255); }

// A scratch file that goes with the test.
struct ScratchFile {
    std::string path;
    explicit ScratchFile(const void* bytes, std::size_t size) {
        char dir[MAX_PATH + 1] = {}, name[MAX_PATH + 1] = {};
        // GetTempFileNameA, given 0 as its number, picks a free name and creates the file. On
        // failure the path stays empty, which tells the caller that there is no file.
        if (!GetTempPathA(MAX_PATH, dir) || !GetTempFileNameA(dir, "vlm", 0, name)) return;
        // The path is set before the file is opened, so the destructor deletes the file even when
        // fopen fails.
        path = name;
        std::FILE* f = std::fopen(name, "wb");
        if (!f) return;
        std::fwrite(bytes, 1, size, f);
        std::fclose(f);
    }
    ~ScratchFile() {
        if (!path.empty()) DeleteFileA(path.c_str());
    }
};

TEST(Decoding, PngBytesBecomePremultipliedArgb) {
    int w = 0, h = 0;
    std::vector<std::uint32_t> pixels;
    ASSERT_TRUE(gui::decodeImage(kTinyPng, sizeof kTinyPng, &w, &h, &pixels));
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 2);
    ASSERT_EQ(pixels.size(), 4u);
    // Each colour is scaled by alpha / 255: full green at alpha 128 becomes 255 * 128 / 255 = 128,
    // white at 64 becomes 64 in all three channels, and blue at alpha 0 vanishes. Alpha must match
    // exactly, while the colours may be off by one from rounding.
    struct Expected {
        int a, r, g, b;
    } expected[] = {{255, 255, 0, 0}, {128, 0, 128, 0}, {0, 0, 0, 0}, {64, 64, 64, 64}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("pixel " + std::to_string(i));
        EXPECT_EQ(alphaOf(pixels[i]), expected[i].a);
        EXPECT_NEAR(channel(pixels[i], 16), expected[i].r, 1);
        EXPECT_NEAR(channel(pixels[i], 8), expected[i].g, 1);
        EXPECT_NEAR(channel(pixels[i], 0), expected[i].b, 1);
    }
}

TEST(Decoding, UndecodableInputGivesNothing) {
    int w = 7, h = 7;
    std::vector<std::uint32_t> pixels;
    const unsigned char garbage[] = "not a picture at all";
    EXPECT_FALSE(gui::decodeImage(garbage, sizeof garbage, &w, &h, &pixels));
    // Only the first 40 of the array's 78 bytes are passed, so the input starts as a valid picture
    // and must fail for being incomplete, not for its format.
    EXPECT_FALSE(gui::decodeImage(kTinyPng, 40, &w, &h, &pixels)) << "cut short";
    EXPECT_FALSE(gui::decodeImage(nullptr, 100, &w, &h, &pixels));
    EXPECT_FALSE(gui::decodeImage(kTinyPng, 0, &w, &h, &pixels));
    EXPECT_FALSE(gui::decodeImage(kTinyPng, sizeof kTinyPng, nullptr, &h, &pixels));
    EXPECT_FALSE(gui::decodeImage(kTinyPng, sizeof kTinyPng, &w, &h, nullptr));
    // No call above succeeds and all but the last share this vector, so one check at the end shows
    // that no failed decode left pixels behind.
    EXPECT_TRUE(pixels.empty());
    EXPECT_EQ(gui::gdiplus::users(), 0) << "decoding gives GDI+ back when it started it";
}

TEST(Decoding, FilesDecodeLikeTheirBytes) {
    ScratchFile file(kTinyPng, sizeof kTinyPng);
    ASSERT_FALSE(file.path.empty());
    int w = 0, h = 0, fw = 0, fh = 0;
    std::vector<std::uint32_t> fromBytes, fromFile;
    ASSERT_TRUE(gui::decodeImage(kTinyPng, sizeof kTinyPng, &w, &h, &fromBytes));
    ASSERT_TRUE(gui::decodeImageFile(file.path, &fw, &fh, &fromFile)) << file.path;
    EXPECT_EQ(fw, w);
    EXPECT_EQ(fh, h);
    EXPECT_EQ(fromFile, fromBytes);

    // The caller owns a reference to the returned bitmap and gives it up with forget() below.
    CBitmap* loaded = CBitmap::fromFile(file.path);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getWidth(), 2);
    loaded->forget();
}

TEST(Decoding, FilesThatCannotBeReadGiveNothing) {
    const unsigned char garbage[] = "GIF? no";
    ScratchFile notAPicture(garbage, sizeof garbage);
    char dir[MAX_PATH + 1] = {};
    GetTempPathA(MAX_PATH, dir);
    // In order: an empty path, a file that does not exist, a directory, and a real file whose
    // content is no picture. The last has a zero byte inside, and the explicit length 7 keeps it;
    // without the length the string would end after "a".
    const std::string paths[] = {"", "Z:\\no\\such\\velmora\\file.png", dir, notAPicture.path,
                                 std::string("a\0b.png", 7)};
    for (const std::string& p : paths) {
        int w = 0, h = 0;
        std::vector<std::uint32_t> pixels;
        EXPECT_FALSE(gui::decodeImageFile(p, &w, &h, &pixels)) << p;
        EXPECT_EQ(CBitmap::fromFile(p), nullptr) << p;
    }
    EXPECT_EQ(gui::gdiplus::users(), 0);
}

// The six editor pictures are compiled into this program from the plug-in's resource script.
TEST(Resources, EachPictureIsThereAtItsSize) {
    struct Picture {
        int id, width, height;
        bool opaque;
    } pictures[] = {{0, 99, 99, true},  {1, 99, 99, false},  {2, 99, 99, false},
                    {3, 50, 50, false}, {4, 133, 100, true}, {5, 102, 100, true}};
    for (const Picture& p : pictures) {
        SCOPED_TRACE("resource " + std::to_string(p.id));
        const void* data = nullptr;
        std::size_t size = 0;
        ASSERT_TRUE(os::moduleResource(p.id, &data, &size));
        ASSERT_GT(size, 8u);
        // The name sits in bytes 1 to 3 of a PNG, after a first byte that is not text. The size
        // check above keeps this read in bounds.
        EXPECT_EQ(std::string(static_cast<const char*>(data) + 1, 3), "PNG");

        CBitmap bitmap(p.id);
        // These must be fatal: the loop below walks width * height pixels by the expected size and
        // would run past the end of a smaller bitmap.
        ASSERT_EQ(bitmap.getWidth(), p.width);
        ASSERT_EQ(bitmap.getHeight(), p.height);
        const std::uint32_t* px = bitmap.pixels();
        bool allOpaque = true, premultiplied = true;
        for (int i = 0; i < p.width * p.height; ++i) {
            int a = alphaOf(px[i]);
            allOpaque = allOpaque && a == 255;
            // In premultiplied ARGB no colour channel exceeds alpha. 0x80800000 passes with red
            // 128 at alpha 128, whereas unscaled red, 0x80FF0000, would fail with 255 over 128.
            premultiplied = premultiplied && channel(px[i], 16) <= a && channel(px[i], 8) <= a &&
                            channel(px[i], 0) <= a;
        }
        EXPECT_TRUE(premultiplied);
        // Pictures not marked opaque are not required to contain a transparent pixel; the flag
        // only adds a demand.
        if (p.opaque) {
            EXPECT_TRUE(allOpaque);
        }
    }
}

// The plug-in DLL carries the same pictures (VELMORA_MODULE names it; the wine scripts set it).
TEST(Resources, ThePluginModuleCarriesThePictures) {
    const char* module = std::getenv("VELMORA_MODULE");
    if (!module || !*module) GTEST_SKIP() << "VELMORA_MODULE is not set";
    // Loading as a data file maps the module for resource lookups without running its DllMain.
    HMODULE dll = LoadLibraryExA(module, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(dll, nullptr) << module;
    for (int id = 0; id <= 5; ++id) {
        HRSRC found = FindResourceA(dll, MAKEINTRESOURCEA(id), "DATA");
        ASSERT_NE(found, nullptr) << "resource " << id;
        // The pointer leads into the mapped module and needs no unlocking, but it is valid only
        // until FreeLibrary, so decoding has to happen inside the loop.
        const void* bytes = LockResource(LoadResource(dll, found));
        DWORD size = SizeofResource(dll, found);
        // Built from this program's own resource of the same id, as the size to compare with.
        CBitmap here(id);
        int w = 0, h = 0;
        std::vector<std::uint32_t> pixels;
        ASSERT_TRUE(gui::decodeImage(bytes, size, &w, &h, &pixels)) << "resource " << id;
        EXPECT_EQ(w, here.getWidth()) << "resource " << id;
        EXPECT_EQ(h, here.getHeight()) << "resource " << id;
    }
    FreeLibrary(dll);
}

TEST(Resources, UnknownIdsAndMissingOutputsFindNothing) {
    // Pointing the variable at itself gives a recognisable non-null value, so the checks below can
    // tell that failed lookups leave both outputs as they were.
    const void* data = &data;
    std::size_t size = 99;
    // 65536 matters because resource ids have 16 bits: cut down to them it becomes 0, which is the
    // id of an existing picture.
    for (int id : {-1, 6, 100, 65536}) EXPECT_FALSE(os::moduleResource(id, &data, &size)) << id;
    EXPECT_EQ(data, static_cast<const void*>(&data));
    EXPECT_EQ(size, 99u);
    EXPECT_FALSE(os::moduleResource(0, nullptr, &size));
    EXPECT_FALSE(os::moduleResource(0, &data, nullptr));
    CBitmap missing(6);
    EXPECT_EQ(missing.getWidth(), 0);
    EXPECT_EQ(missing.getHeight(), 0);
}

// A 4 × 3 picture whose pixels all differ, opaque.
std::vector<std::uint32_t> patternPixels() {
    std::vector<std::uint32_t> p;
    // The factors keep every channel within a byte and above zero: at i = 11 the colour is (229,
    // 97, 40). No pixel is black, so ink() notices each one that gets drawn.
    for (int i = 0; i < 12; ++i)
        p.push_back(0xFF000000u | rgbOf(static_cast<std::uint8_t>(20 + i * 19),
                                        static_cast<std::uint8_t>(240 - i * 13),
                                        static_cast<std::uint8_t>(7 + i * 3)));
    return p;
}

class ImageDrawing : public SurfaceTest {};

TEST_P(ImageDrawing, CopiesAnUnscaledBlockFromTheSourceOffset) {
    const auto pattern = patternPixels();
    CBitmap image(4, 3, pattern.data());
    // A 2 × 2 block from (1, 1) of the picture, at (10, 20).
    draw().drawBitmap(image, {10.7, 20.2, 12.9, 22.5}, {1.9, 1.2});
    // Fractions are dropped, not rounded: 10.7 becomes 10 and 1.9 becomes 1. Surface pixel (10,
    // 20) therefore shows pattern index (1 + 0) * 4 + 1 + 0 = 5, and (11, 21) shows index 10.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(surface->rgb(10 + x, 20 + y), pattern[(1 + y) * 4 + 1 + x] & 0xFFFFFFu)
                << x << "," << y;
    // The box also proves the size: 12.9 and 22.5 end the block at 12 and 22, and nothing spills
    // outside it.
    Surface::Box ink = surface->ink();
    EXPECT_EQ(ink.left, 10);
    EXPECT_EQ(ink.top, 20);
    EXPECT_EQ(ink.right, 12);
    EXPECT_EQ(ink.bottom, 22);
}

TEST_P(ImageDrawing, ABlockReachingPastThePictureCopiesOnlyThePicture) {
    const auto pattern = patternPixels();
    CBitmap image(4, 3, pattern.data());
    // 10 × 10 from (-2, 2): picture columns 0..3 land on x 7..10, its last row on y 5.
    draw().drawBitmap(image, {5, 5, 15, 15}, {-2, 2});
    // Column 0 lands at 5 - (-2) = 7. Index 8 starts row 2 of the four-wide pattern, the row that
    // the vertical offset 2 puts at the block's top.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(surface->rgb(7 + x, 5), pattern[8 + x] & 0xFFFFFFu);
    Surface::Box ink = surface->ink();
    EXPECT_EQ(ink.left, 7);
    EXPECT_EQ(ink.top, 5);
    EXPECT_EQ(ink.right, 11);
    EXPECT_EQ(ink.bottom, 6);

    // Blocks wholly outside the picture, or empty, draw nothing.
    Surface other(GetParam());
    // The offsets sit right at the limits: 4 is the first column past the picture, and -10 puts
    // the block's ten rows directly above row 0. The last call uses offsets far beyond the range
    // of int.
    other.context().drawBitmap(image, {0, 0, 10, 10}, {4, 0});
    other.context().drawBitmap(image, {0, 0, 10, 10}, {0, -10});
    other.context().drawBitmap(image, {0, 0, 0, 10}, {0, 0});
    other.context().drawBitmap(image, {0, 0, 10, 10}, {1e300, -1e300});
    EXPECT_TRUE(other.ink().empty());
}

TEST_P(ImageDrawing, BlendsByThePicturesAlpha) {
    draw().setFillColor({0, 0, 255, 255});
    draw().drawRect({0, 0, 64, 48}, gui::kDrawFilled);
    // Premultiplied: red at alpha 128, then a fully transparent pixel.
    const std::uint32_t pixels[] = {0x80800000u, 0x00000000u};
    CBitmap image(2, 1, pixels);
    draw().drawBitmap(image, {3, 3, 5, 4}, {0, 0});
    std::uint32_t half = surface->rgb(3, 3);
    // Source-over keeps the premultiplied red as it is, 128, and leaves 255 * (255 - 128) / 255 =
    // 127 of the blue. Multiplying by alpha a second time would give a red near 64.
    EXPECT_NEAR(channel(half, 16), 128, 2);
    EXPECT_EQ(channel(half, 8), 0);
    EXPECT_NEAR(channel(half, 0), 127, 2);
    // The transparent pixel is stored as black, so a plain copy that ignored alpha would show here
    // as a black dot.
    EXPECT_EQ(surface->rgb(4, 3), rgbOf(0, 0, 255));
}

TEST_P(ImageDrawing, AnEmptyBitmapDrawsNothing) {
    CBitmap missing(6);  // no such resource
    // A null pixel pointer goes with a size of 0 × 0, so there is nothing to read from it.
    CBitmap none(0, 0, nullptr);
    draw().drawBitmap(missing, {0, 0, 10, 10}, {0, 0});
    draw().drawBitmap(none, {0, 0, 10, 10}, {0, 0});
    EXPECT_TRUE(surface->ink().empty());
}

INSTANTIATE_TEST_SUITE_P(Surfaces, ImageDrawing,
                         ::testing::Values(SurfaceKind::bitmap, SurfaceKind::memoryDC));

}  // namespace
}  // namespace velmora_test
