// Drawing surfaces for the GDI+ backend's tests: a draw context over a GDI+ bitmap in memory,
// or over a memory device context as the frame's window paints, with its pixels readable. The
// shared kit cases (tests/kit) run on both kinds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../kit/surface.h"
#include "platform/gui/win32/gdiplus_context.h"

namespace velmora_test {

using kittest::rgbOf;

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

class Surface : public kittest::Surface {
public:
    // Opaque black, like the frame's background.
    explicit Surface(SurfaceKind kind);
    ~Surface() override;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    bool ready() const { return context_ != nullptr; }
    gui::CDrawContext& context() override { return *context_; }
    ProbeContext& probe() { return *context_; }
    // Device contexts keep no alpha.
    std::uint32_t rgb(int x, int y) override;
    std::vector<std::uint32_t> snapshot() override;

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

// A ready surface of the kind, or null.
std::unique_ptr<kittest::Surface> surfaceOf(SurfaceKind kind);

// The tests of what only GDI+ gives run on both kinds of surface too.
class SurfaceTest : public ::testing::TestWithParam<SurfaceKind> {
protected:
    void SetUp() override {
        surface = std::make_unique<Surface>(GetParam());
        ASSERT_TRUE(surface->ready()) << "no GDI+ surface";
    }
    gui::CDrawContext& draw() { return surface->context(); }

    std::unique_ptr<Surface> surface;
};

}  // namespace velmora_test
