/*
 * Selects fonts and measures and draws text on the context of the running paint. Font descriptions
 * are looked up by face name in the adapter's cache and added on first use, so later paints find
 * them there.
 */
#include "editor_services.h"
#include "platform/gui/kit.h"
#include "runtime/drawing_services.h"

int TovekGfxSetFont(CTovek* a, const char* name, std::int32_t size, std::int32_t style) {
    gui::CDrawContext* context = TovekGetDrawContext(a);
    std::vector<gui::CFontDesc*>* fontCache = TovekGetFontCache(a);
    if (!context || !fontCache) return 0;
    if (!name) name = "";
    gui::CFontDesc* desc = nullptr;
    for (auto it = fontCache->rbegin(); it != fontCache->rend(); ++it) {
        if (gui::sameFaceName((*it)->getName(), name)) {
            desc = *it;
            break;
        }
    }
    if (!desc) {
        // Size and style stay 0 here because setFont gets them with each call, so one entry serves
        // every size of a face. The cache keeps the new reference.
        desc = new gui::CFontDesc(name, 0, 0);
        fontCache->push_back(desc);
    }
    context->setFont(desc, size, style);
    return 1;
}

double TovekGfxTextWidth(CTovek* a, const char* text) {
    gui::CDrawContext* context = TovekGetDrawContext(a);
    if (!context) return 0.0;
    // Null text gives -1, distinct from the 0 for no context.
    if (!text) return -1.0;
    return context->getStringWidth(text);
}

int TovekGfxDrawText(CTovek* a, const char* text, double left, double top, double right,
                     double bottom, std::int32_t, std::int32_t align) {
    gui::CDrawContext* context = TovekGetDrawContext(a);
    if (!context) return 0;
    if (!text) return 1;
    // 0 is left, 2 is right, and any other value centres.
    int kitAlign = align == 0 ? gui::kLeftText : align == 2 ? gui::kRightText : gui::kCenterText;
    context->drawString(text, gui::CRect{left, top, right, bottom}, kitAlign);
    return 1;
}
