/*
 * Builds small offscreen drawings for the GUI tests and reads them back pixel by pixel. Ink here
 * means a pixel that differs from opaque black, so the measuring functions suit canvases with a
 * black background. A test selects a font, draws, then measures with inkBox or inkCount or
 * compares two canvases, while surfacePixel reads a raw cairo surface instead.
 */
#include "canvas_fixture.h"

#include <algorithm>

namespace guitest {

// Alpha is ignored: 0xFFFF0000 is not blended, 0xFF800000 is.
bool isBlended(std::uint32_t p) {
    for (int c : {red(p), green(p), blue(p)})
        if (c != 0 && c != 255) return true;
    return false;
}

Box inkBox(const gui::OffscreenCanvas& canvas, int left, int top, int right, int bottom) {
    // Starts inside out, so the first ink pixel sets all four edges: a lone pixel at (3, 4) gives
    // {3, 4, 4, 5}.
    Box box{right, bottom, left, top};
    for (int y = std::max(top, 0); y < std::min(bottom, canvas.height()); ++y)
        for (int x = std::max(left, 0); x < std::min(right, canvas.width()); ++x) {
            if (canvas.pixel(x, y) == kBlack) continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    // Without ink the box is still inverted, so callers get zeros instead.
    return box.empty() ? Box{} : box;
}

Box inkBox(const gui::OffscreenCanvas& canvas) {
    return inkBox(canvas, 0, 0, canvas.width(), canvas.height());
}

int inkCount(const gui::OffscreenCanvas& canvas) {
    int n = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) n += canvas.pixel(x, y) != kBlack;
    return n;
}

std::uint32_t surfacePixel(cairo_surface_t* surface, int x, int y) {
    // Pending drawing must reach memory before the bytes are read directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data || x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) ||
        y >= cairo_image_surface_get_height(surface))
        return 0;
    // The stride counts bytes, so the row offset is added before the cast to 32-bit pixels.
    return reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(surface))[x];
}

std::unique_ptr<gui::OffscreenCanvas> textLine(const char* font, double size, int style,
                                               const char* text) {
    auto canvas = std::make_unique<gui::OffscreenCanvas>(120, 30);
    selectFont(canvas->context(), font, size, style);
    canvas->context().drawString(text, gui::CRect{0, 0, 120, 30}, gui::kLeftText);
    return canvas;
}

bool samePixels(const gui::OffscreenCanvas& a, const gui::OffscreenCanvas& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
}

void selectFont(gui::CDrawContext& context, const char* name, double size, int style) {
    auto* registered = new gui::CFontDesc(name, 0, 0);
    context.setFont(registered, size, style);
    registered->forget();
}

}  // namespace guitest
