/*
 * Manages image handles that hold at most one kit bitmap, from creation through loading, measuring
 * and drawing to freeing. A handle can be reloaded: the old bitmap is let go before the new one is
 * tried, so a failed load leaves the handle empty.
 */
#include <new>

#include "images.h"

#include "editor_services.h"
#include "platform/gui/kit.h"

namespace {

// Clearing the pointer makes a second release harmless and marks the handle as empty.
void release(TTovekImage* image) {
    if (image->bitmap) image->bitmap->forget();
    image->bitmap = nullptr;
}

}  // namespace

// Gives null instead of throwing when memory runs out.
TTovekImage* TovekImageNew() { return new (std::nothrow) TTovekImage(); }

int TovekImageFree(TTovekImage* image) {
    if (!image) return 0;
    release(image);
    delete image;
    return 1;
}

int TovekImageLoadResource(TTovekImage* image, std::int32_t id) {
    if (!image) return 0;
    release(image);
    auto* bitmap = new gui::CBitmap(id);
    // The constructor returns an object even for a failed load, so a size of zero is what tells
    // failure.
    if (bitmap->getWidth() > 0 && bitmap->getHeight() > 0) {
        image->bitmap = bitmap;
        return 1;
    }
    bitmap->forget();
    return 0;
}

int TovekImageLoadFile(TTovekImage* image, const char* path) {
    if (!image) return 0;
    release(image);
    // A null path still empties the handle, since the release came first.
    if (!path) return 0;
    image->bitmap = gui::CBitmap::fromFile(path);
    return image->bitmap ? 1 : 0;
}

double TovekImageWidth(TTovekImage* image) {
    return image && image->bitmap ? image->bitmap->getWidth() : 0.0;
}

double TovekImageHeight(TTovekImage* image) {
    return image && image->bitmap ? image->bitmap->getHeight() : 0.0;
}

bool TovekImageDraw(TTovekImage* image, CTovek* a, double left, double top, double right,
                    double bottom, double sourceX, double sourceY) {
    gui::CDrawContext* context = TovekGetDrawContext(a);
    if (!context || !image || !image->bitmap) return false;
    context->drawBitmap(*image->bitmap, gui::CRect{left, top, right, bottom},
                               gui::CPoint{sourceX, sourceY});
    return true;
}
