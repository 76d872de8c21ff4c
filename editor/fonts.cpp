#include "adapter/tovek.h"
#include "drawing.h"
#include "platform/gui/kit.h"

int TovekGfxSetFont(CTovek* a, const char* name, std::int32_t size, std::int32_t style) {
    if (!a || !a->drawContext) return 0;
    if (!name) name = "";
    gui::CFontDesc* desc = nullptr;
    for (auto it = a->fontCache.rbegin(); it != a->fontCache.rend(); ++it) {
        if (gui::sameFaceName((*it)->getName(), name)) {
            desc = *it;
            break;
        }
    }
    if (!desc) {
        desc = new gui::CFontDesc(name, 0, 0);
        a->fontCache.push_back(desc);
    }
    a->drawContext->setFont(desc, size, style);
    return 1;
}

double TovekGfxTextWidth(CTovek* a, const char* text) {
    if (!a || !a->drawContext) return 0.0;
    if (!text) return -1.0;
    return a->drawContext->getStringWidth(text);
}

int TovekGfxDrawText(CTovek* a, const char* text, double left, double top, double right,
                     double bottom, std::int32_t, std::int32_t align) {
    if (!a || !a->drawContext) return 0;
    if (!text) return 1;
    int kitAlign = align == 0 ? gui::kLeftText : align == 2 ? gui::kRightText : gui::kCenterText;
    a->drawContext->drawString(text, gui::CRect{left, top, right, bottom}, kitAlign);
    return 1;
}
