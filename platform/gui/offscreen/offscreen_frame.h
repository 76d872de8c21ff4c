// Frames and single paints that draw into images in memory, with no display: for tests and
// snapshots. Linking this backend makes every CFrame an offscreen one.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gui/kit.h"

namespace gui {

class CairoDrawContext;

// The ARGB32 image an offscreen frame paints into; null if the frame is not an offscreen one.
cairo_surface_t* offscreenSurface(CFrame& frame);
// Paints what is dirty now, as the frame's idle would.
void offscreenPaintNow(CFrame& frame);

// An image filled with opaque black and one draw context on it, for checking single paints.
class OffscreenCanvas {
public:
    OffscreenCanvas(int width, int height);  // a size below 0 counts as 0
    ~OffscreenCanvas();
    OffscreenCanvas(const OffscreenCanvas&) = delete;
    OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;

    CDrawContext& context();
    int width() const { return w; }
    int height() const { return h; }
    // Unpremultiplied 0xAARRGGBB; 0 outside the image.
    std::uint32_t pixel(int x, int y) const;
    bool savePng(const std::string& path);
    cairo_surface_t* surface() { return image; }

private:
    int w, h;
    cairo_surface_t* image;
    cairo_t* cr;
    std::unique_ptr<CairoDrawContext> drawContext;
};

}  // namespace gui
