// The Windows drawing backend: a CDrawContext over a GDI+ graphics object, and the process-wide
// GDI+ session it needs. Kept free of windows.h and gdiplus.h, which are slow to compile; the
// GDI+ objects cross this interface as opaque pointers.
#pragma once

#include <string>

#include "platform/gui/kit.h"

namespace gui {

// GDI+ runs once per process while anybody uses it: frames, draw contexts, cached fonts and
// images, and decoders each hold a reference. Started on the first acquire and shut down on the
// last release, never from the module's load notification (GDI+ must not start or stop there).
namespace gdiplus {
// True when GDI+ is running and a reference was taken; false (and nothing taken) if it could
// not start.
bool acquire();
void release();
// References held right now (for tests: every user gives its reference back).
int users();

// A graphics object (GpGraphics*) that draws into a device context (HDC); null when GDI+ is
// not running or refuses the context. Give it back with deleteGraphics, which flushes it.
void* graphicsForDC(void* hdc);
void deleteGraphics(void* graphics);

// A reference for the lifetime of a scope.
class Session {
public:
    Session() : running(acquire()) {}
    ~Session() {
        if (running) release();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    bool ok() const { return running; }

private:
    bool running;
};
}  // namespace gdiplus

// The family a description resolves to ("Liberation Mono" for "Courier New" where only the
// module's own face has it), or an empty string when it resolves to nothing; and whether that
// is the module's own face, registered for the module alone in a private font collection.
std::string gdiplusFontFamily(CFontDesc& font);
bool gdiplusFontIsBundled(CFontDesc& font);

// Draws one paint through a GDI+ graphics object (a GpGraphics*, passed as void* so that
// callers need no GDI+ header). The graphics object stays the caller's and must outlive the
// context; everything else the context makes it frees itself.
class GdiplusDrawContext : public CDrawContext {
public:
    explicit GdiplusDrawContext(void* gpGraphics);
    ~GdiplusDrawContext() override;
    GdiplusDrawContext(const GdiplusDrawContext&) = delete;
    GdiplusDrawContext& operator=(const GdiplusDrawContext&) = delete;

    // False when there is no graphics object or GDI+ is not running: every primitive is then
    // a no-op and every measurement 0.
    bool usable() const { return graphics && session.ok(); }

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
    void applyShapeMode();
    // Fills an area in the current smoothing mode. With `halfPixelOffset` pixel i spans
    // [i, i+1) on either axis, so an area one pixel wider and taller than a path is what the
    // 1-pixel pen along that path covers; otherwise pixel centres stay on whole coordinates.
    void fillArea(CColor colour, float x, float y, float width, float height, bool halfPixelOffset);

    gdiplus::Session session;
    void* graphics;          // GpGraphics*, not owned
    void* format = nullptr;  // GpStringFormat*: one line, no wrapping
};

}  // namespace gui
