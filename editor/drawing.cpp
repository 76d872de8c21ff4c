/*
 * Carries the runtime's drawing calls to the kit's draw context. Each call asks the adapter for
 * the context afresh and answers 0 without drawing when no paint is running, otherwise 1. Mode,
 * colours and pen position are set on that context by separate calls, so they have to come before
 * the line or rectangle that relies on them.
 */
#include "runtime/drawing_services.h"

#include "editor_services.h"
#include "platform/gui/kit.h"

namespace {

// Keeps the low 8 bits of each channel, so out-of-range values wrap instead of clamping: 256
// becomes 0 and -1 becomes 255.
gui::CColor colour(std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t alpha) {
    return {static_cast<std::uint8_t>(r & 0xff), static_cast<std::uint8_t>(g & 0xff),
            static_cast<std::uint8_t>(b & 0xff), static_cast<std::uint8_t>(alpha & 0xff)};
}

}  // namespace

int TovekGfxSetDrawMode(CTovek* a, std::int32_t mode) {
    gui::CDrawContext* c = TovekGetDrawContext(a);
    if (!c) return 0;
    // Any mode other than kAntiAliasing is passed on as 0.
    c->setDrawMode(mode == gui::kAntiAliasing ? gui::kAntiAliasing : 0);
    return 1;
}

// The kit's setter is a template argument, so the three colour functions share one context check
// and one conversion.
template <void (gui::CDrawContext::*set)(gui::CColor)>
int setColour(CTovek* a, std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t alpha) {
    gui::CDrawContext* c = TovekGetDrawContext(a);
    if (!c) return 0;
    (c->*set)(colour(r, g, b, alpha));
    return 1;
}

int TovekGfxSetFontColor(CTovek* a, std::int32_t r, std::int32_t g, std::int32_t b,
                         std::int32_t alpha) {
    return setColour<&gui::CDrawContext::setFontColor>(a, r, g, b, alpha);
}

int TovekGfxSetFillColor(CTovek* a, std::int32_t r, std::int32_t g, std::int32_t b,
                         std::int32_t alpha) {
    return setColour<&gui::CDrawContext::setFillColor>(a, r, g, b, alpha);
}

int TovekGfxSetFrameColor(CTovek* a, std::int32_t r, std::int32_t g, std::int32_t b,
                          std::int32_t alpha) {
    return setColour<&gui::CDrawContext::setFrameColor>(a, r, g, b, alpha);
}

int TovekGfxMoveTo(CTovek* a, double x, double y) {
    gui::CDrawContext* c = TovekGetDrawContext(a);
    if (!c) return 0;
    c->moveTo({x, y});
    return 1;
}

int TovekGfxLineTo(CTovek* a, double x, double y) {
    gui::CDrawContext* c = TovekGetDrawContext(a);
    if (!c) return 0;
    c->lineTo({x, y});
    return 1;
}

int TovekGfxDrawRect(CTovek* a, double left, double top, double right, double bottom,
                     std::int32_t style) {
    gui::CDrawContext* c = TovekGetDrawContext(a);
    if (!c) return 0;
    // Normalised first, so the corners may come in either order; the style goes through unchanged.
    c->drawRect(gui::CRect{left, top, right, bottom}.normalised(), style);
    return 1;
}
