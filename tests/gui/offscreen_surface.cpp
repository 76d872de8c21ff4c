// The offscreen cairo canvas as the shared kit cases (tests/kit) draw on it.
#include "../kit/surface.h"
#include "platform/gui/cairo/cairo_context.h"
#include "platform/gui/offscreen/offscreen_frame.h"

namespace {

class CanvasSurface : public kittest::Surface {
public:
    gui::CDrawContext& context() override { return canvas.context(); }
    std::uint32_t rgb(int x, int y) override {
        // Outside the surface the answer is 0, the same as a black pixel.
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return 0;
        // Drops the alpha byte, so opaque black 0xFF000000 reads as 0.
        return canvas.pixel(x, y) & 0xFFFFFFu;
    }

private:
    gui::OffscreenCanvas canvas{kWidth, kHeight};
};

}  // namespace

const std::vector<kittest::Backend>& kittest::backends() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // Each call of the first function makes a fresh canvas.
    static const std::vector<Backend> list = {
        {"offscreen_cairo", [] { return std::unique_ptr<Surface>(new CanvasSurface); },
         [] { return std::unique_ptr<gui::CDrawContext>(new gui::CairoDrawContext(nullptr)); },
         [](gui::CFontDesc& font) { return gui::cairoFontIsBundled(font); }},
    };
    return list;
}
