// The kit's drawing primitives on cairo, shared by the X11 window and the offscreen image.
// Fonts come from fontconfig through cairo-ft, and the module's own face from memory through
// FreeType; images are wrapped as cairo image surfaces.
#pragma once

#include <cairo.h>

#include <string>

#include "platform/gui/kit.h"

namespace gui {

// Draws one paint on a cairo context it does not own. The cairo state is saved on entry and
// restored on destruction, so the caller's context comes back as it was given. A null context
// draws and measures nothing.
class CairoDrawContext : public CDrawContext {
public:
    explicit CairoDrawContext(cairo_t* cr);
    ~CairoDrawContext() override;
    CairoDrawContext(const CairoDrawContext&) = delete;
    CairoDrawContext& operator=(const CairoDrawContext&) = delete;

    cairo_t* cairo() const { return cr; }

protected:
    void strokeLine(int x1, int y1, int x2, int y2) override;
    void fillRectangle(double left, double top, double width, double height) override;
    void strokeRectangle(double left, double top, double width, double height) override;
    double textWidth(CFontDesc& desc, const char* utf8) override;
    double lineHeight(CFontDesc& desc) override;
    void drawText(CFontDesc& desc, const char* utf8, double x, double top,
                  const CRect& within) override;
    void drawImage(CBitmap& bitmap, int destX, int destY, int width, int height, int sourceX,
                   int sourceY) override;
    void clipChanged() override;

private:
    void useColor(CColor c);
    void useShapeAntialias();

    cairo_t* cr;
};

// The family the description resolves to on this system ("Liberation Mono" for "Courier New",
// from fonts-liberation or else the module's own face), or an empty string when it resolves to
// nothing; and whether that is the module's own face.
std::string cairoFontFamily(CFontDesc& font);
bool cairoFontIsBundled(CFontDesc& font);

}  // namespace gui
