// Drawing surfaces for the GDI+ backend's tests: a draw context over a GDI+ bitmap in memory,
// or over a memory device context as the frame's window paints, with its pixels readable.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/gui/win32/gdiplus_context.h"

namespace velmora_test {

// The context with its two protected measurements opened up.
class ProbeContext : public gui::GdiplusDrawContext {
public:
    using GdiplusDrawContext::GdiplusDrawContext;
    using GdiplusDrawContext::lineHeight;
    using GdiplusDrawContext::textWidth;
};

// Whether GDI+ finds a family of this name among the system's installed fonts, asked directly
// (GDI+ must be running).
bool systemHasFamily(const wchar_t* name);

// A GDI+ bitmap over our own pixels, or a DIB section selected into a memory DC.
enum class SurfaceKind { bitmap, memoryDC };
std::ostream& operator<<(std::ostream& out, SurfaceKind kind);

class Surface {
public:
    static constexpr int kWidth = 64, kHeight = 48;

    // Opaque black, like the frame's background.
    explicit Surface(SurfaceKind kind);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    bool ready() const { return context_ != nullptr; }
    ProbeContext& context() { return *context_; }

    // 0xRRGGBB of a pixel (device contexts keep no alpha); drawing is flushed first.
    std::uint32_t rgb(int x, int y);
    // Every pixel, as rgb() gives them, row by row.
    std::vector<std::uint32_t> snapshot();
    // The smallest rectangle holding every pixel that is not black, as left, top, right,
    // bottom (exclusive); all -1 when there is none.
    struct Box {
        int left = -1, top = -1, right = -1, bottom = -1;
        bool empty() const { return left < 0; }
    };
    Box ink();

private:
    void flush();
    std::uint32_t stored(int x, int y) const;

    SurfaceKind kind;
    gui::gdiplus::Session session;
    std::vector<std::uint32_t> pixels;  // the bitmap kind's storage
    void* bitmap = nullptr;             // GpBitmap*
    void* dc = nullptr;                 // HDC
    void* dib = nullptr;                // HBITMAP
    void* oldObject = nullptr;
    std::uint32_t* dibBits = nullptr;
    void* graphics = nullptr;  // GpGraphics*
    std::unique_ptr<ProbeContext> context_;
};

// Each drawing test runs on both kinds of surface.
class SurfaceTest : public ::testing::TestWithParam<SurfaceKind> {
protected:
    void SetUp() override {
        surface = std::make_unique<Surface>(GetParam());
        ASSERT_TRUE(surface->ready()) << "no GDI+ surface";
    }
    gui::CDrawContext& draw() { return surface->context(); }

    std::unique_ptr<Surface> surface;
};

constexpr std::uint32_t rgbOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

}  // namespace velmora_test
