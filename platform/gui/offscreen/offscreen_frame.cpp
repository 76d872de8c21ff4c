/*
 * Draws into cairo images in memory instead of a window, either for a whole frame or for a bare
 * canvas. The frame backend gathers invalidated rectangles into one dirty area and paints it on
 * idle or on request, through a draw context that lives for that paint only. The canvas instead
 * keeps one context for its whole life and lets the caller read back pixels or save a PNG.
 */
#include "offscreen_frame.h"

#include <algorithm>
#include <cmath>

#include "platform/gui/cairo/cairo_context.h"

namespace gui {

namespace {

constexpr int kLargestSide = 8192;

int sideOf(double v) {
    // Written this way round so that NaN also gives 0.
    if (!(v > 0)) return 0;
    // Limited before the cast, so a huge size cannot overflow int: 100.2 gives 101 and 10000 gives
    // 8192.
    return static_cast<int>(std::min<double>(std::ceil(v), kLargestSide));
}

// The dirty area grown to whole pixels and kept inside the image, so that one paint covers
// exactly the pixels it claims.
CRect wholePixels(const CRect& r, int width, int height) {
    // An area from 10.3 to 20.1 becomes 10 to 21, so partly covered pixels are repainted whole.
    CRect out{std::floor(r.left), std::floor(r.top), std::ceil(r.right), std::ceil(r.bottom)};
    return out.intersected(CRect{0, 0, static_cast<double>(width), static_cast<double>(height)});
}

class OffscreenBackend final : public CFrameBackend {
public:
    explicit OffscreenBackend(CFrame& owner)
        : frame(owner),
          width(sideOf(owner.getViewSize().width())),
          height(sideOf(owner.getViewSize().height())),
          image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)) {}
    ~OffscreenBackend() override { cairo_surface_destroy(image); }
    OffscreenBackend(const OffscreenBackend&) = delete;
    OffscreenBackend& operator=(const OffscreenBackend&) = delete;

    // There is no window to lose; whether the image is usable is checked at each paint.
    bool valid() const override { return true; }
    // Keeps one bounding box, so two small rectangles in opposite corners repaint everything
    // between them.
    void invalidate(const CRect& r) override { dirty = dirty.united(r); }
    void idle() override { paintNow(); }

    void paintNow() {
        const CRect area = wholePixels(dirty, width, height);
        // Cleared first: whatever the views invalidate while painting comes next time.
        dirty = CRect{};
        if (area.empty() || cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) return;
        cairo_t* cr = cairo_create(image);
        {
            // Scoped so that its destructor restores the cairo state while cr still exists.
            CairoDrawContext context(cr);
            frame.paint(context, area);
        }
        cairo_destroy(cr);
        // Completes pending drawing before anyone reads the image through surface().
        cairo_surface_flush(image);
    }

    cairo_surface_t* surface() const { return image; }

private:
    CFrame& frame;
    // Declared before image because members are initialised in this order and image is created
    // from both.
    int width, height;
    cairo_surface_t* image;
    CRect dirty;
};

}  // namespace

std::unique_ptr<CFrameBackend> createFrameBackend(CFrame& frame, void*) {
    return std::make_unique<OffscreenBackend>(frame);
}

// The surface stays the backend's: do not destroy it or use it after the frame is gone. A frame
// without an offscreen backend gives null.
cairo_surface_t* offscreenSurface(CFrame& frame) {
    auto* backend = dynamic_cast<OffscreenBackend*>(frame.getBackend());
    return backend ? backend->surface() : nullptr;
}

void offscreenPaintNow(CFrame& frame) {
    if (auto* backend = dynamic_cast<OffscreenBackend*>(frame.getBackend())) backend->paintNow();
}

OffscreenCanvas::OffscreenCanvas(int width, int height)
    : w(std::clamp(width, 0, kLargestSide)),
      h(std::clamp(height, 0, kLargestSide)),
      image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)),
      cr(cairo_create(image)) {
    // A new ARGB32 image is transparent, so this makes the canvas start opaque black.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    drawContext = std::make_unique<CairoDrawContext>(cr);
}

OffscreenCanvas::~OffscreenCanvas() {
    drawContext.reset();  // restores the cairo state it saved, so it goes before the context
    cairo_destroy(cr);
    cairo_surface_destroy(image);
}

CDrawContext& OffscreenCanvas::context() { return *drawContext; }

std::uint32_t OffscreenCanvas::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return 0;
    cairo_surface_flush(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    if (!data) return 0;
    // The stride is in bytes and may exceed four times the width, so the row is found before
    // casting to pixels.
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        data + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(image));
    const std::uint32_t p = row[x];
    const std::uint32_t a = p >> 24;
    if (a == 0) return 0;
    if (a == 255) return p;
    // Undoes the premultiplication, rounding to nearest: alpha 128 and channel 64 give (16320 +
    // 64) / 128 = 128. The limit stops a channel larger than its alpha from spilling into the next
    // byte.
    auto un = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
    return (a << 24) | (un((p >> 16) & 255) << 16) | (un((p >> 8) & 255) << 8) | un(p & 255);
}

bool OffscreenCanvas::savePng(const std::string& path) {
    // An image without pixels is refused before cairo is asked to write it.
    if (path.empty() || w == 0 || h == 0) return false;
    cairo_surface_flush(image);
    return cairo_surface_write_to_png(image, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace gui
