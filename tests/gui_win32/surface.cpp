/*
 * Puts a GDI+ graphics object over memory that tests can read, either a 32-bit bitmap or a DIB
 * section in a memory device context, and wraps it in a draw context. The constructor returns at
 * the first step that fails, which leaves the context null and ready() false, and the destructor
 * frees whatever was made by then. Pixels are read straight from that memory after a flush. Both
 * kinds are listed as backends for the shared kit cases.
 */
#include "surface.h"

#include <windows.h>
// GDI+ needs the Windows types first.
#include <gdiplus.h>

#include <algorithm>

namespace velmora_test {

namespace gp = Gdiplus::DllExports;

std::ostream& operator<<(std::ostream& out, SurfaceKind kind) {
    return out << (kind == SurfaceKind::bitmap ? "bitmap" : "memoryDC");
}

Surface::Surface(SurfaceKind k) : kind(k) {
    if (!session.ok()) return;
    if (kind == SurfaceKind::bitmap) {
        pixels.assign(static_cast<std::size_t>(kWidth) * kHeight, 0xFF000000u);
        Gdiplus::GpBitmap* b = nullptr;
        // The bitmap draws into the vector's own storage, so the vector must keep its size while
        // the bitmap lives. Rows have no padding, which stored() relies on.
        if (gp::GdipCreateBitmapFromScan0(kWidth, kHeight, kWidth * 4, PixelFormat32bppPARGB,
                                          reinterpret_cast<BYTE*>(pixels.data()),
                                          &b) != Gdiplus::Ok)
            return;
        bitmap = b;
        Gdiplus::GpGraphics* g = nullptr;
        if (gp::GdipGetImageGraphicsContext(b, &g) != Gdiplus::Ok) return;
        graphics = g;
    } else {
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = kWidth;
        // A negative height puts the top row first in memory, so stored() can index both kinds
        // alike.
        info.bmiHeader.biHeight = -kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP section = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ReleaseDC(nullptr, screen);
        // Kept before the check, so the destructor frees either handle if the other failed.
        dc = memory;
        dib = section;
        if (!memory || !section || !bits) return;
        oldObject = SelectObject(memory, section);
        dibBits = static_cast<std::uint32_t*>(bits);
        for (int i = 0; i < kWidth * kHeight; ++i) dibBits[i] = 0;
        graphics = gui::gdiplus::graphicsForDC(memory);
        if (!graphics) return;
    }
    context_ = std::make_unique<ProbeContext>(graphics);
}

Surface::~Surface() {
    context_.reset();
    if (kind == SurfaceKind::bitmap) {
        if (graphics) gp::GdipDeleteGraphics(static_cast<Gdiplus::GpGraphics*>(graphics));
        if (bitmap) gp::GdipDisposeImage(static_cast<Gdiplus::GpBitmap*>(bitmap));
    } else {
        gui::gdiplus::deleteGraphics(graphics);
        // A bitmap cannot be deleted while it is selected into a device context, so the old object
        // goes back first.
        if (dc && oldObject) SelectObject(static_cast<HDC>(dc), static_cast<HGDIOBJ>(oldObject));
        if (dib) DeleteObject(static_cast<HBITMAP>(dib));
        if (dc) DeleteDC(static_cast<HDC>(dc));
    }
}

bool systemHasFamily(const wchar_t* name) {
    Gdiplus::GpFontFamily* family = nullptr;
    if (gp::GdipCreateFontFamilyFromName(name, nullptr, &family) != Gdiplus::Ok || !family)
        return false;
    gp::GdipDeleteFontFamily(family);
    return true;
}

void Surface::flush() {
    // Drawing may still be batched, and stored() reads the memory directly, so GDI+ and then GDI
    // must finish first.
    if (graphics)
        gp::GdipFlush(static_cast<Gdiplus::GpGraphics*>(graphics), Gdiplus::FlushIntentionSync);
    GdiFlush();
}

std::uint32_t Surface::rgb(int x, int y) {
    flush();
    return stored(x, y);
}

// A point outside the surface reads as 0, the same as black. Inside, pixel (3, 2) is at index 2 *
// kWidth + 3, and the mask drops alpha: 0xFFFF0000 reads as 0xFF0000.
std::uint32_t Surface::stored(int x, int y) const {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return 0;
    std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
    const std::uint32_t* source = kind == SurfaceKind::bitmap ? pixels.data() : dibBits;
    return source ? source[i] & 0xFFFFFFu : 0;
}

std::vector<std::uint32_t> Surface::snapshot() {
    // One flush serves all the pixels, which is why the loop calls stored() and not rgb().
    flush();
    std::vector<std::uint32_t> all;
    all.reserve(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) all.push_back(stored(x, y));
    return all;
}

std::unique_ptr<kittest::Surface> surfaceOf(SurfaceKind kind) {
    auto s = std::make_unique<Surface>(kind);
    if (!s->ready()) return nullptr;
    return s;
}

}  // namespace velmora_test

// The shared kit cases on both kinds of surface.
const std::vector<kittest::Backend>& kittest::backends() {
    using velmora_test::SurfaceKind;
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::vector<Backend> list = {
        {"gdiplus_bitmap", [] { return velmora_test::surfaceOf(SurfaceKind::bitmap); },
         [] { return std::unique_ptr<gui::CDrawContext>(new gui::GdiplusDrawContext(nullptr)); },
         [](gui::CFontDesc& font) { return gui::gdiplusFontIsBundled(font); }},
        {"gdiplus_memory_dc", [] { return velmora_test::surfaceOf(SurfaceKind::memoryDC); },
         [] { return std::unique_ptr<gui::CDrawContext>(new gui::GdiplusDrawContext(nullptr)); },
         [](gui::CFontDesc& font) { return gui::gdiplusFontIsBundled(font); }},
    };
    return list;
}
